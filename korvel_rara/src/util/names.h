#pragma once

#include "hl/string.h"
#include "rara/MDagPath.h"

namespace hl::korvel_rara {

/// A Rara node or path name as an engine node name: leading "|" removed, ":" made "_".
hl::String dagPathName(const hl::String& name);
/// The short name of the path's node; with clean, as an engine node name. Empty for an invalid
/// path.
hl::String dagPathNodeName(const MDagPath& path, bool clean);

}  // namespace hl::korvel_rara
