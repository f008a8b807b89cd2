#include "hl/platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's own headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

}  // namespace hl::platform
