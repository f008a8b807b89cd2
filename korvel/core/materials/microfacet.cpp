/*
 * Computes GGX reflection and refraction densities with their weights, and draws visible normals,
 * in double and single precision. Shared templates hold the masking and sampling formulas, while
 * the distribution is written once per precision. A normal is drawn from wo first; once wi is
 * known, the evaluation functions give pdf and weight for that pair. The distribution cancels out
 * of the weights, which keep only the Fresnel and masking factors.
 */
#include "korvel/core/materials/microfacet.h"

#include <cmath>

namespace hl::korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinNormal = 1.1754943508222875e-38;

template <class V>
auto dot3(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <class V>
V normalized(const V& v) {
    const auto inv = 1 / std::sqrt(dot3(v, v));
    return {v.x * inv, v.y * inv, v.z * inv};
}

// G1 for both precisions; T is the arithmetic type.
template <class T, class V>
T masking(const V& v, const V& m, const float2& r) {
    // v must lie on the same side of the microfacet as of the surface, else it is fully masked. A
    // refracted direction below the surface passes because both factors are negative. The test
    // also keeps vz = 0 out of the division.
    if (T(dot3(v, m)) * T(v.z) < T(kMinNormal)) return 0;
    const T ax = T(r.x) * T(r.x), ay = T(r.y) * T(r.y);
    const T vx = T(v.x), vy = T(v.y), vz = T(v.z);
    // For widths of 0.25 and v at 45 degrees, lambda is (sqrt(1.0625) - 1) / 2 = 0.0154 and G1 is
    // 0.985; along the normal G1 is 1.
    const T lambda = (std::sqrt(1 + (vx * vx * ax * ax + vy * vy * ay * ay) / (vz * vz)) - 1) / 2;
    return 1 / (1 + lambda);
}

// Visible normal in the stretched frame, both precisions.
template <class T, class V>
V visibleNormal(const V& wo, const float2& r, T u1, T u2) {
    const T ax = T(r.x) * T(r.x), ay = T(r.y) * T(r.y);
    const V v = normalized(V{ax * T(wo.x), ay * T(wo.y), T(wo.z)});
    // Near the pole v.x and v.y vanish and their perpendicular could not be normalised, so a fixed
    // tangent is used.
    const V t1 = v.z >= T(0.9999) ? V{1, 0, 0} : normalized(V{v.y, -v.x, 0});
    const V t2{t1.y * v.z, -t1.x * v.z, t1.x * v.y - t1.y * v.x};
    const T a = 1 / (1 + v.z);
    const T rad = std::sqrt(u1);
    T p1, p2, p3;
    // The share a of u2 goes to the full half disc, the rest to the half squashed by v.z. With v.z
    // = 0.5, a is 2/3, and u2 = 5/6 gives phi = 1.5 pi.
    if (u2 >= a) {
        const T phi = T(kPi) * (1 + (u2 - a) / (1 - a));
        p1 = rad * std::cos(phi);
        p2 = rad * std::sin(phi) * v.z;
        p3 = std::sqrt(std::max(T(0), 1 - p1 * p1 - p2 * p2));
    } else {
        const T phi = T(kPi) * u2 / a;
        p1 = rad * std::cos(phi);
        p2 = rad * std::sin(phi);
        p3 = std::sqrt(1 - u1);
    }
    const V n{p1 * t1.x + p2 * t2.x + p3 * v.x, p1 * t1.y + p2 * t2.y + p3 * v.y,
              p1 * t1.z + p2 * t2.z + p3 * v.z};
    // Scaling by the widths again takes the normal out of the stretched frame, and the clamp keeps
    // it from pointing below the surface.
    return normalized(V{ax * n.x, ay * n.y, std::max(T(0), n.z)});
}

double distributionD(const double3& m, const float2& r) {
    if (m.z < 1e-6) return 0;
    const double ax = double(r.x) * r.x, ay = double(r.y) * r.y;
    const double s = (m.x / ax) * (m.x / ax) + (m.y / ay) * (m.y / ay) + m.z * m.z;
    return 1 / (kPi * ax * ay * s * s);
}

}  // namespace

MicrofacetGGX::MicrofacetGGX() {
    for (int i = 0; i < 256; ++i) {
        iorN[i] = -3.4028235e38f;
        iorK[i] = 0;
    }
}

double MicrofacetGGX::distribution(const double3& m, const float2& r) const {
    return distributionD(m, r);
}

double MicrofacetGGX::maskingShadowing(const double3& wi, const double3& wo, const double3& m,
                                       const float2& r) const {
    return ggxMasking(wi, m, r) * ggxMasking(wo, m, r);
}

double MicrofacetGGX::sampleVisibleNormal(double3& m, const double3& wo, const float2& r,
                                          const double2& u) const {
    ggxSampleVisibleNormal(m, wo, r, u);
    return 1;
}

void ggxSampleVisibleNormal(double3& m, const double3& wo, const float2& r, const double2& u) {
    m = visibleNormal<double>(wo, r, u.x, u.y);
}

double ggxMasking(const double3& v, const double3& m, const float2& r) {
    return masking<double>(v, m, r);
}

float ggxMasking(const float3& v, const float3& m, const float2& r) {
    return masking<float>(v, m, r);
}

float ggxDistribution(const float3& m, const float2& r) {
    if (m.z < 1e-6f) return 0;
    const float ax = r.x * r.x, ay = r.y * r.y;
    if (r.x == r.y) {
        const float s = (m.x * m.x + m.y * m.y) / (ax * ax) + m.z * m.z;
        return float(1 / kPi) / (s * s * ax * ax);
    }
    const float s = (m.x / ax) * (m.x / ax) + (m.y / ay) * (m.y / ay) + m.z * m.z;
    return float(1 / kPi) / (ax * ay * s * s);
}

void ggxSampleVisibleNormal(float3& m, const float3& wo, const float2& r, float u1, float u2) {
    m = visibleNormal<float>(wo, r, u1, u2);
}

void MicrofacetGGX::evalReflection(double pdf[2], Spectral8& weight, Spectral8& weightReverse,
                                   const Spectral8& F, const double3& wi, const double3& wo,
                                   const double3& m, const float2& r) {
    const double gNew = ggxMasking(wi, m, r), gGiven = ggxMasking(wo, m, r);
    if (gNew * gGiven == 0) {
        // The weights are left unwritten here, so a caller has to test the pdfs before using them.
        pdf[0] = pdf[1] = 0;
        return;
    }
    const double d = distributionD(m, r);
    // This is the density of visible normals times the reflection Jacobian 1 / (4 dot(wo, m)),
    // whose dot product cancels. With all directions along the normal and roughness 0.5, d is 5.09
    // and the pdf 1.27.
    pdf[0] = d * gGiven / (4 * wo.z);
    pdf[1] = d * gNew / (4 * wi.z);
    weight = F * float(gNew);
    weightReverse = F * float(gGiven);
}

void MicrofacetGGX::evalTransmission(double pdf[2], Spectral8& weight, Spectral8& weightReverse,
                                     const Spectral8& F, const double3& wi, const double3& wo,
                                     const double3& m, const float2& r, float etaGiven,
                                     float etaNew) {
    pdf[0] = pdf[1] = 0;
    const double ci = dot3(m, wi), co = dot3(m, wo);
    // Refraction needs wi behind the microfacet; the negated comparison also rejects NaN.
    if (!(ci < -1e-6)) return;
    const double gNew = ggxMasking(wi, m, r), gGiven = ggxMasking(wo, m, r);
    if (gNew * gGiven == 0) return;
    const double d = distributionD(m, r);
    const double en = etaNew, eg = etaGiven;
    const double denom = (en * ci + eg * co) * (en * ci + eg * co);
    // ci and wi.z are negative here, hence the minus in the first pdf and none in the second.
    // Going straight from index 1 into 1.5, the Jacobian factors are 2.25 / 0.25 = 9 forward and 1
    // / 0.25 = 4 in reverse.
    pdf[0] = -d * gGiven * co / wo.z * en * en * ci / denom;
    pdf[1] = d * gNew * ci / wi.z * eg * eg * co / denom;
    const float b = refractionMaskingFade(etaGiven, etaNew);
    const Spectral8 t = Spectral8::splat(1) - F;
    // An index ratio of 1.005 gives b = 0.5, so a masking of 0.8 counts as 0.9.
    weight = t * float(b * gNew + 1 - b);
    weightReverse = t * float(b * gGiven + 1 - b);
}

float ggxEvalReflection(Spectral8& weight, const Spectral8& F, const float3& wi, const float3& wo,
                        const float3& m, const float2& r) {
    const float gNew = ggxMasking(wi, m, r), gGiven = ggxMasking(wo, m, r);
    if (gNew * gGiven < 1e-6f) return 0;
    weight = F * gNew;
    return ggxDistribution(m, r) * gGiven / (4 * wo.z);
}

float ggxEvalTransmission(Spectral8& weight, const Spectral8& T, const float3& wi, const float3& wo,
                          const float3& m, const float2& r, float etaGiven, float etaNew) {
    const float ci = dot3(m, wi), co = dot3(m, wo);
    if (ci >= -1e-6f) return 0;
    const float gNew = ggxMasking(wi, m, r), gGiven = ggxMasking(wo, m, r);
    if (gNew * gGiven < float(kMinNormal)) return 0;
    const float b = refractionMaskingFade(etaGiven, etaNew);
    // T is already the transmittance, unlike the F that the double form subtracts from 1.
    weight = T * (b * gNew + 1 - b);
    const float denom = etaNew * ci + etaGiven * co;
    return ggxDistribution(m, r) * gGiven * co / wo.z * etaNew * etaNew * std::fabs(ci) /
           (denom * denom);
}

}  // namespace hl::korvel
