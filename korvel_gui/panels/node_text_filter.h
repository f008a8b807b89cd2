#pragma once

#include "hl/string.h"
#include "korvel_sdk/node.h"

namespace hl::gui {

/// What a filter field asks for: the text to look for, and whether it may occur anywhere in a
/// node's texts (typed with a leading "*") or must begin one of them.
struct NodeTextFilter {
    hl::String text;
    bool anywhere = false;
};

/// Reads what the user typed: a leading "*" asks for containment and is dropped.
NodeTextFilter parseNodeTextFilter(const hl::String& typed);

/// Whether the node's type, name, trimmed display name or one of its base types (tried in this
/// order) begins with `text`, or with `anywhere` contains it; letters A to Z match in either
/// case. An empty text matches every node; a null node matches none. No toolkit needed.
bool nodeMatchesText(const hl::korvel_sdk::Node& node, const hl::String& text, bool anywhere);

}  // namespace hl::gui
