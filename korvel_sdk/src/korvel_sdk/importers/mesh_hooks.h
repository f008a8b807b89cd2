#pragma once

#include <cstdint>

#include "hl/export.h"
#include "korvel_sdk/interfaces/i_node.h"

namespace hl::korvel_sdk::importers {

using OptimizeMeshFn = bool (*)(interfaces::INode*);
using OptimizeMeshesFn = bool (*)(interfaces::INode**, uint32_t);

/// The engine's mesh optimisation exports, found by name in a module (null: the module that
/// holds the engine); a missing export is a null hook and nothing is logged.
struct MeshHooks {
    OptimizeMeshFn optimizeMesh = nullptr;
    OptimizeMeshesFn optimizeMeshes = nullptr;
};
HL_API MeshHooks findMeshHooks(void* module = nullptr);

}  // namespace hl::korvel_sdk::importers
