#pragma once

#include <cstdint>

// Binning of the energy-compensation tables: 256 roughness steps by 256 cosine steps, and 16
// bins of the relative refractive index from 1 to 4 (used for ratios above and below 1).
namespace hl::korvel {

/// Upper bounds b_k = 1.0001^(866.48 (k + 1)) of the 16 index bins, computed once.
const float* iorBinBounds();

/// The bin 0..15 of a relative index eta >= 1: the number of b_0..b_14 at or below eta.
uint32_t iorBin(float eta);

/// The table entry of an effective roughness and a cosine: the closest step below on each axis,
/// values at or beyond 1 (and negative products) on the last step.
inline uint32_t bsdfTableIndex(float roughness, float cosine) {
    const auto step = [](float x) {
        const float s = x * 256;
        return !(s >= 0) || s >= 255 ? 255u : uint32_t(s);
    };
    return step(roughness) * 256 + step(cosine);
}

}  // namespace hl::korvel
