// SPDX-License-Identifier: GPL-3.0-or-later
// Thread-sanitizer builds only. The tray runs on the main loop alone; the one other
// thread is GDBus's message worker, which trades every message with the main loop inside
// GLib and GIO (futex-based locks, atomics, and libc calls on both sides). Neither library
// is instrumented, and their frames carry no symbols, so those hand-overs cannot be named
// function by function: over a thousand reports per run, each inside the two libraries.
// This binary alone names them whole; elsewhere the main loop's and the background pool's
// hand-overs are annotated (core/shell/thread_handover.h) and races across them reported.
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
