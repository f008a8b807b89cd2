/*
 * Draws visible GGX normals by rejection in double or single precision, and shapes the two scalars
 * used around that sampling: the chance of choosing reflection and a raised roughness. The four
 * samplers differ only in their precision and in where uniform pairs come from. Each hands retry a
 * callback that yields pair i, and retry alone decides acceptance.
 */
#include "korvel/core/materials/half_vector_sampling.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {

namespace {

constexpr int kAttempts = 8;

// Up to eight visible normals; one is accepted when it lies above the surface, faces wo and
// mirrors wo above the surface. `next(i)` gives pair i.
template <class T, class V, class Next>
T retry(V& m, uint32_t& tries, const V& wo, const float2& r, Next next) {
    for (int i = 0; i < kAttempts; ++i) {
        const auto u = next(i);
        if constexpr (sizeof(T) == sizeof(double)) {
            ggxSampleVisibleNormal(m, wo, r, u);
        } else {
            ggxSampleVisibleNormal(m, wo, r, u.x, u.y);
        }
        const T c = m.x * wo.x + m.y * wo.y + m.z * wo.z;
        // The third term is the height of the mirrored direction 2c m - wo. For wo = (0.8, 0, 0.6)
        // and m = (0.96, 0, 0.28), c is 0.936 and the height 0.524 - 0.6 = -0.076, so m is
        // rejected although it faces wo.
        if (m.z >= T(1e-6) && c >= T(1e-6) && 2 * c * m.z - wo.z >= T(1e-6)) {
            tries = uint32_t(i + 1);
            return c;
        }
    }
    return 0;
}

}  // namespace

double sampleHalfVector(double3& m, uint32_t& tries, const double3& wo, const float2& r,
                        const double2 pairs[8]) {
    return retry<double>(m, tries, wo, r, [&](int i) { return pairs[i]; });
}

double sampleHalfVectorFromSampler(double3& m, uint32_t& tries, const double3& wo, const float2& r,
                                   const double2& first, RandomManager& sampler) {
    return retry<double>(m, tries, wo, r, [&](int i) {
        double2 u = first;
        // The sampler advances only on a retry, so an accepted first pair consumes nothing from
        // it.
        if (i > 0) sampler.sample2D(u);
        return u;
    });
}

float sampleHalfVectorFloat(float3& m, uint32_t& tries, const float3& wo, const float2& r,
                            const float2 pairs[8]) {
    return retry<float>(m, tries, wo, r, [&](int i) { return pairs[i]; });
}

float sampleHalfVectorFloatFromSampler(float3& m, uint32_t& tries, const float3& wo,
                                       const float2& r, const float2& first,
                                       RandomManager& sampler) {
    return retry<float>(m, tries, wo, r, [&](int i) {
        float2 u = first;
        if (i > 0) sampler.sample2Df(u);
        return u;
    });
}

float reflectChoiceProbability(float p) {
    if (!(p >= 1e-6f)) return 0;  // also NaN
    if (p > 0.999999f) return 1;
    if (p >= 0.125f && p <= 0.875f) return p;
    // Flat at 0.875 until p reaches 0.99875, then steep: 0.999 gives 0.9, and from 0.9996875 on
    // the cap 0.96875 holds.
    if (p > 0.875f) return std::clamp(1 - 100 * (1 - p), 0.875f, 0.96875f);
    // The mirror case: 0.0005 gives 0.05, and 0.00125 or more gives 0.125.
    return std::max(0.03125f, std::min(100 * p, 0.125f));
}

float regularizeRoughness(float r, float a) {
    if (a <= 0.1f) return std::max(r, a);
    if (a <= 0.5f) {
        r = std::max(r, 0.1f);
        // The blend weight grows from 0.04 to 1 over this range: r = 0.2 with a = 0.3 has e = 0.36
        // and gives 0.236. An r at or above a is kept.
        const float e = (2 * a) * (2 * a);
        return r < a ? (1 - e) * r + a * e : r;
    }
    // Here e runs from 0 to 1, so the result joins the branch above at a = 0.5 and reaches 1 at a
    // = 1. With a = 0.75, e is 0.25 and r = 0.8 becomes 0.85.
    const float e = (2 * a - 1) * (2 * a - 1);
    if (a <= r) {
        r = (1 - e) * r + e;
        return r > 0.99f ? 1.0f : r;
    }
    return r >= 0.5f ? (1 - e) * a + e : a;
}

}  // namespace hl::korvel
