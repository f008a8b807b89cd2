#pragma once

// Small input helpers shared by the scene fix-ups. Values are the inputs' own (no evaluation).
#include <set>
#include <vector>

#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"

namespace hl::korvel_sdk::impl::fixups {

using Kept = std::set<const Node*>;

inline hl::String str(const char* s) { return hl::String(s); }

inline bool has(const Node* n, const char* name, AttrType type = AttrType::Null) {
    return n && n->hasInput(str(name), type);
}
/// The input by name; a missing one is created by the node's lookup (which logs).
inline Input* in(Node* n, const char* name) { return static_cast<Input*>(n->input(str(name))); }
inline Input* member(Input* parent, const char* name) {
    if (!parent || !parent->hasInput(str(name), AttrType::Null)) return nullptr;
    return static_cast<Input*>(parent->input(str(name)));
}
inline Input* element(Input* parent, uint64_t k) {
    if (!parent || k >= parent->inputCount()) return nullptr;
    return static_cast<Input*>(static_cast<const Input*>(parent)->input(k));
}

inline double real(Input* i) {
    double v = 0;
    if (i) i->asReal(v, false, nullptr);
    return v;
}
inline bool boolean(Input* i) {
    bool v = false;
    if (i) i->asBool(v, false, nullptr);
    return v;
}
inline hl::String text(Input* i) {
    hl::String v;
    if (i) i->asString(v, false, nullptr);
    return v;
}
inline Node* node(Input* i) {
    interfaces::INode* v = nullptr;
    if (i) i->asNode(v, false, nullptr);
    return static_cast<Node*>(v);
}

/// Nodes of a type (derived types included), in node-table order, kept ones left out.
inline std::vector<Node*> nodesOf(Scene* s, std::initializer_list<const char*> types,
                                  const Kept* kept) {
    hl::StringVector list;
    for (const char* t : types) list.push_back(str(t));
    std::vector<Node*> out;
    for (auto& ref : s->nodes(list)) {
        Node* n = const_cast<Node*>(ref.impl());
        if (!kept || !kept->count(n)) out.push_back(n);
    }
    return out;
}

/// B.set(A), then A removed from the node.
inline void move(Node* n, const char* from, const char* to) {
    in(n, to)->set(in(n, from));
    n->removeInput(str(from));
}

/// The member "xform" of element 0 of the node's "steps"; null when missing.
inline Input* stepXform(Node* n) {
    if (!has(n, "steps")) return nullptr;
    return member(element(in(n, "steps"), 0), "xform");
}

}  // namespace hl::korvel_sdk::impl::fixups
