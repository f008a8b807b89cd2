#pragma once

#include "korvel/core/color/spectrum.h"

namespace hl::korvel {

/// A tabulated complex refractive index: the spectra n and k and their values on the 256-sample
/// spectral grid. When `n` holds data it overrides an interface's own indices.
struct SpectralIor {
    Spectrum n;
    Spectrum k;
    float nValues[256] = {};
    float kValues[256] = {};

    bool hasData() const { return n.count() != 0; }
};

}  // namespace hl::korvel
