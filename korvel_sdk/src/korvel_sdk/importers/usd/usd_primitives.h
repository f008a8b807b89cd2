#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::importers {

/// The transform that turns the engine's plane onto a USD plane whose normal lies along axis
/// ("X", "Y", anything else Z; blanks and case ignored).
HL_API Mat4 planeAxisMatrix(const hl::String& axis);

}  // namespace hl::korvel_sdk::importers
