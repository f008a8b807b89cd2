/*
 * Returns the first 64 bits of a 128-bit SpookyHash with fixed seeds; null gives 0.
 */
#include "hl/hash.h"

#include <cstring>

#include "hl/spooky_v2.h"

namespace hl {

uint64_t hash(const char* data, uint64_t size) {
    if (!data) return 0;
    // UINT64_MAX stands for zero-terminated text.
    if (size == UINT64_MAX) size = std::strlen(data);
    uint64_t h1 = 424242, h2 = 424242;
    spooky::hash128(data, size, &h1, &h2);
    return h1;
}

}  // namespace hl
