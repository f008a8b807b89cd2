#pragma once

#include <cstddef>

#include "hl/export.h"

namespace hl {

/// Memory for large buffers (input data, pixel buffers, render arrays). Blocks of
/// `kMappedBlockBytes` and more are mapped from the system on their own and go back to it when
/// freed, whatever the C library's settings; smaller ones come from the C heap. A program that
/// did not tune its heaps (a host that embeds the SDK) would otherwise keep a render's freed
/// buffers in the heap of each thread that touched them: the C library raises the size it maps
/// on its own to the largest block freed so far, and no trim reaches the tops of the thread
/// heaps. Thread-safe.
inline constexpr size_t kMappedBlockBytes = size_t(256) << 10;

/// `bytes` bytes (at least one) aligned to `alignment`, a power of two (at least that of a
/// pointer is used). Null when memory is short.
HL_API void* blockAllocate(size_t bytes, size_t alignment = alignof(std::max_align_t));
/// The same, zero-filled.
HL_API void* blockAllocateZeroed(size_t bytes);
/// Frees a block of `blockAllocate`, or one of the C allocator (`malloc`, `calloc`,
/// `posix_memalign`), as `free` would; null is ignored.
HL_API void blockFree(void* block);

}  // namespace hl
