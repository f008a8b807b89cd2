#pragma once

// Small helpers for code that builds node networks (material conversion, texture-set assignment).
#include <string>

#include "input.h"
#include "node.h"
#include "output.h"

namespace hl::korvel_sdk::impl::wiring {

/// The input at "name" or "object.member" without creating one; null when missing or no node.
inline Input* at(Node* node, const char* path) {
    if (!node) return nullptr;
    const std::string p(path);
    const size_t dot = p.find('.');
    Input* in = node->findInputByName(hl::String(p.substr(0, dot).c_str()));
    if (!in || dot == std::string::npos) return in;
    const hl::String member(p.substr(dot + 1).c_str());
    return in->hasInput(member, AttrType::Null) ? static_cast<Input*>(in->input(member)) : nullptr;
}

inline Output* outOf(Node* node, const char* name) {
    return node ? node->findOutputByName(hl::String(name)) : nullptr;
}

/// Connects to the output, or disconnects when there is none.
inline void wire(Input* in, Output* from) {
    if (!in) return;
    if (from)
        in->connect(from);
    else
        in->disconnect();
}

inline void setReal(Input* in, double v) {
    if (in) in->setReal(v);
}

}  // namespace hl::korvel_sdk::impl::wiring
