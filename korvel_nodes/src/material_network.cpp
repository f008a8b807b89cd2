// The writes a smart node's Prep makes into its hidden network that the SDK has no single call for.
#include "../korvel_nodes.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_nodes {

void mirrorInput(Input target, const Input& source) {
    target.set(source);
    target.connect(source.output());
}

void growArray(Input array, uint64_t n) {
    while (array && array.inputCount() < n) {
        // An array that refuses to grow would otherwise keep us here.
        if (!array.appendElement()) return;
    }
}

void prepareWithDependencies(const Node& top) {
    if (!top) return;
    for (Node dependency : top.dependencies(true, false)) dependency.nodePrep();
    Node(top).nodePrep();
}

}  // namespace hl::korvel_nodes
