#pragma once

#include "korvel_sdk/handle_vectors.h"

namespace hl::korvel_sdk::impl {

/// Brings every "mesh" node of `nodes` into render form in place, one node per worker thread
/// (one thread for a single node): a triangle list becomes the polygon list, vertex attributes
/// longer than the polygons need are trimmed (components beyond ±1e9 or not a number written as
/// 1e9), vertices equal in position, normal, UVs and tangents are welded when that removes at
/// least one percent of them, and the node is marked "optimized". Meshes already marked and
/// motion-blurred meshes are only marked. A node listed twice is processed once. False when a
/// mesh fails the mesh check or a temporary array cannot be allocated (that mesh is left as it
/// was); the other nodes are still processed. The caller must not edit or render the nodes
/// meanwhile.
bool optimizeMeshes(const NodeVector& nodes);

}  // namespace hl::korvel_sdk::impl
