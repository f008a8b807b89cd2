#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

/// The render engine.
class HL_API Engine {
public:
    // ---- Mesh checks and optimisation (no engine object needed) ----

    /// The mesh check's report of `node`: empty when it is a valid mesh, else the first problem.
    static hl::String checkMesh(const Node& node);
    /// The non-empty reports of `nodes`, in node order.
    static hl::StringVector checkMeshes(const NodeVector& nodes);
    /// Optimises one mesh node in place (see optimizeMeshes).
    static bool optimizeMesh(const Node& node);
    /// Converts triangle lists to polygons, trims vertex attributes to the vertices in use and
    /// welds equal vertices of every "mesh" node in place, marking each "optimized"; spread over
    /// all logical processors. False when a mesh fails its check (the others are still
    /// processed). The nodes must not be edited or rendered meanwhile.
    static bool optimizeMeshes(const NodeVector& nodes);
};

}  // namespace hl::korvel_sdk

/// Plain entry points for importers that look them up by name: `Engine::optimizeMesh` on the
/// node, and `Engine::optimizeMeshes` on the first `count` nodes of `nodes` (true for 0).
HL_C_API bool EngineOptimizeMesh(hl::korvel_sdk::interfaces::INode* node);
HL_C_API bool EngineOptimizeMeshes(hl::korvel_sdk::interfaces::INode** nodes, uint32_t count);
