#pragma once

#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

/// Whether the modifier's comma-separated "modifies" list names "points" or "uvs".
bool modifiesPointsOrUvs(const Node& modifier);

/// Applies the "modifiers" of every node, one node per oneTBB task: each node's modified inputs
/// are first restored to their values from before any modifier ran (so repeated updates give
/// the same geometry), then its modifiers' Modify functions run in list order. A modifier that
/// changes the node marks it dirty and sets `flags.geometry`; one that changes points or UVs
/// also preprocesses the mesh again. False when such a preprocessing fails; nodes not yet
/// started are then skipped. `modified` is not written.
bool executeGeoModifiers(const NodeVector& nodes, hl::korvel::UpdateFlags& flags,
                         NodeVector& modified);

}  // namespace hl::korvel_sdk
