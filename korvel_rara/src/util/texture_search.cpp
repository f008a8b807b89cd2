/*
 * Tries up to three lookups in turn: Rara's exact-name search, hl::fs::resolvePath from the folder
 * of a scene that exists on disk, and Rara's search again on that result.
 */
#include "util/texture_search.h"

#include "hl/fs.h"
#include "hl/path.h"
#include "rara/MRenderUtil.h"
#include "util/session.h"

namespace hl::korvel_rara {

bool findTextureFile(const MString& candidate, const hl::StringVector& extensions, MString& exact) {
    if (MRenderUtil::exactFileTextureName(candidate, false, MString(), MString(), exact)) {
        return true;
    }
    if (candidate.length() == 0) return false;
    const hl::Path scene = sceneFilePath();
    if (scene.isEmpty() || !hl::fs::isFile(scene.input())) return false;
    const hl::String found = hl::fs::resolvePath(hl::String(candidate.asUTF8()),
                                                 hl::StringVector{scene.dir()}, extensions);
    if (found.isEmpty() || !hl::fs::isFile(found)) return false;
    const MString resolved(found.buf());
    if (!MRenderUtil::exactFileTextureName(resolved, false, MString(), MString(), exact)) {
        // The file is known to exist here, so the resolved path is good enough when Rara has no
        // exact name.
        exact = resolved;
    }
    return true;
}

}  // namespace hl::korvel_rara
