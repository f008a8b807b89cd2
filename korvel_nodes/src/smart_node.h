#pragma once

// The frame every material smart node shares. Init is the generic one of the record pattern
// (a record already in the slot is reused, so its top name survives a second Init); Prep
// refreshes the record's inputs, clears the top name and then builds or refreshes the type's
// hidden network in the node's own scene; Eval hands the top name out on outNode; Free is the
// generic one. The hidden nodes belong to the scene: every Prep finds them again by name and
// none is ever deleted here.
#include <cmath>

#include "../korvel_nodes.h"

// Exports a second name for a function defined in the same file: one body, two symbols.
#define KORVEL_SAME_BODY(target) __attribute__((alias(#target)))

namespace hl::korvel_nodes {

/// The start of every smart node's Prep: the null checks, the refresh of the record's inputs
/// in record order and, unless the type writes it only at its end, the top name cleared. Null
/// when the Prep fails here (the previous top name then stays).
template <class R>
R* beginSmartPrep(interfaces::INode* node, void* userData, bool clearTopName = true) {
    if (!getNodeInfo<R>(node, userData)) return nullptr;
    R* record = static_cast<R*>(userData);
    if (clearTopName) record->outNodeName = hl::String();
    return record;
}

/// outNode's Eval: a shared copy of the top name (empty before any Prep). False, out
/// untouched, for another output, an unbound outNode, no context, no record or a null out.
template <class R>
bool smartNodeEval(EvalCtx* ctx, void* out) {
    const R* record = nodeInfoOf<R>(ctx);
    if (!record || !record->outNode.is(ctx)) return false;
    return writeResult(out, record->outNodeName);
}

/// v limited to [lo, hi]; a value that is not a number counts as lo.
inline double clampOrLow(double v, double lo, double hi) {
    if (std::isnan(v)) return lo;
    return v < lo ? lo : (v > hi ? hi : v);
}

/// The smart node being prepared, its scene and its name: where its hidden nodes live.
class SmartNetwork {
public:
    explicit SmartNetwork(interfaces::INode* node)
        : m_node(node), m_scene(m_node.scene(true)), m_name(m_node.name()) {}

    const Node& node() const { return m_node; }
    Input input(const char* name) const { return m_node.input(name); }

    /// The hidden node of the smart node's name followed by suffix, found or made by
    /// findOrCreateNode; an empty handle when neither works (every write to it does nothing).
    Node hidden(const char* suffix, const char* type) const {
        return findOrCreateNode(m_scene, m_name + suffix, hl::String(type));
    }

private:
    Node m_node;
    Scene m_scene;
    hl::String m_name;
};

}  // namespace hl::korvel_nodes
