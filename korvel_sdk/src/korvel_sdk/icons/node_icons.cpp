/*
 * Chooses the icon text for a node or a built-in definition by handing findSvgOf a list of type
 * names, closest type first.
 */
#include "../impl/node.h"
#include "hl/icons.h"
#include "icon_registry.h"

namespace hl::korvel_sdk::impl {

hl::String nodeSvgIcon(const Node* node, bool noFallback) {
    if (!node) return noFallback ? hl::String() : hl::icons::missingSvgIcon();
    if (!node->svgIconText.isEmpty()) return node->svgIconText;
    // With noFallback the base types are not searched either.
    if (noFallback) return hl::String();
    // bases() lists the root first; the closest base type's icon is the fitting one.
    const hl::StringVector bases = node->bases();
    hl::StringVector closestFirst;
    // The test lowers i before the body runs, so two bases are visited as 1, 0 and an empty list
    // is skipped without unsigned wrap-around.
    for (uint64_t i = bases.size(); i-- > 0;) closestFirst.push_back(bases[i]);
    const hl::String text = findSvgOf(closestFirst);
    return text.isEmpty() ? hl::icons::missingSvgIcon() : text;
}

hl::String builtinDefIcon(const Node* def) {
    if (!def) return hl::String();
    hl::StringVector names;
    names.push_back(def->type());
    const hl::StringVector bases = def->bases();
    for (uint64_t i = bases.size(); i-- > 0;) names.push_back(bases[i]);  // closest first
    return findSvgOf(names);
}

}  // namespace hl::korvel_sdk::impl
