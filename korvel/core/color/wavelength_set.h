#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"

namespace hl::korvel {

/// The eight wavelengths of one camera sample with everything a path needs per wavelength, so
/// that converting a colour or accumulating XYZ needs no table look-up. 104 32-bit values,
/// aligned to 32 bytes. Built by the WavelengthSampler; read-only afterwards. Materials read the
/// reflectance rows, emitters and environments the emission rows.
struct alignas(32) WavelengthSet {
    Spectral8 wavelengths;  ///< nm, within [380, 725]
    int32_t indices[8];     ///< bins 0..255 on the 256-sample spectral grid
    Spectral8 red;          ///< reflectance basis at the bins
    Spectral8 green;
    Spectral8 blue;
    Spectral8 white;  ///< clamp(red + green + blue, 0, 1)
    Spectral8 emissionRed;
    Spectral8 emissionGreen;
    Spectral8 emissionBlue;
    Spectral8 emissionWhite;  ///< max(emission red + green + blue, 0)
    Spectral8 xBar;           ///< colour matching at the bins
    Spectral8 yBar;
    Spectral8 zBar;
};

static_assert(sizeof(WavelengthSet) == 104 * 4);

/// The spectral form of an RGB colour at the sample's wavelengths, with the reflectance rows:
/// clamp(r red + g green + b blue, 0, 1).
inline Spectral8 spectralFromRgb8(const WavelengthSet& set, float r, float g, float b) {
    return clamp01(set.red * r + set.green * g + set.blue * b);
}

/// A 256-sample spectrum read at the sample's wavelengths.
inline Spectral8 gatherSpectral8(const WavelengthSet& set, const float* table) {
    Spectral8 out;
    for (int k = 0; k < 8; ++k) out.set(k, table[set.indices[k]]);
    return out;
}

}  // namespace hl::korvel
