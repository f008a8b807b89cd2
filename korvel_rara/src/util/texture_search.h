#pragma once

#include "hl/string_vector.h"
#include "rara/MString.h"

namespace hl::korvel_rara {

/// Finds a texture file the way Rara's own textures are found: Rara's exact-name search for
/// the candidate first; then, for a saved scene, the candidate sought in the scene's folder
/// (hl::fs::resolvePath with the given extensions) and that result
/// asked of Rara again. True, with exact set, when a file was found; exact keeps what Rara's
/// failed search left otherwise.
bool findTextureFile(const MString& candidate, const hl::StringVector& extensions, MString& exact);

}  // namespace hl::korvel_rara
