#pragma once

#include <cstddef>

namespace hl::platform {

enum class ChunkRead { NotAFile, Failed, Done };

/// Reads the regular file at the UTF-8 path from its start in pieces of up to `chunk` bytes and
/// hands each piece to `sink`. `NotAFile`: no regular file there, or it does not open;
/// `Failed`: reading stopped before the end of the file.
ChunkRead readFileChunks(const char* path, size_t chunk,
                         void (*sink)(void* ctx, const void* data, size_t n), void* ctx);

}  // namespace hl::platform
