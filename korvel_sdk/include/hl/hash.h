#pragma once

#include <cstdint>

#include "hl/export.h"

namespace hl {

/// 64-bit hash of `size` bytes at `data` (SpookyHash V2, both seeds 424242, first half of the
/// 128-bit result). A null `data` hashes to 0; a size of UINT64_MAX hashes up to the first NUL.
/// Thread-safe; no allocation.
HL_API uint64_t hash(const char* data, uint64_t size);

}  // namespace hl
