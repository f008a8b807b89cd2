#include "hl/platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's own headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#endif

#include <cstdint>
#include <cstring>

namespace hl::platform {

void returnFreeHeapPages() {
#if defined(__GLIBC__)
    // glibc 2.8 and later trim every arena, not only the main heap's top.
    malloc_trim(0);
#endif
}

void limitHeapGrowth() {
#if defined(__GLIBC__)
    // A fixed threshold also keeps the trim threshold at its default, so freed tops are trimmed.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
}

void limitHeapArenas(int arenas) {
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "malloc.arena_max")) return;
    mallopt(M_ARENA_MAX, arenas < 1 ? 1 : arenas);
#else
    (void)arenas;
#endif
}

int heapArenasWithinAddressLimit(int arenas) {
#if defined(__linux__)
    constexpr uint64_t kArenaReserve = uint64_t(64) << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return arenas;
    const uint64_t fit = uint64_t(limit.rlim_cur) / 4 / kArenaReserve;
    if (fit < 1) return 1;
    return fit < uint64_t(arenas) ? int(fit) : arenas;
#else
    return arenas;
#endif
}

void preferHugePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!block || bytes < 4 * kHuge) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    // Only advice: a refusal leaves the block as it was.
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace hl::platform
