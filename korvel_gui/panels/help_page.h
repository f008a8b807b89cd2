#pragma once

#include "hl/string.h"
#include "korvel_sdk/layout.h"
#include "korvel_sdk/node.h"

namespace hl::gui {

/// The help page of a node type as HTML: its label and help text, its inputs in the order of
/// its editor layout (or of its inputs when it has none) with their help texts, and its outputs.
hl::String nodeHelpPage(hl::korvel_sdk::Node node);
/// The same page with the inputs in the order of `layout` (a root of the node's layout tree).
hl::String nodeHelpPage(hl::korvel_sdk::Node node, hl::korvel_sdk::Layout layout);

/// The page's escaping of labels and help texts: & < > tab and double quote, in this order.
hl::String escapeHelpText(const hl::String& text);

}  // namespace hl::gui
