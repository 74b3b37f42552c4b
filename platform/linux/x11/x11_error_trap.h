// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <X11/Xlib.h>

namespace kestrum::linux {

// Catches the protocol errors of one connection while it lives, instead of letting
// Xlib's default handler end the process: a refused grab is an answer, not a crash.
// Xlib's error handler is process-wide, so traps cannot nest; errors of other
// connections still go to the handler that was there before.
class X11ErrorTrap {
  public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has processed every request sent so far; the code of the
    // first error among the requests since the trap was set or last synced (Success
    // when none) is returned.
    int sync();

  private:
    static int record(Display* display, XErrorEvent* error);
    XErrorHandler previous_;
};

}  // namespace kestrum::linux
