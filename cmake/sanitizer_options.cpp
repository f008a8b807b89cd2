// Linked into every executable of an AddressSanitizer build.
//
// GCC 12's runtime hooks __tls_get_addr and, for a dynamic TLS block that malloc placed 16 bytes
// past a page boundary, takes the two words before it (the allocator's own chunk header) for the
// block's start and size. The leak check at exit then faults scanning that bogus range: it hits
// the main thread's block of a library the image module loads, which first touches its TLS in
// an exit handler. Without the hook the blocks are still scanned, as allocations of ld.so, which
// the leak check counts as reachable.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
