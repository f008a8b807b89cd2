/*
 * Turns RGB colours into spectra and prepares the wavelength sets used for sampling. A colour
 * becomes a weighted sum of three basis curves, one family for reflectance and one for emission.
 * `WavelengthSampler::build` reads the same curves at eight wavelengths per set, together with the
 * colour matching values its caller supplies, and then derives the emission gain from the finished
 * sets. Metal indices are computed from a reflectivity spectrum, with the summed reflectance
 * curves as edge tint.
 */
#include "korvel/core/color/spectral_tables.h"

#include <cmath>

#include "korvel/core/runtime/assertions.h"

namespace hl::korvel {

namespace {

float basisSample(const float *red, const float *green, const float *blue, int j,
                  const float3 &rgb) {
    const float s = rgb.x * red[j] + rgb.y * green[j] + rgb.z * blue[j];
    // The sum is limited to [0, 1], and a NaN becomes 0 because both comparisons favour the lower
    // bound.
    return s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
}

bool basisSpectrum(Spectrum &out, const float *red, const float *green, const float *blue,
                   const float3 &rgb) {
    if (!out.reset(kSpectralSamples, kSpectralStart, kSpectralEnd)) return false;
    for (int j = 0; j < kSpectralSamples; ++j)
        out.values[j] = basisSample(red, green, blue, j, rgb);
    return true;
}

uint32_t reverseBits(uint32_t x) {
    // Swaps neighbouring bits, then pairs, nibbles, bytes and halves, so 1 becomes 0x80000000.
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    return (x >> 16) | (x << 16);
}

}  // namespace

ColorMatchingTable::ColorMatchingTable(int mode) {
    if (mode != 2) {
        // Any mode but 2 is counted as a failed assertion and leaves the table empty.
        countAssertion("false");
        return;
    }
    if (entries.create(kSpectralSamples)) Spectrum::colorMatchingTable(entries);
}

// `colorMatching` must hold at least 256 entries, as bins run up to 255. `offset` moves the
// starting point in the bit-reversed sequence, so different offsets give different sets.
bool WavelengthSampler::build(const float3 *colorMatching, uint32_t offset) {
    if (!sets.create(kSetCount)) return false;
    for (uint32_t i = 0; i < kSetCount; ++i) {
        WavelengthSet &s = sets[i];
        // The all-ones pattern gives exactly 1, so f spans [0, 0.125].
        const double radical = double(reverseBits(i + offset + 1)) / 4294967295.0;
        const float f = float(radical) * 0.125f;
        for (int k = 0; k < 8; ++k) {
            // One wavelength falls in each eighth of the range. For i + offset = 0 the radical is
            // 0.5 and f is 0.0625, so u runs 0.0625, 0.1875 and so on to 0.9375.
            const float u = f + float(k) * 0.125f;
            // The factor lies just under 256 so that u = 1 gives bin 255 and stays inside the
            // tables.
            const int32_t bin = int32_t(u * 255.99985f);
            s.wavelengths.set(k, (1.0f - u) * kSpectralStart + u * kSpectralEnd);
            s.indices[k] = bin;
            s.red.set(k, kReflectanceRed[bin]);
            s.green.set(k, kReflectanceGreen[bin]);
            s.blue.set(k, kReflectanceBlue[bin]);
            const float white =
                kReflectanceRed[bin] + kReflectanceGreen[bin] + kReflectanceBlue[bin];
            s.white.set(k, white > 0.0f ? (white < 1.0f ? white : 1.0f) : 0.0f);
            s.emissionRed.set(k, kEmissionRed[bin]);
            s.emissionGreen.set(k, kEmissionGreen[bin]);
            s.emissionBlue.set(k, kEmissionBlue[bin]);
            const float emission = kEmissionRed[bin] + kEmissionGreen[bin] + kEmissionBlue[bin];
            // Unlike the reflectance white, emission has no upper limit.
            s.emissionWhite.set(k, emission > 0.0f ? emission : 0.0f);
            s.xBar.set(k, colorMatching[bin].x);
            s.yBar.set(k, colorMatching[bin].y);
            s.zBar.set(k, colorMatching[bin].z);
        }
    }
    double luminance = 0;
    for (uint32_t i = 0; i < kSetCount; ++i) {
        const WavelengthSet &s = sets[i];
        for (int k = 0; k < 8; ++k) luminance += double(s.yBar[k]) * s.emissionWhite[k];
    }
    // The mean over all sets of the luminance of white emission. A sum that is not positive gives
    // 1, so the gain is always above zero.
    emissionGain = luminance > 0 ? float(luminance / kSetCount) : 1.0f;
    return true;
}

void rgbToSpectrum(float out[kSpectralSamples], const float3 &rgb) {
    for (int j = 0; j < kSpectralSamples; ++j) {
        out[j] = basisSample(kReflectanceRed, kReflectanceGreen, kReflectanceBlue, j, rgb);
    }
}

bool rgbToSkySpectrum(Spectrum &out, const float3 &rgb) {
    return basisSpectrum(out, kReflectanceRed, kReflectanceGreen, kReflectanceBlue, rgb);
}

bool rgbToEmissionSpectrum(Spectrum &out, const float3 &rgb) {
    return basisSpectrum(out, kEmissionRed, kEmissionGreen, kEmissionBlue, rgb);
}

void metalIorFromReflectivity(float n[kSpectralSamples], float k[kSpectralSamples],
                              const float reflectivity[kSpectralSamples]) {
    for (int j = 0; j < kSpectralSamples; ++j) {
        float g = kReflectanceRed[j] + kReflectanceGreen[j] + kReflectanceBlue[j];
        g = g > 0.0f ? (g < 1.0f ? g : 1.0f) : 0.0f;
        // Below 0 the square root is undefined; above 0.999 n and k grow without
        // bound.
        float r = reflectivity[j];
        r = r > 0.0f ? (r < 0.999f ? r : 0.999f) : 0.0f;
        const float sr = std::sqrt(r);
        // g blends two limits for the same reflectivity: the smallest n at g = 1 and the largest
        // at g = 0. With r = 0.25 these are 0.6 and 3.
        const float eta =
            g * (1.0f - r) / (1.0f + r) + (1.0f - g) * (1.0f + 2.0f * sr + r) / (1.0f - r);
        // Solves the normal-incidence Fresnel reflectance for k squared. With r = 0.25 and n = 0.6
        // it is 0.64, so k = 0.8.
        const float k2 =
            ((eta + 1.0f) * (eta + 1.0f) * r - (eta - 1.0f) * (eta - 1.0f)) / (1.0f - r);
        n[j] = eta;
        // At g = 0 the exact value is 0, and rounding may push it slightly negative, which the
        // square root could not take.
        k[j] = k2 > 0.0f ? std::sqrt(k2) : 0.0f;
    }
}

}  // namespace hl::korvel
