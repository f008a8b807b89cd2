#pragma once

// Feeds arbitrary bytes to the whole USD import, as a ".usda" file: stage composition, the
// walk and every prim reader. Shared by the libFuzzer target and the unit test that imports
// its seeds.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_fuzz {

/// The import of the bytes into a copy of a scene that holds only the built-in definitions
/// (read once: reading them for each input would cost more than most imports); its status,
/// 0 when something was imported.
inline int importUsd(const uint8_t* data, size_t size) {
    using hl::korvel_sdk::Node;
    using hl::korvel_sdk::Scene;
    // The importer chooses by extension, so the scratch file needs one.
    struct UsdaFile {
        std::string path =
            scratchRoot() + "/korvel_fuzz_usd_import_" + std::to_string(::getpid()) + ".usda";
        ~UsdaFile() { std::remove(path.c_str()); }
    };
    static const UsdaFile file;
    static Scene defs = [] {
        Scene s;
        s.loadDefs("");
        return s;
    }();
    ScratchFile::writeTo(file.path, data, size);
    Scene scene = defs.clone();
    Node root;
    return hl::korvel_sdk::impl::importByExtension(file.path.c_str(), scene, &root, nullptr,
                                                   false);
}

}  // namespace korvel_fuzz
