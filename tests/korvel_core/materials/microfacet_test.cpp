/*
 * Tests the GGX microfacet functions by checking them against numerical integrals, random samples
 * and each other. Directions live in a local frame whose z axis is the surface normal, with wo
 * towards the viewer. Visible normals are drawn for wo, mirrored into wi by a helper, and fed to
 * the evaluation functions, which fill a forward and reverse density plus matching weights. The
 * double versions serve as the reference for the single-precision ones. Fixed generator seeds keep
 * the sampled cases repeatable.
 */
#include "korvel/core/materials/microfacet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace hl::korvel {
namespace {

constexpr double kPi = 3.14159265358979323846;

double3 sph(double theta, double phi) {
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}
float3 toFloat(const double3& v) { return {float(v.x), float(v.y), float(v.z)}; }
// Computes 2 (wo.m) m - wo, with both directions pointing away from the surface; m must have unit
// length. For example, wo (0.6, 0, 0.8) about m (0, 0, 1) gives (-0.6, 0, 0.8).
double3 reflect(const double3& wo, const double3& m) {
    const double c = wo.x * m.x + wo.y * m.y + wo.z * m.z;
    return {2 * c * m.x - wo.x, 2 * c * m.y - wo.y, 2 * c * m.z - wo.z};
}

// Midpoint rule over the upper hemisphere in (cos theta, phi), integrand f(direction).
template <class F>
double integrateHemisphere(F f, int n = 800) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        // Uniform steps in cos theta already cover equal solid angles, so no sine factor is
        // needed. Midpoints keep mu off 0 and 1: for n = 800 it starts at 0.000625.
        const double mu = (i + 0.5) / n;
        for (int j = 0; j < 2 * n; ++j) {
            const double phi = (j + 0.5) / (2 * n) * 2 * kPi;
            const double s = std::sqrt(1 - mu * mu);
            sum += f(double3{s * std::cos(phi), s * std::sin(phi), mu});
        }
    }
    // All cells share one solid angle, so it is applied once after the loop; f = 1 would give 2
    // pi.
    return sum * (1.0 / n) * (2 * kPi / (2 * n));
}

TEST(GgxTest, ProjectedDistributionIntegratesToOne) {
    const MicrofacetGGX ggx;
    for (const float2 r : {float2{0.5f, 0.5f}, float2{0.7f, 0.35f}, float2{0.9f, 1.0f}}) {
        const double total =
            integrateHemisphere([&](const double3& m) { return ggx.distribution(m, r) * m.z; });
        EXPECT_NEAR(total, 1.0, 2e-3) << r.x << " " << r.y;
    }
    // Normals this close to the horizon must give exactly zero, not a tiny or non-finite value. In
    // single precision 1 - 1e-14 rounds to 1, hence the plain 1 in the next check.
    EXPECT_EQ(ggx.distribution({0, std::sqrt(1 - 1e-14), 1e-7}, {0.5f, 0.5f}), 0.0);
    EXPECT_EQ(ggxDistribution({0, 1, 1e-7f}, {0.5f, 0.5f}), 0.0f);
}

TEST(GgxTest, SinglePrecisionMatchesDouble) {
    const MicrofacetGGX ggx;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (const float2 r : {float2{0.4f, 0.4f}, float2{0.3f, 0.8f}}) {
        for (int k = 0; k < 200; ++k) {
            const double3 wo = sph(std::acos(0.05 + 0.95 * u(rng)), 2 * kPi * u(rng));
            double3 m;
            ggx.sampleVisibleNormal(m, wo, r, {u(rng), u(rng)});
            const double3 wi = reflect(wo, m);
            // A tilted normal can mirror wo below or almost into the horizon; such pairs are left
            // out before any density is used as a divisor.
            if (wi.z < 1e-3) continue;
            EXPECT_NEAR(ggxDistribution(toFloat(m), r) / ggx.distribution(m, r), 1.0, 1e-4);
            EXPECT_NEAR(ggxMasking(toFloat(wi), toFloat(m), r), ggxMasking(wi, m, r), 1e-5);
            const Spectral8 F = Spectral8::splat(0.3f);
            double pdf[2];
            Spectral8 w, wr, wf;
            MicrofacetGGX::evalReflection(pdf, w, wr, F, wi, wo, m, r);
            // The single-precision version returns only the forward density, so it is compared
            // with pdf[0], as a ratio because densities vary widely in size.
            const float pf = ggxEvalReflection(wf, F, toFloat(wi), toFloat(wo), toFloat(m), r);
            ASSERT_GT(pdf[0], 0);
            EXPECT_NEAR(pf / pdf[0], 1.0, 1e-3);
            EXPECT_NEAR(wf[3], w[3], 1e-5);
            // Reciprocity: the reverse pair is the forward pair of the swapped directions.
            double swapped[2];
            Spectral8 sw, swr;
            MicrofacetGGX::evalReflection(swapped, sw, swr, F, wo, wi, m, r);
            EXPECT_NEAR(swapped[0] / pdf[1], 1.0, 1e-9);
            EXPECT_NEAR(swapped[1] / pdf[0], 1.0, 1e-9);
            EXPECT_NEAR(wr[0], sw[0], 1e-6);
        }
    }
}

// Visible normals: the histogram of sampled m over (cos theta, phi) cells matches
// D(m) G1(wo, m) max(0, wo.m) / wo.z, for a tilted viewer and for one along the normal.
TEST(GgxTest, VisibleNormalHistogramMatchesDensity) {
    const MicrofacetGGX ggx;
    const float2 r{0.6f, 0.8f};
    for (const double3 wo : {sph(1.1, 0.4), double3{0, 0, 1}}) {
        constexpr int kMu = 8, kPhi = 16, kSamples = 400000;
        std::vector<double> hist(kMu * kPhi, 0);
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> u(0, 1);
        for (int k = 0; k < kSamples; ++k) {
            double3 m;
            ggx.sampleVisibleNormal(m, wo, r, {u(rng), u(rng)});
            // m.z = 1 would give index 8, one past the last row, so it is clamped.
            const int a = std::min(kMu - 1, int(m.z * kMu));
            double phi = std::atan2(m.y, m.x);
            // atan2 returns negative angles for half the circle, while the cells run from 0 to 2
            // pi. An angle of -1 becomes 5.28 and falls in column 13.
            if (phi < 0) phi += 2 * kPi;
            const int b = std::min(kPhi - 1, int(phi / (2 * kPi) * kPhi));
            hist[a * kPhi + b] += 1.0 / kSamples;
        }
        for (int a = 0; a < kMu; ++a) {
            for (int b = 0; b < kPhi; ++b) {
                double expected = 0;
                constexpr int kSub = 24;
                for (int i = 0; i < kSub; ++i)
                    for (int j = 0; j < kSub; ++j) {
                        const double mu = (a + (i + 0.5) / kSub) / kMu;
                        const double phi = (b + (j + 0.5) / kSub) / kPhi * 2 * kPi;
                        const double3 m = sph(std::acos(mu), phi);
                        const double c = m.x * wo.x + m.y * wo.y + m.z * wo.z;
                        expected +=
                            ggx.distribution(m, r) * ggxMasking(wo, m, r) * std::max(0.0, c) / wo.z;
                    }
                // Turns the sum of 24 x 24 sub-samples into a mean times the cell's solid angle,
                // which makes it a probability comparable with the histogram share.
                expected *= (1.0 / kMu) * (2 * kPi / kPhi) / (kSub * kSub);
                // The fixed part of the tolerance covers sampling noise in nearly empty cells, the
                // relative part the full ones: an expected 0.02 allows 0.005.
                EXPECT_NEAR(hist[a * kPhi + b], expected, 0.004 + 0.05 * expected)
                    << "cell " << a << "," << b << " wo.z " << wo.z;
            }
        }
    }
}

TEST(GgxTest, ReflectionPdfIntegratesToTheAcceptedFraction) {
    // pdf(wi) integrated over the upper hemisphere equals the share of visible normals whose
    // mirrored direction stays above the surface.
    const MicrofacetGGX ggx;
    const float2 r{0.8f, 0.8f};
    const double3 wo = sph(1.2, 0.0);
    const Spectral8 one = Spectral8::splat(1);
    const double integral = integrateHemisphere([&](const double3& wi) {
        // The normalised sum of wi and wo is the one microfacet normal that mirrors wo into wi.
        // Both z components are positive here, so the length cannot be zero.
        double3 h{wi.x + wo.x, wi.y + wo.y, wi.z + wo.z};
        const double len = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
        h = {h.x / len, h.y / len, h.z / len};
        double pdf[2];
        Spectral8 w, wr;
        MicrofacetGGX::evalReflection(pdf, w, wr, one, wi, wo, h, r);
        return pdf[0];
    });
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, 1);
    int accepted = 0;
    constexpr int kSamples = 200000;
    for (int k = 0; k < kSamples; ++k) {
        double3 m;
        ggx.sampleVisibleNormal(m, wo, r, {u(rng), u(rng)});
        accepted += reflect(wo, m).z > 0;
    }
    // Shows that the grazing view really loses samples below the horizon; otherwise a density
    // integrating to 1 would pass the next check as well.
    EXPECT_LT(double(accepted) / kSamples, 0.99);
    EXPECT_NEAR(integral, double(accepted) / kSamples, 0.01);
}

TEST(GgxTest, RefractionMaskingFadesNearIndexMatching) {
    EXPECT_EQ(refractionMaskingFade(1.02f, 1), 1.0f);
    EXPECT_EQ(refractionMaskingFade(1, 1.02f), 1.0f);
    EXPECT_EQ(refractionMaskingFade(1.3f, 1.3f), 0.0f);
    // The fade depends on how far apart the indices are: half at a difference of 0.005, almost
    // full just below 0.01.
    EXPECT_NEAR(refractionMaskingFade(1.005f, 1), 0.5f, 1e-4f);
    EXPECT_NEAR(refractionMaskingFade(1.00999f, 1), 1.0f, 2e-3f);

    const float2 r{0.5f, 0.5f};
    const double3 wo = sph(1.3, 0.2), wi = sph(kPi - 1.35, 0.2 + kPi);
    const double3 m{0, 0, 1};
    const Spectral8 F = Spectral8::splat(0.25f);
    double pdf[2];
    Spectral8 w, wr;
    // With equal indices the masking drops out entirely, leaving 1 - F = 0.75 in both directions.
    MicrofacetGGX::evalTransmission(pdf, w, wr, F, wi, wo, m, r, 1.2f, 1.2f);
    ASSERT_GT(pdf[0], 0);
    ASSERT_GT(pdf[1], 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(w[i], 0.75f);
        EXPECT_FLOAT_EQ(wr[i], 0.75f);
    }
    MicrofacetGGX::evalTransmission(pdf, w, wr, F, wi, wo, m, r, 1.0f, 1.5f);
    // With indices 1 and 1.5 the masking of wi applies in full again on top of 1 - F.
    EXPECT_NEAR(w[0], 0.75 * ggxMasking(wi, m, r), 1e-6);
    Spectral8 wf;
    // This version takes the transmitted share 0.75 directly, where the double version takes the
    // reflectance 0.25 and subtracts it from 1.
    const float pf = ggxEvalTransmission(wf, Spectral8::splat(0.75f), toFloat(wi), toFloat(wo),
                                         toFloat(m), r, 1.0f, 1.5f);
    EXPECT_NEAR(pf / pdf[0], 1.0, 1e-4);
    EXPECT_NEAR(wf[0], w[0], 1e-6);
    // A direction on the viewer's side of the microfacet does not refract.
    MicrofacetGGX::evalTransmission(pdf, w, wr, F, {0.995, 0, -0.0999}, {0.6, 0, 0.8},
                                    {0.8, 0, 0.6}, r, 1.0f, 1.5f);
    // Both dot products with m are positive, 0.96 for wo and about 0.74 for wi, although wi.z is
    // negative. The side is therefore judged against the microfacet, not the surface.
    EXPECT_EQ(pdf[0], 0.0);
}

}  // namespace
}  // namespace hl::korvel
