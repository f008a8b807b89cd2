#pragma once

#include "hl/random.h"

// Small numeric helpers shared across the render core.
namespace hl::korvel {

struct Rng {
    /// A normally distributed number from two draws of `rng` (Marsaglia's polar form without
    /// rejection: about one draw in five, where the pair falls outside the unit disk, returns
    /// exactly `mean`). Always advances the generator by two steps.
    static float nextGaussian(hl::PcgRng& rng, float mean, float sigma);
};

/// A PCG32 stream at exactly this state and increment (procedural geometry fixes both, so the
/// same scene always gives the same geometry).
inline hl::PcgRng pcgStream(uint64_t state, uint64_t inc) {
    hl::PcgRng rng;
    rng.state = state;
    rng.inc = inc;
    return rng;
}

/// The single roughness that stands for the anisotropic pair (a, b) in table look-ups: a when
/// the two are equal, else a blend leaning toward the larger value.
float effectiveRoughness(float a, float b);

}  // namespace hl::korvel
