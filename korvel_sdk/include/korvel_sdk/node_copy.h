#pragma once

#include "hl/export.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

// Copies of nodes, inputs and connections from one scene into another that has the same node
// definitions. Nodes are paired by name: a node of the source is stood for in the target by the
// node of the same name. Call from the thread that edits both scenes.
namespace hl::korvel_sdk {

/// The node of `target` named like `source`, found, restored from the target's undo store or,
/// with `create`, made there and filled with the source's inputs (copyNodeInputs). Null when
/// none is found and none may be made, or the type is unknown to the target.
HL_API Node copyNode(Scene target, const Node& source, bool create);

/// Copies the value of `source` onto `target` (same attribute type, else nothing), elements and
/// members by index, and its connection. Nodes it refers to or is connected to are paired as
/// copyNode does, with `create` passed on.
HL_API void copyInput(Input source, Input target, bool create);

/// copyInput for every input of `source` onto the input of the same index of `target`; with
/// `create`, inputs that `target` lacks are added to it first.
HL_API void copyNodeInputs(const Node& source, Node target, bool create);

}  // namespace hl::korvel_sdk
