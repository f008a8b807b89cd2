#include "korvel_cli/file_hash.h"

#include <cstdio>

#include "hl/digest.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"

namespace hl::korvel_cli {

int printFileHash(const hl::Args& args) {
    const hl::Path input = args.iPath();
    // The digest hashes the text itself when it names no regular file, and a FIFO or a device
    // could be read forever: only a regular file is hashed.
    if (input.input().isEmpty()) {
        hl::logError("Cannot hash: no input file given, -i is missing.");
        return 1;
    }
    if (hl::fs::isDir(input.input())) {
        hl::logError("Cannot hash a folder: %s", input.input().buf());
        return 1;
    }
    if (hl::fs::exists(input.input()) && !hl::fs::isRegularFile(input.input())) {
        hl::logError("Cannot hash %s: it is not a regular file.", input.input().buf());
        return 1;
    }
    if (!hl::fs::isRegularFile(input.input())) {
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
