#pragma once

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel::reko {

/// The XYZ of a sample's eight spectral values: the record's colour-matching rows times them.
inline float3 xyzFromSpectral8(const WavelengthSet& set, const Spectral8& s) {
    float3 xyz{0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        xyz.x += set.xBar[k] * s[k];
        xyz.y += set.yBar[k] * s[k];
        xyz.z += set.zBar[k] * s[k];
    }
    return xyz;
}

}  // namespace hl::korvel::reko
