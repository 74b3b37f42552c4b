// SPDX-License-Identifier: GPL-3.0-or-later
// Thread-sanitizer builds only. The tray runs on the main loop alone; the one other
// thread is GDBus's message worker, which trades messages with the main loop through
// GLib's futex-based locks and atomics. GLib is not instrumented, so the race checker
// cannot see that synchronisation and would report every message handed over.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libdbusmenu-glib.so\n";
}

// Address-sanitizer builds only. The dbusmenu client library the tests host the menu
// with loses a few strings inside GLib calls; matching its leak suppression needs whole
// allocation stacks, which the fast unwinder cannot take through GLib's frames.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
