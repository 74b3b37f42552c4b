// Sanitizer builds only. Pango keeps fonts and fontconfig patterns in per-thread caches
// that live until the process ends, which the leak checker would report at exit; cairo,
// fontconfig, harfbuzz, pango and GLib's slice allocator hand pooled objects and caches
// between threads through atomics inside those (uninstrumented) libraries, which the
// race checker cannot see.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2-1.0.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libcairo.so\n"
           "race:libfontconfig.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpango-1.0.so\n"
           "race:libharfbuzz.so\n"
           "race:g_slice_alloc\n"
           "race:g_slice_alloc0\n";
}
