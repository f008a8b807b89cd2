#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/vantor/cpu/path_state.h"

// How a path goes on after its vertex is lit: the pieces of the continuation stage that the
// primary stage shares (free flight) and that tests check on their own.
namespace hl::korvel {
class Material;
}

namespace hl::korvel::vantor::cpu {

/// Samples the free flight of the path's next segment inside `medium` from the uniform numbers
/// a and b: a wavelength picked in proportion to throughput x the medium's single-scattering
/// albedo (`selectionWeights` keeps the normalised weights), then the distance -ln(1 - b) / sigma_t
/// of that wavelength, which becomes `freeFlight` and the ray's far distance. A wavelength
/// whose extinction vanishes leaves the ray as it is.
void sampleFreeFlight(PathState& path, const MediumEntry& medium, float a, float b);

/// The sum of eight spectral values weighted by the set's colour-matching rows.
inline float3 spectralToXyz(const WavelengthSet& set, const Spectral8& value) {
    // X, Y and Z side by side in one register, summed over the wavelengths in order: each lane
    // rounds exactly as the three separate running sums would.
    const Spectral8 xs = value * set.xBar, ys = value * set.yBar, zs = value * set.zBar;
    __m128 sum = _mm_setzero_ps();
    for (int h = 0; h < 2; ++h) {
        __m128 x = __m128(xs.half(h));
        __m128 y = __m128(ys.half(h));
        __m128 z = __m128(zs.half(h));
        __m128 w = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(x, y, z, w);  // now one wavelength per register
        sum = _mm_add_ps(sum, x);
        sum = _mm_add_ps(sum, y);
        sum = _mm_add_ps(sum, z);
        sum = _mm_add_ps(sum, w);
    }
    alignas(16) float out[4];
    _mm_store_ps(out, sum);
    return {out[0], out[1], out[2]};
}

/// The largest of the eight values.
inline float maxOf(const Spectral8& s) {
    __m128 m = _mm_max_ps(__m128(s.half(1)), __m128(s.half(0)));
    m = _mm_max_ps(_mm_movehl_ps(m, m), m);
    m = _mm_max_ss(_mm_shuffle_ps(m, m, 1), m);
    return _mm_cvtss_f32(m);
}

/// The sum of the eight values, in wavelength order.
inline float sumOf(const Spectral8& s) {
    float t = 0;
    for (int i = 0; i < 8; ++i) t += s[i];
    return t;
}

/// Whether the eight weights sum, in order, below 1e-6. With none negative or NaN and one at
/// 1e-6 or more the running sum cannot end below it (no step makes it smaller), so only the
/// other cases add them up.
inline bool weightsVanish(const Spectral8& w) {
    if (atLeastMask(w, 0.0f) == 0xFF && atLeastMask(w, 1e-6f) != 0) return false;
    return sumOf(w) < 1e-6f;
}

/// The probability that a path of these weights and glossiness survives Russian roulette at
/// vertex number `vertexCount` (as `Solver::survivalProbability`).
inline float survivalOf(const Spectral8& weights, float pathGlossiness, float boost,
                        uint32_t vertexCount) {
    if (vertexCount <= 3) return 1.0f;
    float m = maxOf(weights);
    if (m >= 1.0f) return 1.0f;
    if (m < 1e-9f) return 0.0f;
    if (pathGlossiness < 0) return 1.0f;
    float cap;
    if (pathGlossiness > 0.73f) {
        const float t = std::clamp((pathGlossiness - 0.73f) * 5.0000005f, 0.0f, 1.0f);
        m = (1.0f - t) * m + t;
        cap = 1.0f;
    } else {
        cap = vertexCount < 8 ? 0.99f : 0.95f;
    }
    return std::min(std::max(m, 0.49f) * boost, cap);
}

/// The material's albedo at the record's hit as linear sRGB for the denoiser; white without a
/// material or an albedo.
float3 featureAlbedo(const Material* material, const ShadingRecord& record);

/// Deposits a share of the path's remaining feature weight at a vertex of glossiness g: most
/// of it passes on past mirror-like vertices (g > 0.4), all of it stays at rougher ones.
inline void depositFeatures(PathState& path, float g, const float3& albedo, const float3& normal) {
    const float f = path.featureWeight;
    const float a = g > 0.4f ? (1.0f - g) / 0.6f * f : f;
    path.albedo = path.albedo + albedo * a;
    path.normal = path.normal + normal * a;
    path.featureWeight = g > 0.4f ? f - a : 0.0f;
}

}  // namespace hl::korvel::vantor::cpu
