#include "../impl/node.h"
#include "hl/icons.h"
#include "icon_registry.h"

namespace hl::korvel_sdk::impl {

hl::String nodeSvgIcon(const Node* node, bool noFallback) {
    if (!node) return noFallback ? hl::String() : hl::icons::missingSvgIcon();
    if (!node->svgIconText.isEmpty()) return node->svgIconText;
    if (noFallback) return hl::String();
    const hl::String text = findSvgOf(node->bases());
    return text.isEmpty() ? hl::icons::missingSvgIcon() : text;
}

hl::String builtinDefIcon(const Node* def) {
    if (!def) return hl::String();
    hl::StringVector names;
    names.push_back(def->type());
    const hl::StringVector bases = def->bases();
    for (uint64_t i = 0; i < bases.size(); ++i) names.push_back(bases[i]);
    return findSvgOf(names);
}

}  // namespace hl::korvel_sdk::impl
