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
