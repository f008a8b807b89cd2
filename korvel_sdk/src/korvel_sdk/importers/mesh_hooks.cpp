/*
 * Looks up two engine functions by name in one module and returns them as typed pointers, each
 * independent of the other's presence.
 */
#include "mesh_hooks.h"

#include "hl/os.h"

namespace hl::korvel_sdk::importers {

MeshHooks findMeshHooks(void* module) {
    MeshHooks hooks;
    hooks.optimizeMesh =
        reinterpret_cast<OptimizeMeshFn>(hl::os::dlSym(hl::String("EngineOptimizeMesh"), module));
    hooks.optimizeMeshes = reinterpret_cast<OptimizeMeshesFn>(
        hl::os::dlSym(hl::String("EngineOptimizeMeshes"), module));
    return hooks;
}

}  // namespace hl::korvel_sdk::importers
