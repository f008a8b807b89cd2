#pragma once

#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

/// Flattens the scene's transform chains as one undo step: a plain transform that holds exactly
/// one plain transform is bypassed and its matrix folded into that child, then childless plain
/// transforms are unhooked. Bypassed and unhooked nodes stay in the scene.
void simplifyWorld(hl::korvel_sdk::Scene scene);

/// The two passes of `simplifyWorld` over the given nodes.
void simplifyNodes(const hl::korvel_sdk::NodeVector& nodes);

/// An "xform" that is neither an "instancer" nor a "reference".
bool isPlainTransform(const hl::korvel_sdk::Node& node);

/// The same node, or the same inputs with equal values.
bool nodesEqual(const hl::korvel_sdk::Node& a, const hl::korvel_sdk::Node& b);

/// Deep comparison: vectors and matrices within 1e-12 per component, arrays and objects by their
/// child counts and then child by child, node references by `nodesEqual`.
bool inputsEqual(const hl::korvel_sdk::Input& a, const hl::korvel_sdk::Input& b);

}  // namespace hl::gui
