/*
 * Prepares the optical constants of an interface and answers lookups into them by wavelength
 * index. Measured n and k pairs are resampled to 256 steps over one fixed wavelength range, and
 * setIor fills its index table over the same range, so one index addresses either. setIor reads
 * dispersion and abbe, which therefore have to be set before it. Changing or clearing the thin
 * film releases its tables, which filmLookup interpolates by angle.
 */
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/microfacet.h"
#include "korvel/core/materials/spectral_ior.h"

namespace hl::korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGridStart = 380, kGridEnd = 725;

float clampRoughness(float r) { return r > 0.001f ? std::min(r, 1.0f) : 0.001f; }

}  // namespace

bool SpectralIor::set(const math::Vec2d* nPairs, uint64_t nCount, const math::Vec2d* kPairs,
                      uint64_t kCount) {
    *this = SpectralIor();
    uint64_t inside = 0;
    for (uint64_t i = 0; i < nCount; ++i)
        inside += nPairs[i].x >= kGridStart && nPairs[i].x <= kGridEnd;
    // At least four n pairs must lie within the grid, ends included. With fewer, the object stays
    // in its freshly reset state.
    if (inside <= 3) return false;
    const TabulatedSpectrum nTable = Spectrum::fromPairs(nPairs, nCount);
    if (!n.resample(256, kGridStart, kGridEnd, nTable)) return false;
    bool ok = true;
    if (kCount > 0) {
        ok = k.resample(256, kGridStart, kGridEnd, Spectrum::fromPairs(kPairs, kCount));
    } else {
        ok = k.reset(256, kGridStart, kGridEnd);
    }
    if (!ok) {
        *this = SpectralIor();
        return false;
    }
    // Single-precision copies of both tables; iorAt reads nValues.
    for (int i = 0; i < 256; ++i) {
        nValues[i] = float(n.values[i]);
        kValues[i] = float(k.values[i]);
    }
    return true;
}

bool hasLowExtinction(const math::Vec2d* nPairs, uint64_t nCount, const math::Vec2d* kPairs,
                      uint64_t kCount) {
    SpectralIor ior;
    if (!ior.set(nPairs, nCount, kPairs, kCount)) return false;
    // One sample under the limit is enough. The limit is the float 0.01 widened, slightly less
    // than the double 0.01, so a k of exactly 0.01 does not count.
    for (uint64_t i = 0; i < ior.k.count(); ++i)
        if (ior.k.values[i] < double(0.01f)) return true;
    return false;
}

void MicrofacetGGX::setThinFilm(float ior, float thickness, float minThickness,
                                float maxThickness) {
    // The tables belong to the previous film parameters and must not outlive them.
    filmErc.release();
    filmIrc.release();
    filmTc.release();
    filmThickness = thickness;
    filmIor = ior > 0.1f ? std::min(ior, 8.0f) : 0.1f;
    filmMinThickness = minThickness > 0 ? std::min(minThickness, 1e6f) : 0.0f;
    // Keeps the range ordered: a minimum of 500 with a maximum of 300 gives 500 for both.
    filmMaxThickness =
        maxThickness > filmMinThickness ? std::min(maxThickness, 1e6f) : filmMinThickness;
}

void MicrofacetGGX::clearThinFilm() {
    filmErc.release();
    filmIrc.release();
    filmTc.release();
    filmThickness = 0;
    filmMaxThickness = 1e6f;
}

float MicrofacetGGX::iorAt(const WavelengthSet& set, int k) const {
    // A measured table wins over the dispersion formula, and without either the first entry stands
    // for all wavelengths.
    if (complexIor.hasData()) return complexIor.nValues[set.indices[k]];
    if (dispersion && abbe < 100) return iorN[set.indices[k]];
    return iorN[0];
}

float MicrofacetGGX::abbeOf(float value) { return value <= 5 ? 5.0f : std::min(value, 100.0f); }

void MicrofacetGGX::setIor(float value) {
    const float n = value > 0.1f ? std::min(value, 8.0f) : 0.1f;
    // The same condition as in iorAt: an Abbe number of 100, the top of abbeOf's range, means no
    // dispersion.
    if (!(dispersion && abbe < 100)) {
        std::fill(iorN, iorN + 256, n);
        return;
    }
    // Cauchy's B / lambda^2 + A through n at the sodium d line, B from the Abbe number.
    const double b = (double(n) - 1) / abbe * 523453.78;
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        const double lambda = (1 - t) * kGridStart + t * kGridEnd;
        // The subtracted term makes the curve pass through n at 589.3 nm. For n = 1.5 and abbe =
        // 50, b is about 5234.5, giving about 1.521 at 380 nm and 1.495 at 725 nm.
        iorN[i] = float(b / (lambda * lambda) + (n - b * 2.8795666e-6));
    }
}

float2 MicrofacetGGX::roughnessPair(float roughnessPercent, float a) {
    float r = roughnessPercent * 0.01f;
    r = r > 0.001f ? std::min(r, 1.0f) : 0.001f;  // NaN takes 0.001
    if (!(a > 0)) return {r, r};
    // One axis is multiplied by h and the other divided by it, so their product stays r squared
    // unless a clamp acts. For r = 0.3 and a = 1, h is about 0.562 and the pair about (0.169,
    // 0.533).
    const float h = std::sqrt(std::sqrt(1 - 0.9f * std::min(a, 1.0f)));
    return {clampRoughness(h * r), clampRoughness(r / h)};
}

void MicrofacetGGX::filmLookup(Spectral8& out, const Vector<float>& table, const int32_t indices[8],
                               float cosine) const {
    const uint32_t rows = filmColumns;
    if (rows == 0 || table.size < uint64_t(rows) * 256) {
        out = Spectral8::splat(0);
        return;
    }
    // Clamped so that acos is defined and row e + 1 stays inside the table.
    const float c = std::clamp(cosine, 0.0f, 1.0f);
    // Rows are spaced evenly in angle, from row 0 at normal incidence to the last at grazing. With
    // 91 rows a cosine of 0.5 is 60 degrees and lands at row 60; a cosine of 0 uses e = 89 with f
    // near 1.
    const float x = std::acos(c) * float(2 / kPi) * float(rows - 1);
    const uint32_t e = std::min(uint32_t(x), rows > 1 ? rows - 2 : 0u);
    const float f = rows > 1 ? std::min(x - float(e), 1.0f) : 0.0f;
    const float* row0 = table.data + uint64_t(e) * 256;
    const float* row1 = rows > 1 ? row0 + 256 : row0;
    for (int i = 0; i < 8; ++i) out.set(i, (1 - f) * row0[indices[i]] + f * row1[indices[i]]);
}

bool MicrofacetGGX::tabulatedReflectance(Spectral8& out, const int32_t indices[8],
                                         float cosine) const {
    // On false, out is left untouched.
    if (filmColumns == 0 || filmTc.size == 0) return false;
    filmLookup(out, filmTc, indices, cosine);
    return true;
}

}  // namespace hl::korvel
