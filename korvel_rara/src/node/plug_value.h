#pragma once

#include "hl/string.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MString.h"

namespace hl::korvel_rara {

/// The text as Rara's string, through UTF-16 so that text outside ASCII arrives intact.
MString toMString(hl::String text);

/// The text of the node's string plug of that name; the default when the plug is missing or
/// cannot be read.
hl::String getValue(MFnDependencyNode& node, MString plugName, hl::String defaultValue);

}  // namespace hl::korvel_rara
