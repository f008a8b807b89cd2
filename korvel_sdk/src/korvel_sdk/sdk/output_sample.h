#pragma once

#include "hl/export.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::sdk {

/// The preview colour of an evaluated vector value of type (x, y, z, w as evaluated; unused
/// components 0): any component above 1 marks a 0..255 value, and then every component, the
/// alpha of 1 of two- and three-component values included, is divided by 255.
HL_API Rgba previewColor(AttrType type, const Vec4& value);

}  // namespace hl::korvel_sdk::sdk
