#pragma once

#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/interfaces/i_svg.h"
#include "packed_icons.h"

namespace hl::korvel_sdk::impl {

/// The packed icon table: "<name>_svg" to its accessor.
HL_API const hl::ds::HashMap<hl::String, IconAccessor>& svgIconRegistry();
/// The SVG text for an icon name, without byte-order mark; empty when neither table has it.
/// Interface icon names match exactly, packed icon names without regard to case.
HL_API hl::String findSvg(hl::String name);
/// The packed icon names (sorted), then the interface icon names (sorted).
HL_API hl::StringVector svgIconNames();
/// A new image (count 0) with the named icon rendered; not ok with an empty status when the name
/// has no icon.
HL_API interfaces::ISvg* renderSvg(hl::String name, int width, int height, unsigned int bg,
                                   bool bgr);
/// The icon of the first of names that has one, else empty.
HL_API hl::String findSvgOf(const hl::StringVector& names);

}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl {

class Node;

/// The icon text a node shows: its own, else (unless noFallback) the registry icon of the first
/// of its base types that has one, else the fallback icon.
HL_API hl::String nodeSvgIcon(const Node* node, bool noFallback);
/// The registry icon a built-in definition without icon text gets: its type's, else that of its
/// closest base type that has one; empty when none has.
HL_API hl::String builtinDefIcon(const Node* def);

}  // namespace hl::korvel_sdk::impl
