#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/vantor/cpu/random_manager_vantor.h"

namespace hl::korvel::vantor::cpu {

/// Path states per render thread.
inline constexpr uint32_t kPathStateCount = 512;

/// One path of a render thread's wavefront. Begins with its sampler; owns nothing that needs
/// releasing.
struct PathState {
    VantorRandomManager<kRadicalInverseDimensions> random;
    EvalRecord eval;
    uint32_t flags = 0;
};

/// A render thread's path states in one 32-byte aligned block, made once per set-up so that no
/// path allocates while rendering. The shading-record buffer comes first; it is empty when the
/// pool is made.
struct PathPool {
    Vector<uint8_t, 32> shadingRecords;
    PathState paths[kPathStateCount];
};

}  // namespace hl::korvel::vantor::cpu
