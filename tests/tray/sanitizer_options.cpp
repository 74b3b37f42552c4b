// SPDX-License-Identifier: GPL-3.0-or-later
// Address-sanitizer builds only. The dbusmenu client library the tests host the menu
// with loses a few strings inside GLib calls; matching its leak suppression needs whole
// allocation stacks, which the fast unwinder cannot take through GLib's frames.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
