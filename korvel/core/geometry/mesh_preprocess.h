#pragma once

#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

/// Brings a "mesh" node into render form: runs the mesh optimiser over it, then gives every
/// step a "tangents" buffer of V x K tangents (V vertices, K = UV entries / V channels), empty
/// without UVs. Tangents that already have that size are kept unless `modifier` is set (a
/// geometry modifier changed the points or UVs). False, with one error line, for another node
/// type or a mesh the optimiser rejects.
bool preprocessMesh(Node node, bool modifier);

/// `preprocessMesh` for every "mesh" node of `nodes` (other nodes are skipped), one node at a
/// time per worker, all logical processors for more than one node. After a failure no further
/// node starts; false then. `flags` is not used here.
bool preprocessMeshes(const NodeVector& nodes, hl::korvel::UpdateFlags& flags);

}  // namespace hl::korvel_sdk
