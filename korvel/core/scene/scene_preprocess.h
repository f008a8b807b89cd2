#pragma once

#include "hl/string.h"
#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk {

/// Prepares the SDK scene before the render scene reads it: runs the smart nodes, preprocesses
/// the changed meshes (the leaves of `changed` that are dirty) and applies their modifiers,
/// connects the context inputs of the nodes the render state depends on and runs their `Prep`
/// ("reference" and "smart" nodes excepted). False, stopping the update, when a mesh or a
/// `Prep` fails. Edits the scene: it may create nodes and connect inputs.
bool prepReferencedNodes(Scene& scene, hl::korvel::UpdateFlags& flags, const PathVector& changed);

/// Runs every smart node, after what it depends on, and appends the node each one names in
/// "outNode", with that node's dependencies, to `produced`. A "pbr" node without a UV source
/// first gets a "texform" of its own. Sets `flags.materials` when smart nodes exist.
void executeSmartNodes(Scene& scene, hl::korvel::UpdateFlags& flags, NodeVector& produced);

/// Makes sure the scene has its "defaultUVs" and "impactInfo" nodes, assigns UV channels and
/// connects the free context inputs of `nodes` ("texform" UVs, "texture3d" tangent frame and
/// local position).
void connectContextInputs(Scene& scene, const NodeVector& nodes);

/// Connects target's input to source's output when both exist with attribute type `type` and
/// the input is not connected yet (a user's connection always wins).
void connectContextInput(Node& target, const hl::String& inputName, const Node& source,
                         const hl::String& outputName, AttrType type);
void connectContextInput(Node& target, const hl::String& name, const Node& source, AttrType type);

}  // namespace hl::korvel_sdk
