#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::icons {

/// The interface icon of exactly that name (letter case counts); the fallback icon otherwise.
HL_API String svgIcon(String name);
/// The interface icon names, sorted.
HL_API StringVector svgIconNames();
/// The fallback icon: a grey question mark on a 288 x 288 canvas.
HL_API String missingSvgIcon();

}  // namespace hl::icons
