// Kept apart from the engine's other files: the solvers' headers declare SDK implementation
// classes whose names the engine uses for its handles.
#include "korvel/core/engine/korvel.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/reko/reko.h"

namespace hl::korvel_sdk::impl {

bool usesCpuCore(const hl::korvel::Korvel& core) {
    for (hl::korvel::SolverOld* solver : core.solvers) {
        if (dynamic_cast<hl::korvel::vantor::cpu::VantorCpuDummy*>(solver)) return true;
    }
    return false;
}

bool usesLegacySolver(const hl::korvel::Korvel& core) {
    for (hl::korvel::SolverOld* solver : core.solvers) {
        if (dynamic_cast<hl::korvel::Reko*>(solver)) return true;
    }
    return false;
}

}  // namespace hl::korvel_sdk::impl
