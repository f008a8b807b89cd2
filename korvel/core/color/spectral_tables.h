#pragma once

#include <cstdint>

#include "korvel/core/color/spectrum.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

// The shared spectral tables of the render core: the six RGB-to-spectrum basis curves on the
// 256-sample grid over 380-725 nm, the table of precomputed wavelength sets that the solvers
// draw from, and the conversions of RGB colours and reflectivities to spectra.
namespace hl::korvel {

inline constexpr int kSpectralSamples = 256;
inline constexpr float kSpectralStart = 380.0f;
inline constexpr float kSpectralEnd = 725.0f;

#include "korvel/core/color/spectral_basis.inc"

/// The bin of a wavelength on the 256-sample grid; 725 nm falls in bin 255.
inline int32_t spectralBin(float wavelength) {
    const float u = (wavelength - kSpectralStart) / (kSpectralEnd - kSpectralStart);
    return int32_t(u * 255.99985f);
}

/// The colour-matching values on the 256-sample grid; lives only while a sampler is built.
struct ColorMatchingTable {
    Vector<float3> entries;
    float lower = kSpectralStart;
    float upper = kSpectralEnd;

    /// Mode 2 fills the 256 entries with the CIE 1964 10-degree values; any other mode counts an
    /// assertion and leaves the entries empty (as does a failed allocation).
    explicit ColorMatchingTable(int mode);
};

/// 8192 wavelength sets, 32-byte aligned: eight wavelengths per set spaced an eighth of the
/// range apart and shifted together by a van der Corput offset, so any run of consecutive sets
/// covers the range evenly. Built before rendering; read without locks afterwards.
struct WavelengthSampler {
    static constexpr uint32_t kSetCount = 8192;

    Vector<WavelengthSet, 32> sets;
    /// The luminance that RGB white keeps through a set's emission rows and colour-matching
    /// rows, on average over the sets (about 0.96; 1 until built): an XYZ value made spectral
    /// with the emission rows reads back this much of itself.
    float emissionGain = 1;

    /// Fills the sets from 256 colour-matching entries; callers pass offset 0. False, with no
    /// sets, when allocation fails.
    bool build(const float3* colorMatching, uint32_t offset);
};

/// RGB to 256 float samples with the reflectance basis, each clamped to [0, 1].
void rgbToSpectrum(float out[kSpectralSamples], const float3& rgb);
/// RGB to a 256-sample spectrum over 380-725 nm with the reflectance basis. False when
/// allocation fails.
bool rgbToSkySpectrum(Spectrum& out, const float3& rgb);
/// RGB to a 256-sample spectrum over 380-725 nm with the emission basis, clamped to [0, 1].
bool rgbToEmissionSpectrum(Spectrum& out, const float3& rgb);

/// Per-sample metal refractive index n and extinction k from a reflectivity spectrum, with the
/// spectrum of RGB white as edge tint. Reflectivity is taken within [0, 0.999] so that n and k
/// stay finite.
void metalIorFromReflectivity(float n[kSpectralSamples], float k[kSpectralSamples],
                              const float reflectivity[kSpectralSamples]);

}  // namespace hl::korvel
