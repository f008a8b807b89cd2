#pragma once

#include <cstdint>

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

class Instance;

/// The question a solver asks an emitting surface it hit: how likely was this point to be
/// sampled from where the ray started. `emissionAreaPdf` writes `pdf` and the area bit.
struct EmitterHit {
    /// `flags` bits.
    enum : uint32_t {
        kAreaPdf = 0x2,    ///< pdf per unit area; clear: per solid angle
        kFrontSide = 0x8,  ///< the origin surface receives light on its front
        kBackSide = 0x10,  ///< the origin surface receives light on its back
    };

    const Instance* instance = nullptr;
    float3 origin;        ///< where the ray left
    float3 originNormal;  ///< the normal the origin's sides are told by
    uint32_t element = 0;
    float pdf = 0;
    uint32_t flags = 0;
};

}  // namespace hl::korvel
