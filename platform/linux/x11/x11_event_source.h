// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace kestrum::linux {

// Watches an Xlib connection from the default main context and calls readEvents while
// events wait. Xlib reads events into its own queue during other calls too (an XSync,
// say), so an idle socket does not mean no events: Xlib's queue is asked as well as the
// socket. A hang-up is passed to Xlib too, which then ends the process like any X client
// whose server went away. Destroy it before closing the display.
class X11EventSource {
  public:
    X11EventSource(Display* display, const char* name, std::function<void()> readEvents);
    ~X11EventSource();
    X11EventSource(const X11EventSource&) = delete;
    X11EventSource& operator=(const X11EventSource&) = delete;

  private:
    struct Source;
    Source* source_;
};

}  // namespace kestrum::linux
