// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/x11_grab_probe.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kestrum::testing {
namespace {

// Tests whether a key combination is taken by trying to grab it and reading the error the X server
// sends back. Xlib hands errors to a process-wide handler, so the result travels through this
// variable, which is cleared before each probe.
int lastError = Success;

int recordError(Display*, XErrorEvent* error) {
    lastError = error->error_code;
    return 0;
}

}  // namespace

bool ctrlAltDigitHeldByAnotherClient(int digit) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    lastError = Success;
    // Xlib's default handler ends the process on an error, and a refused grab is an expected
    // answer here.
    auto previous = XSetErrorHandler(recordError);
    Window root = DefaultRootWindow(display);
    KeyCode keycode = XKeysymToKeycode(display, XK_0 + digit);
    unsigned int modifiers = ControlMask | Mod1Mask;
    XGrabKey(display, keycode, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues the request. The round trip brings in its error, if there is one,
    // before lastError is read.
    XSync(display, False);
    bool held = lastError == BadAccess;
    // Only a grab that succeeded is given back, so the probe leaves the combination free.
    if (!held) XUngrabKey(display, keycode, modifiers, root);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return held;
}

}  // namespace kestrum::testing
