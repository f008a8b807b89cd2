// What the shading benches share: one wavelength table built once per program, and the flat,
// front-facing hit the material benches shade over and over.
#pragma once

#include <cstdint>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/scene/eval_record.h"

namespace hl::korvel::bench {

inline const WavelengthSampler& wavelengthSampler() {
    static const WavelengthSampler sampler = [] {
        WavelengthSampler s;
        ColorMatchingTable cmf(2);
        s.build(cmf.entries.data, 0);
        return s;
    }();
    return sampler;
}

/// The i-th of the table's wavelength sets, wrapping round.
inline const WavelengthSet& wavelengthSet(uint32_t i) {
    return wavelengthSampler().sets[i & (WavelengthSampler::kSetCount - 1)];
}

/// Resets sp to a hit on the z = 0 plane seen from the front, with the i-th wavelength set.
inline void resetFlatHit(ShadingPoint& sp, EvalRecord& record, uint32_t i) {
    sp.normal = {0, 0, 1};
    sp.tangent = {1, 0, 0};
    sp.bitangent = {0, 1, 0};
    sp.evalCtx = &record;
    sp.wavelengths = &wavelengthSet(i);
    sp.flags = ShadingPoint::kFrontFace;
}

}  // namespace hl::korvel::bench
