#pragma once

#include <cstdint>

#include "hl/math.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/runtime/core_vector.h"

namespace hl::korvel_sdk {
class Output;
}

namespace hl::korvel {

/// A tabulated complex refractive index: the spectra n and k and their values on the 256-sample
/// spectral grid. When `n` holds data it overrides an interface's own indices.
struct SpectralIor {
    Spectrum n;
    Spectrum k;
    float nValues[256] = {};
    float kValues[256] = {};

    bool hasData() const { return n.count() != 0; }

    /// Fills the record from (wavelength nm, value) pairs of n and of k (k may be empty: zeros).
    /// False, with the record empty, when 3 or fewer n pairs lie within 380..725 nm.
    bool set(const math::Vec2d* nPairs, uint64_t nCount, const math::Vec2d* kPairs,
             uint64_t kCount);
};

/// True when the pairs make a record and some k sample is below 0.01.
bool hasLowExtinction(const math::Vec2d* nPairs, uint64_t nCount, const math::Vec2d* kPairs,
                      uint64_t kCount);

/// The (wavelength, value) pairs of a buffer output, copied into `storage`; null (count 0) when
/// the output gives none.
const math::Vec2d* outputPairs(const korvel_sdk::Output& output, Vector<math::Vec2d>& storage,
                               uint64_t& count);

}  // namespace hl::korvel
