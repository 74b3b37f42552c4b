// SPDX-License-Identifier: GPL-3.0-or-later
// Thread-sanitizer builds only. Cairo, fontconfig, harfbuzz, pango and GLib's slice
// allocator hand pooled objects and caches between threads through atomics inside those
// (uninstrumented) libraries, which the race checker cannot see. The leak checker's
// suppressions are in tests/sanitizers/leak_suppressions.txt, shared by every test.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcairo.so\n"
           "race:libfontconfig.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpango-1.0.so\n"
           "race:libharfbuzz.so\n"
           "race:g_slice_alloc\n"
           "race:g_slice_alloc0\n";
}
