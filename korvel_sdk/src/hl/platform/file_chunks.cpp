/*
 * Streams a regular file through one reused buffer to a callback, so the sink must use or copy
 * each piece before it returns.
 */
#include "hl/platform/file_chunks.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace hl::platform {

ChunkRead readFileChunks(const char* path, size_t chunk,
                         void (*sink)(void* ctx, const void* data, size_t n), void* ctx) {
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return ChunkRead::NotAFile;
    FILE* f = std::fopen(path, "rb");
    if (!f) return ChunkRead::NotAFile;
    // A zero chunk would make fread return 0 at once and look like an empty file.
    std::vector<unsigned char> piece(chunk ? chunk : 1);
    size_t got = 0;
    while ((got = std::fread(piece.data(), 1, piece.size(), f)) > 0) sink(ctx, piece.data(), got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? ChunkRead::Failed : ChunkRead::Done;
}

}  // namespace hl::platform
