#pragma once

#include "hl/file.h"

namespace hl::korvel_sdk {
class SceneProgress;
}
namespace hl::korvel_sdk::impl {
class Input;
class Node;
class Scene;
}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl::ksx {

/// Writes the scene into the File (opened for writing in binary format) and closes it; true
/// when every record was written and the close succeeded.
HL_API bool write(Scene* scene, hl::File file, bool writeDefaults, SceneProgress* progress = nullptr);
/// One create record, then the records of every input of the node.
HL_API bool writeNode(hl::File& file, Node* node, bool writeDefaults);
/// The records of one input and, recursively, of its elements or members.
HL_API bool writeInput(hl::File& file, Input* input, bool force);

}  // namespace hl::korvel_sdk::impl::ksx
