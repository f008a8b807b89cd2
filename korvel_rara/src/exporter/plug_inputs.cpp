#include "exporter/plug_inputs.h"

#include "tables/name_tables.h"
#include "util/names.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Output;

namespace {

/// The runs between dots, empty ones kept.
hl::StringVector splitKeepingEmpty(const hl::String& text, char separator) {
    hl::StringVector parts;
    uint64_t start = 0;
    for (;;) {
        const int at = text.find(separator, false, start);
        if (at < 0) break;
        parts.push_back(text.substring(start, uint64_t(at) - start));
        start = uint64_t(at) + 1;
    }
    parts.push_back(text.substring(start));
    return parts;
}

/// An element part "name[3]": the element of the named input, which takes the bracketed
/// index as a child name.
template <class Parent>
Input elementInput(const Parent& parent, const hl::String& part) {
    const int open = part.rfind('[');
    if (open < 0) return Input();
    const hl::String name = part.left(uint64_t(open));
    const hl::String index = part.substring(uint64_t(open));
    if (!parent.hasInput(name)) return Input();
    const Input array = parent.input(name);
    return array.hasInput(index) ? array.input(index) : Input();
}

/// The plug name's parts after the node's own name. The node part goes through the rule that
/// named the engine node, so "ns:node.color" reaches the node "ns_node".
hl::StringVector attributeParts(const Node& node, const hl::String& plug) {
    const hl::StringVector given = splitKeepingEmpty(plug, '.');
    hl::StringVector parts;
    for (uint64_t i = 0; i < given.size(); ++i) {
        if (i == 0 && dagPathName(given[i]) == node.name()) continue;
        parts.push_back(given[i]);
    }
    return parts;
}

}  // namespace

hl::String engineInputName(const hl::String& attribute) {
    if (const NameTable::Entry* e = exporterAttributeRenames.find(attribute)) return e->value;
    static const hl::String prefix("korvel");
    if (!attribute.startsWith(prefix) || attribute.len() == prefix.len()) return attribute;
    // Engine inputs start in lower case: "korvelShape" is "shape".
    const hl::String rest = attribute.substring(prefix.len());
    return rest.left(1).toLower(true) + rest.substring(1);
}

Output findOutputForPlug(const Node& node, const hl::String& plug) {
    if (!node || plug.isEmpty()) return Output();
    const hl::StringVector parts = attributeParts(node, plug);
    if (parts.empty() || !node.hasOutput(parts[0])) return Output();
    return node.output(parts[0]);
}

Input findInputForPlug(const Node& node, const hl::String& plug) {
    if (!node || plug.isEmpty()) return Input();
    hl::StringVector parts = attributeParts(node, plug);
    if (parts.empty()) return Input();
    // A compound child named steps_xform addresses the child xform of steps.
    if (parts[0].contains('_')) {
        hl::StringVector expanded = splitKeepingEmpty(parts[0], '_');
        for (uint64_t i = 1; i < parts.size(); ++i) expanded.push_back(parts[i]);
        parts = expanded;
    }
    const hl::String first = parts[0];
    hl::StringVector rest;
    for (uint64_t i = 1; i < parts.size(); ++i) rest.push_back(parts[i]);
    Input match;
    if (first.endsWith("]")) {
        match = elementInput(node, first);
    } else {
        const hl::String name = engineInputName(first);
        if (node.hasInput(name)) match = node.input(name);
    }
    if (!match || rest.empty()) return match;
    return findChildInputForPlug(match, rest);
}

Input findChildInputForPlug(const Input& input, hl::StringVector parts) {
    if (!input || parts.empty()) return Input();
    hl::String part = parts[0];
    const Input parent = input.parent();
    const hl::String prefix = (parent && parent.isArray() ? parent.name() : input.name()) + "_";
    if (part.startsWith(prefix)) part = part.substring(prefix.len());
    Input match;
    if (part.endsWith("]")) {
        match = elementInput(input, part);
    } else if (input.hasInput(part)) {
        match = input.input(engineInputName(part));
    }
    if (!match || parts.size() == 1) return match;
    hl::StringVector rest;
    for (uint64_t i = 1; i < parts.size(); ++i) rest.push_back(parts[i]);
    return findChildInputForPlug(match, rest);
}

}  // namespace hl::korvel_rara
