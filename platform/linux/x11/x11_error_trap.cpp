// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/x11_error_trap.h"

#include <cassert>

namespace kestrum::linux {
namespace {

// Collects X protocol errors by swapping Xlib's process-wide handler for record(). That handler
// gets no user pointer, so the active trap's state sits in these statics. The constructor fills
// them, sync() reads and clears the first error, and the destructor restores the old handler.
Display* trappedDisplay = nullptr;
int firstError = Success;
XErrorHandler handlerBeforeTrap = nullptr;

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) {
    assert(!trappedDisplay && "X11 error traps do not nest");
    // Errors of requests made before the trap belong to whoever made them.
    XSync(display, False);
    trappedDisplay = display;
    firstError = Success;
    previous_ = XSetErrorHandler(&X11ErrorTrap::record);
    handlerBeforeTrap = previous_;
}

X11ErrorTrap::~X11ErrorTrap() {
    // Late errors must arrive while record() is still installed.
    XSync(trappedDisplay, False);
    XSetErrorHandler(previous_);
    trappedDisplay = nullptr;
    handlerBeforeTrap = nullptr;
}

int X11ErrorTrap::sync() {
    XSync(trappedDisplay, False);
    int error = firstError;
    // Cleared so one trap can check several batches.
    firstError = Success;
    return error;
}

int X11ErrorTrap::record(Display* display, XErrorEvent* error) {
    if (display != trappedDisplay) return handlerBeforeTrap ? handlerBeforeTrap(display, error) : 0;
    if (firstError == Success) firstError = error->error_code;
    return 0;
}

}  // namespace kestrum::linux
