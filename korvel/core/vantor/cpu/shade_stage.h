#pragma once

#include <cstdint>

#include "korvel/core/materials/material.h"
#include "korvel/core/vantor/cpu/light_selection.h"

namespace hl::korvel {
class Emitter;
}  // namespace hl::korvel

// How an emitting material shapes the light it adds, whether reached by a path (shade stage) or
// sampled from a vertex (direct light): distance fall-off compensation, separate diffuse and
// specular multipliers, emission without multiple importance sampling, and lights hidden from
// near-specular paths.
namespace hl::korvel::vantor::cpu {

/// What the stages read of an emitting material.
struct EmissionTraits {
    /// Distance compensation of the emission: 0 none, 1 × distance, 2 × distance².
    uint8_t falloff = 0;
    bool splitMultipliers = false;  ///< diffuse and specular multipliers apply
    float diffuse = 1, specular = 1;
    bool noMis = false;             ///< emission always taken at full weight
    bool nearSpecularOnly = false;  ///< emission seen only along near-specular paths
    bool hiddenFromReflection = false;
    bool hiddenFromRefraction = false;  ///< and from camera rays
};

/// The light-sampling flags of a vertex's material; all three at a medium vertex (null).
inline uint8_t lightSamplingFlags(const Material* material) {
    if (!material) return kLightMediumVertex;
    return material->isEmitter() ? 0 : kLightSurfaceTest;
}

/// The traits of an emitter.
EmissionTraits emissionTraits(const Emitter& emitter);

/// Fall-off compensation times the diffuse/specular multiplier for light reaching a vertex of
/// `glossiness` over `distance`.
float emissionShaping(const EmissionTraits& e, float glossiness, float distance);

/// The weight of emission a path reached at vertex `bounce` after a vertex of glossiness
/// `previousGlossiness`, given the multiple-importance weight `misWeight` against light
/// sampling (used only where it applies), shaped as `emissionShaping` says.
float emissionPathWeight(const EmissionTraits& e, uint32_t bounce, float previousGlossiness,
                         float distance, float misWeight);

/// 1, or less for a light hidden from the kind of ray (0 camera, 1 diffuse, 2 reflection,
/// 3 refraction) that a lobe of glossiness above 0.73 would send: 0 from 0.995 on.
float lightVisibility(const EmissionTraits& e, uint32_t rayKind, float lobeGlossiness);

}  // namespace hl::korvel::vantor::cpu
