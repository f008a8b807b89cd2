/*
 * Checks the Oren-Nayar reflection lobe and the subsurface lobe with its diffuse transmission,
 * using lobes filled directly and no material nodes. Directions are in a local frame with the
 * normal along +z, so the sign of z tells reflection from transmission. The sampling tests draw
 * directions from a fixed seed and pass them back to the evaluate functions, which must return the
 * same densities; a sampler and its evaluator therefore have to change together. The medium test
 * follows prepareLobe as it writes coefficients into the lobe and points the shading point at
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvel/core/materials/bsdf_oren_nayar.h"
#include "korvel/core/materials/bssdf_rw.h"

namespace hl::korvel {
namespace {

constexpr double kPi = 3.14159265358979323846;

float3 dir(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

WavelengthSet greySet() {
    WavelengthSet set{};
    set.wavelengths = Spectral8::splat(550);
    // The three weights sum to 1, so a colour of (1, 1, 1) becomes a flat spectrum of 1 and the
    // expected coefficients can be worked out by hand.
    set.red = set.green = set.blue = Spectral8::splat(1.0f / 3);
    set.white = Spectral8::splat(1);
    return set;
}

OrenNayarLobe lobeOf(float albedo, float sigma2) {
    OrenNayarLobe lobe;
    lobe.albedo = Spectral8::splat(albedo);
    lobe.sigma2 = sigma2;
    return lobe;
}

TEST(OrenNayarTest, ZeroRoughnessIsLambert) {
    EXPECT_EQ(BsdfOrenNayar::roughnessTermOf(0), 0.0);
    EXPECT_DOUBLE_EQ(BsdfOrenNayar::roughnessTermOf(50), 0.5);
    // The term is not proportional to its input: 50 gives 0.5, but 250 gives 4 and not 2.5.
    EXPECT_DOUBLE_EQ(BsdfOrenNayar::roughnessTermOf(250), 4.0);
    const OrenNayarLobe lobe = lobeOf(0.7f, 0);
    for (const float3 wi : {dir(0.3f, 0.1f, 0.9f), dir(-0.9f, 0.2f, 0.1f)}) {
        Contribution c;
        orenNayarEvaluate(c, wi, dir(0.5f, 0.5f, 0.4f), lobe);
        EXPECT_FLOAT_EQ(c.pdf, wi.z / float(kPi));
        EXPECT_FLOAT_EQ(c.weight[4], 0.7f);
    }
}

TEST(OrenNayarTest, AzimuthTermAndGrazingRefusals) {
    const float s = 0.5f;
    const float a = 1 - 0.5f * s / (s + 0.33f), b = 0.45f * s / (s + 0.09f);
    const float3 wi{0.6f, 0, 0.8f};
    // The directions lie on opposite sides of the normal, so the azimuth cosine is -1. It is cut
    // to 0, which leaves only a = 0.6988.
    EXPECT_NEAR(orenNayarFactor(wi, {-0.6f, 0, 0.8f}, s), a, 1e-6f);
    const float theta = std::acos(0.8f);
    // Equal azimuths give the full second term: sin * tan = 0.6 * 0.75 = 0.45, so the factor is
    // 0.6988 + 0.3814 * 0.45 = 0.8704.
    EXPECT_NEAR(orenNayarFactor(wi, wi, s), a + b * std::sin(theta) * std::tan(theta), 1e-5f);
    // Along the normal the azimuth is undefined; the second term must drop out without dividing by
    // a zero length.
    EXPECT_NEAR(orenNayarFactor({0, 0, 1}, wi, s), a, 1e-6f);  // along the normal
    Contribution c;
    // The preset 5 shows that a refused evaluation writes a density of 0 and does not merely
    // return early.
    c.pdf = 5;
    orenNayarEvaluate(c, {1, 0, 1e-7f}, wi, lobeOf(1, s));
    EXPECT_EQ(c.pdf, 0.0f);
    ScatterSample sample;
    EXPECT_FALSE(orenNayarSample(sample, 1.0f, 0.3f, wi, lobeOf(1, s)));
    BidirSample bidir;
    EXPECT_FALSE(orenNayarSampleBidir(bidir, 1.0, 0.3, {0.6, 0, 0.8}, lobeOf(1, s)));
}

// For every lobe: f |cos| = pdf weight, and a sampled direction evaluates to the sampled pdf and
// weight; the Oren-Nayar albedo integrates to at most the colour.
TEST(OrenNayarTest, SamplesAgreeWithEvaluation) {
    const OrenNayarLobe lobe = lobeOf(0.8f, 0.6f);
    const float3 wo = dir(0.4f, -0.3f, 0.7f);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0, 1);
    double albedo = 0;
    constexpr int kSamples = 20000;
    for (int k = 0; k < kSamples; ++k) {
        ScatterSample s;
        // A refused sample counts as zero, because the sum is later divided by kSamples and not by
        // the number accepted.
        if (!orenNayarSample(s, u(rng), u(rng), wo, lobe)) continue;
        Contribution c;
        orenNayarEvaluate(c, s.direction, wo, lobe);
        ASSERT_NEAR(c.pdf, s.pdf, 1e-5f);
        ASSERT_NEAR(c.weight[2], s.weight[2], 1e-5f);
        EXPECT_EQ(s.enteredEta, nullptr);
        EXPECT_EQ(s.wavelengthIndex, 255);
        BidirContribution bc;
        const double3 wi{s.direction.x, s.direction.y, s.direction.z};
        orenNayarEvaluateBidir(bc, wi, {wo.x, wo.y, wo.z}, lobe);
        ASSERT_NEAR(bc.pdfForward, s.pdf, 1e-5);
        // The reverse density is that of choosing wo, so it depends on the cosine of wo alone.
        ASSERT_NEAR(bc.pdfReverse, wo.z / kPi, 1e-6);
        albedo += s.weight[0];
    }
    albedo /= kSamples;
    // The sampled estimate of the directional albedo matches a quadrature of f cos.
    double quadrature = 0;
    constexpr int kN = 400;
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < 2 * kN; ++j) {
            // Midpoint rule over the hemisphere in mu = cos(theta) and phi. The solid angle is dmu
            // dphi, so no sine factor appears; the steps are 1 / kN and 2 pi / (2 kN) = pi / kN.
            const double mu = (i + 0.5) / kN, phi = (j + 0.5) / (2 * kN) * 2 * kPi;
            const double s = std::sqrt(1 - mu * mu);
            const float3 wi{float(s * std::cos(phi)), float(s * std::sin(phi)), float(mu)};
            quadrature += 0.8 * orenNayarFactor(wi, wo, lobe.sigma2) * mu / kPi;
        }
    quadrature *= (1.0 / kN) * (kPi / kN);
    EXPECT_NEAR(albedo, quadrature, 0.01);
    EXPECT_LT(albedo, 0.8);
}

TEST(BssdfRWTest, AnswersAndAlbedoInversion) {
    const BssdfRW rw;
    const BsdfOrenNayar on;
    EXPECT_FALSE(rw.reflects());
    EXPECT_TRUE(rw.transmits());
    EXPECT_TRUE(on.reflects());
    EXPECT_FALSE(on.transmits());
    EXPECT_EQ(BssdfRW::singleScatteringAlbedo(0), 0.0f);
    // Even a white colour gives an albedo below 1, so the medium keeps a little absorption.
    EXPECT_NEAR(BssdfRW::singleScatteringAlbedo(1), 0.998886f, 1e-6f);
}

TEST(BssdfRWTest, PreparesTheInteriorMedium) {
    const WavelengthSet set = greySet();
    ShadingPointSlot<1024> slot;
    ShadingPoint& sp = slot.point;
    sp.wavelengths = &set;
    BssdfRW rw;
    rw.color[0] = rw.color[1] = rw.color[2] = 1;
    rw.radius[0] = rw.radius[1] = rw.radius[2] = 0.5f;
    rw.scale = 2;
    rw.anisotropy = 0.3f;
    const Spectral8 eta = Spectral8::splat(1.4f);
    RwLobe lobe;
    ASSERT_TRUE(rw.prepareLobe(&lobe, &sp, &eta, nullptr, 0, true));
    EXPECT_EQ(lobe.etaTo, &lobe.etaCopy);
    EXPECT_EQ(lobe.etaCopy[3], 1.4f);
    // The shading point holds pointers into the lobe, so the lobe must outlive its use and stay
    // where it is.
    EXPECT_EQ(sp.interiorA, &lobe.sigmaT);
    EXPECT_EQ(sp.interiorB, &lobe.sigmaS);
    EXPECT_EQ(sp.interiorKind, 1);
    EXPECT_EQ(sp.interiorParam, 0.3f);
    EXPECT_NE(sp.flags & ShadingPoint::kVolumeBoundary, 0u);
    // Radius 0.5 times scale 2 cm is a mean free path of 0.01 m, hence 100 per metre.
    EXPECT_NEAR(lobe.sigmaT[0], 1 / (0.5f * 0.02f), 1e-3f);
    EXPECT_NEAR(lobe.sigmaS[0], lobe.sigmaT[0] * 0.998886f, 1e-2f);

    rw.scale = 0;
    rw.prepareLobe(&lobe, &sp, &eta, nullptr, 0, true);
    // A scale of 0 would divide by zero; the path length is held at 1e-6 m instead.
    EXPECT_NEAR(lobe.sigmaT[5], 1e6f, 1);

    // With a far-side index given the lobe leaves the interior coefficients to others.
    const Spectral8 other = Spectral8::splat(1.2f);
    const Spectral8 marker = Spectral8::splat(9);
    sp.interiorB = &marker;
    // Reset to 0 so that the 1 checked below must come from this call.
    sp.interiorKind = 0;
    rw.prepareLobe(&lobe, &sp, &eta, &other, 0, true);
    EXPECT_EQ(lobe.etaTo, &other);
    EXPECT_EQ(sp.interiorA, nullptr);
    EXPECT_EQ(sp.interiorB, &marker);
    EXPECT_EQ(sp.interiorKind, 1);
}

TEST(BssdfRWTest, DiffuseTransmissionSamplesAgreeWithEvaluation) {
    RwLobe lobe;
    const Spectral8 eta = Spectral8::splat(1.3f);
    lobe.etaTo = &eta;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    for (int k = 0; k < 1000; ++k) {
        ScatterSample s;
        if (!diffuseTransmissionSample(s, lobe, u(rng), u(rng))) continue;
        ASSERT_LT(s.direction.z, 0);
        Contribution c;
        diffuseTransmissionEvaluate(c, s.direction);
        ASSERT_NEAR(c.pdf, s.pdf, 1e-6f);
        EXPECT_EQ(s.enteredEta, &eta);
        // The surface adds no tint; the colour acts through the scattering coefficient of the
        // medium.
        EXPECT_EQ(c.weight[6], 1.0f);
    }
    ScatterSample s;
    EXPECT_FALSE(diffuseTransmissionSample(s, lobe, 1.0f, 0.5f));
    BidirSample b;
    EXPECT_FALSE(diffuseTransmissionSampleBidir(b, lobe, 1.0, 0.5, false));
    // The same numbers are accepted in the next line, so the last flag alone causes this refusal.
    EXPECT_FALSE(diffuseTransmissionSampleBidir(b, lobe, 0.5, 0.5, true));
    EXPECT_TRUE(diffuseTransmissionSampleBidir(b, lobe, 0.5, 0.5, false));
    BidirContribution bc;
    // Both directions lie above the surface, which is no transmission; turning the first one below
    // makes it valid.
    EXPECT_FALSE(diffuseTransmissionEvaluateBidir(bc, {0, 0.6, 0.8}, {0, 0, 1}));
    EXPECT_TRUE(diffuseTransmissionEvaluateBidir(bc, {0, 0.6, -0.8}, {0, 0, 1}));
    EXPECT_NEAR(bc.pdfForward, 0.8 / kPi, 1e-7);
}

}  // namespace
}  // namespace hl::korvel
