/*
 * Splits typed filter text into a search text and a mode, then tests a node's texts one after
 * another, stopping at the first match.
 */
#include "korvel_gui/panels/node_text_filter.h"

namespace hl::gui {

NodeTextFilter parseNodeTextFilter(const hl::String& typed) {
    // Only one star is dropped: "**ab" looks for "*ab" anywhere, and a lone "*" leaves an empty
    // text.
    if (typed.startsWith("*")) return {typed.substring(1), true};
    return {typed, false};
}

bool nodeMatchesText(const hl::korvel_sdk::Node& node, const hl::String& text, bool anywhere) {
    if (node.isNull()) return false;
    if (text.isEmpty()) return true;
    const auto matches = [&](const hl::String& s) {
        return anywhere ? s.contains(text, true) : s.startsWith(text, true);
    };
    if (matches(node.type()) || matches(node.id()) || matches(node.displayName().trim()))
        return true;
    for (const hl::String& base : node.bases())
        if (matches(base)) return true;
    return false;
}

}  // namespace hl::gui
