#include "korvel_cli/file_hash.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "hl/digest.h"
#include "hl/log.h"
#include "hl/path.h"

namespace hl::korvel_cli {

int printFileHash(const hl::Args& args) {
    const hl::Path input = args.iPath();
    // The digest hashes the text itself when it names no regular file, and a FIFO or a device
    // could be read forever: only a regular file is hashed.
    std::error_code error;
    const bool regular =
        !input.isEmpty() && std::filesystem::is_regular_file(input.input().buf(), error);
    if (!regular) {
        hl::logError("Cannot hash nonexistent input file: %s", input.input().buf());
        return 1;
    }
    const hl::String digest = hl::sha256(input.canonical());
    // An unreadable file gives no digest (the digest has logged why).
    if (digest.isEmpty()) return 1;
    std::fwrite(digest.buf(), 1, digest.len(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace hl::korvel_cli
