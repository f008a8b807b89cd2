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

/// A scene that holds only the built-in definitions, with undo off.
inline hl::korvel_sdk::Scene emptyImportScene() {
    hl::korvel_sdk::Scene s;
    s.loadDefs("");
    s.disableUndo();
    return s;
}

/// The import of the bytes into a scene that holds only the built-in definitions; its status,
/// 0 when something was imported. One scene serves every input and its nodes are cleared after
/// each: a fresh copy of the definitions costs several times the import of a small file. An
/// input whose scene texts defined a node type leaves a fresh scene behind instead, so that no
/// input meets what an earlier one left.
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
    static Scene scene = emptyImportScene();
    static const uint64_t defCount = scene.defCount();
    ScratchFile::writeTo(file.path, data, size);
    int status;
    {
        Node root;
        status = hl::korvel_sdk::impl::importByExtension(file.path.c_str(), scene, &root, nullptr,
                                                         false);
    }
    if (scene.defCount() == defCount)
        scene.clearNodes();
    else
        scene = emptyImportScene();
    return status;
}

}  // namespace korvel_fuzz
