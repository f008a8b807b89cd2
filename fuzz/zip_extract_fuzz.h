#pragma once

// Extracts arbitrary bytes as a zip archive into a scratch folder and reports any file that
// landed outside it. Shared by the libFuzzer target and the unit test that replays archives.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "hl/zip.h"

namespace korvel_fuzz {

struct ZipResult {
    uint64_t extracted = 0;
    /// The first path written outside the output folder (and not the scene beside the archive).
    std::string outside;
};

inline ZipResult extractZip(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    // The archive sits a few folders down, so that names climbing out of the output folder
    // land in folders this harness watches.
    static const fs::path root =
        fs::path(scratchRoot()) / ("korvel_fuzz_zip_" + std::to_string(::getpid()));
    const fs::path box = root / "a" / "b" / "c" / "box";
    const fs::path out = box / "out";
    const fs::path archive = box / "in.ksz";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(box, ec);
    ScratchFile::writeTo(archive.string(), data, size);

    ZipResult result;
    const hl::StringVector paths =
        hl::fs::readZip(hl::String(archive.c_str()), hl::String(out.c_str()), {});
    result.extracted = paths.size();

    // A top-level scene goes beside the archive under the archive's name.
    const fs::path scene = box / "in.ksx";
    auto allowed = [&](const fs::path& p) {
        const fs::path n = p.lexically_normal();
        if (n == scene || n == archive) return true;
        const fs::path rel = n.lexically_relative(out);
        return !rel.empty() && *rel.begin() != "..";
    };
    for (uint64_t k = 0; k < paths.size() && result.outside.empty(); ++k)
        if (!allowed(fs::path(paths[k].buf()))) result.outside = paths[k].buf();
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator() && result.outside.empty();
         it.increment(ec)) {
        const fs::path p = it->path();
        const bool onTheWay = p == root / "a" || p == root / "a" / "b" ||
                              p == root / "a" / "b" / "c" || p == box || p == out;
        if (!onTheWay && !allowed(p)) result.outside = p.string();
    }
    fs::remove_all(root, ec);
    return result;
}

}  // namespace korvel_fuzz
