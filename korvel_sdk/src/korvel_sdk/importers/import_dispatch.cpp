/*
 * Chooses the reader for a model file by its extension; what is neither a native scene nor in the
 * USD list, such as a file without an extension, goes to Assimp.
 */
#include "import_dispatch.h"

#include "assimp_context.h"
#include "hl/path.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk::impl {

int importByExtension(hl::String path, korvel_sdk::Scene scene, korvel_sdk::Node* rootOut,
                      SceneProgress* progress, bool merge) {
    hl::StringVector native;
    for (const char* e : {".ksa", ".ksx", ".ksz"}) native.push_back(hl::String(e));
    hl::StringVector usd;
    for (const char* e : {".usd", ".usda", ".usdc", ".usdz", ".abc"}) usd.push_back(hl::String(e));
    const hl::String e = hl::Path::ext(path, true);

    if (native.contains(e, true)) {
        // rootOut must not be null here: it is assigned even when the read gave an empty handle.
        korvel_sdk::Node node =
            merge ? scene.import(path, progress, true) : scene.read(path, false, progress);
        *rootOut = node;
        // An empty handle has no node to name, hence the test.
        if (*rootOut) rootOut->setDisplayName(hl::Path::file(path, true, true));
        // A failed native read is seen by the caller as the empty handle.
        return 0;
    }
    if (usd.contains(e, true)) return importUsd(path, scene, rootOut, progress, merge);

    importers::AssimpImportContext context(path, scene, rootOut, progress, merge);
    return context.read();
}

}  // namespace hl::korvel_sdk::impl
