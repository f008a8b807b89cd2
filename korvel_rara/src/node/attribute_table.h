#pragma once

#include <utility>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "rara/MObject.h"

namespace hl::korvel_rara::nodes {

/// A node type's Rara attributes by long name. Entries match on the name's 64-bit hash alone.
using AttributeTable = hl::ds::HashMap<hl::String, MObject>;

/// Per-type data that belongs to no single node: one function-local static per Type, built on
/// first use (thread-safe) and destroyed when the module unloads.
template <class Type, class Value>
Value& perTypeStatic() {
    static Value value;
    return value;
}

/// The attribute table of Type.
template <class Type>
AttributeTable& attributeTable() {
    return perTypeStatic<Type, AttributeTable>();
}

/// The attribute stored under name in Type's table. A name never stored gets a null entry,
/// which stays. The reference lasts until the next insertion into the same bucket.
template <class Type>
MObject& typeAttribute(hl::String name) {
    return attributeTable<Type>()[name];
}

}  // namespace hl::korvel_rara::nodes
