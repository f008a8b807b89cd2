/*
 * Orders a node's inputs and outputs by name, ignoring case; the stable sort keeps namesakes in
 * order, so first-match lookups find the same one.
 */
#include <algorithm>

#include "input.h"
#include "node.h"
#include "output.h"

namespace hl::korvel_sdk::impl {

void Node::sortInputsAndOutputs() {
    auto byName = [](const auto* a, const auto* b) {
        return a->name().compareNoCase(b->name()) < 0;
    };
    std::stable_sort(m_inputs.begin(), m_inputs.end(), byName);
    std::stable_sort(m_outputs.begin(), m_outputs.end(), byName);
}

}  // namespace hl::korvel_sdk::impl
