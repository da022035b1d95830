// Linked into every test program. System libraries keep process-lifetime caches (font
// configuration, type registries) that the leak checker would report as ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libsecret-1.so\n";
}

// The leak checker of this compiler's runtime can take an ordinary heap block for an old glibc's
// dynamic-TLS header and then scan a wild range at exit ("Tracer caught signal 11"): it depends on
// where malloc happens to place the block, so it strikes at random. Not following __tls_get_addr
// keeps the checker off those blocks; static TLS, stacks and the heap are still scanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
