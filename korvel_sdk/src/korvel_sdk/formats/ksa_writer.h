#pragma once

#include "hl/file.h"
#include "hl/string_io.h"

namespace hl::korvel_sdk::impl {
class Input;
class Node;
class Scene;
}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl::ksa {

/// Writes the scene as text into the File (opened for writing as text), then closes it; false
/// when the write or the close failed, the File's error text saying why.
HL_API bool writeFile(Scene* scene, hl::File file, bool writeDefaults);
/// Appends the same text to out; true.
HL_API bool writeString(Scene* scene, hl::StringIO& out, bool writeDefaults);
/// Replaces out with the node's block and, with dependencies, the blocks of the nodes it
/// depends on; false without a node.
HL_API bool writeNode(Node* node, hl::StringIO& out, bool writeDefaults, bool withDependencies);

/// Whether the node is of a type that scene files never carry (defaultUVs, namedUV,
/// impactInfo, or derived from them).
HL_API bool isInternalNode(const Node* node);

}  // namespace hl::korvel_sdk::impl::ksa
