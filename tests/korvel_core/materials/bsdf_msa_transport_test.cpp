// Double-precision transport across one rough interface: the lobes through a known normal, the
// connections between two directions and the completion of sampled normals.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {
namespace {

double3 unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

double3 flipped(const double3& v) { return {v.x, v.y, -v.z}; }

double3 directionOf(const LobeSample& s) {
    return {s.direction[0], s.direction[1], s.direction[2]};
}

class BsdfMsaTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_loaded = loadInternalBsdfData(); }

    BsdfMsaTransportTest() {
        set.wavelengths = Spectral8::splat(550);
        set.red = set.green = set.blue = Spectral8::splat(1.0f / 3);
        set.white = Spectral8::splat(1);
        for (int k = 0; k < 8; ++k) set.indices[k] = 20 * k;
        slot.point.wavelengths = &set;
    }
    void SetUp() override { ASSERT_TRUE(s_loaded); }

    void glass(float2 rough, float ior, float rotation = 0) {
        msa.microfacet.transmissive = 1;
        msa.microfacet.roughness = rough;
        msa.microfacet.rotation = rotation;
        msa.microfacet.setIor(ior);
        msa.multiScattering = 1;
    }
    MsaLobe lobeBetween(const Spectral8* from, const Spectral8* to) {
        MsaLobe lobe;
        msa.prepareLobe(&lobe, &slot.point, from, to, 0, false);
        return lobe;
    }

    static inline bool s_loaded = false;
    BsdfMSA msa;
    WavelengthSet set{};
    ShadingPointSlot<1024> slot;
    StandardRandomManager rng{0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL};
    const Spectral8 air = Spectral8::splat(1);
};

TEST_F(BsdfMsaTransportTest, EqualIndicesPassStraightThrough) {
    glass({0.4f, 0.4f}, 1.5f);
    const Spectral8 water = Spectral8::splat(1.33f);
    const MsaLobe lobe = lobeBetween(&water, &water);
    const double3 given = unit(0.3, -0.2, 1), h = unit(0.1, 0.05, 1);
    const Spectral8 F = Spectral8::splat(0.1f);

    LobeSample s;
    ASSERT_TRUE(BsdfMSA::refractionLobe(s, F, 1.33f, 1.33f, unit(-0.2, 0.1, -1), given, h,
                                        lobe.roughness, true));
    EXPECT_EQ(s.pdfForward, 1);
    EXPECT_EQ(s.pdfReverse, 1);
    EXPECT_EQ(s.weightForward[2], 1);
    EXPECT_EQ(s.weightReverse[5], 1);

    ASSERT_TRUE(msa.refractThrough(s, F, given, h, lobe, true));
    EXPECT_EQ(s.smoothness, -1);
    EXPECT_EQ(s.enteredEta, lobe.etaTo);
    EXPECT_EQ(s.direction[0], -given.x);
    EXPECT_EQ(s.direction[2], -given.z);
    EXPECT_FLOAT_EQ(s.weightForward[0], 0.9f);

    ASSERT_TRUE(msa.sampleLobe(s, F, given, h, lobe, 0.9, true, false, 0.25f));
    EXPECT_EQ(s.smoothness, -1);
    EXPECT_DOUBLE_EQ(s.pdfForward, 0.75);
    EXPECT_FLOAT_EQ(s.weightForward[4], 0.9f / 0.75f);
    EXPECT_EQ(s.direction[1], -given.y);

    Spectral8 scratch;
    EXPECT_FALSE(msa.connectTransmission(s, scratch, unit(-0.2, 0.1, -1), given, lobe, true));
}

TEST_F(BsdfMsaTransportTest, BeyondTheCriticalAngleNothingIsTransmitted) {
    glass({0.3f, 0.3f}, 1.5f);
    const Spectral8 inside = Spectral8::splat(1.5f);
    const MsaLobe lobe = lobeBetween(&inside, &air);  // the path leaves the glass
    const double3 h{0, 0, 1};
    const double3 grazing = unit(0.95, 0, 0.3);  // sin 0.95 > 1 / 1.5
    Spectral8 F;
    msa.fresnel(F, grazing.z, lobe, true);
    LobeSample s;
    ASSERT_TRUE(msa.refractThrough(s, F, grazing, h, lobe, true));
    EXPECT_EQ(s.enteredEta, nullptr);  // totally reflected
    EXPECT_GT(s.direction[2], 0);
    EXPECT_FALSE(msa.refractThroughCompensated(s, F, grazing, h, lobe, true));
    EXPECT_EQ(s.pdfForward, -1);
    EXPECT_FALSE(BsdfMSA::refractionLobe(s, F, 1.5f, 1.0f, unit(-0.5, 0, -0.8), grazing, h,
                                         lobe.roughness, true));
    LobeSample refl, trans;
    EXPECT_TRUE(msa.sampleBothLobes(refl, trans, F, grazing, h, lobe, true));
    EXPECT_LT(trans.pdfForward, 1e-6);
    EXPECT_GT(refl.pdfForward, 1e-6);

    // A direction whose mirror about h is not below the surface refracts through nothing.
    const double3 given = unit(0.2, 0, 1);
    EXPECT_FALSE(BsdfMSA::refractionLobe(s, F, 1.0f, 1.5f, unit(0.99, 0, -0.01), given,
                                         unit(0.6, 0, 0.8), lobe.roughness, true));
}

TEST_F(BsdfMsaTransportTest, SmallFresnelIsChosenWithAtLeastATenth) {
    glass({0.4f, 0.4f}, 1.5f);
    const MsaLobe lobe = lobeBetween(&air, nullptr);
    const double3 given = unit(0.3, 0.1, 1), h = unit(0.05, 0.02, 1);
    const Spectral8 F = Spectral8::splat(0.001f);
    const double3 r = {2 * (given.x * h.x + given.y * h.y + given.z * h.z) * h.x - given.x,
                       2 * (given.x * h.x + given.y * h.y + given.z * h.z) * h.y - given.y,
                       2 * (given.x * h.x + given.y * h.y + given.z * h.z) * h.z - given.z};
    LobeWeights plain;
    ASSERT_TRUE(BsdfMSA::reflectionLobe(plain, F, r, given, h, lobe.roughness));
    LobeSample s;
    ASSERT_TRUE(msa.sampleLobe(s, F, given, h, lobe, 0.05, true, false, -1));
    EXPECT_EQ(s.enteredEta, nullptr);
    EXPECT_NEAR(s.pdfForward, plain.pdfForward * 0.1, 1e-6 * plain.pdfForward);
    EXPECT_NEAR(s.weightForward[0], plain.weightForward[0] / 0.1f, 1e-5f * s.weightForward[0]);
    // Above the probability the path refracts.
    ASSERT_TRUE(msa.sampleLobe(s, F, given, h, lobe, 0.2, true, false, -1));
    EXPECT_NE(s.enteredEta, nullptr);
    EXPECT_LT(s.direction[2], 0);
}

TEST_F(BsdfMsaTransportTest, SingleIndexSheetNeverRefracts) {
    glass({0.4f, 0.4f}, 1.5f);
    msa.fixedIor = 1.5f;
    const MsaLobe lobe = lobeBetween(&air, &air);
    const double3 given = unit(0.3, 0.1, 1), h = unit(0.05, 0.02, 1);
    const Spectral8 F = Spectral8::splat(0.04f);
    LobeSample s;
    Spectral8 scratch;
    EXPECT_FALSE(msa.refractThrough(s, F, given, h, lobe, true));
    EXPECT_FALSE(msa.refractThroughCompensated(s, F, given, h, lobe, true));
    EXPECT_FALSE(msa.connectTransmission(s, scratch, unit(-0.3, 0, -1), given, lobe, true));
    // A sampled transmission is the straight pass of an index-matched sheet.
    ASSERT_TRUE(msa.sampleLobe(s, F, given, h, lobe, 0.9, true, true, -1));
    EXPECT_EQ(s.smoothness, -1);
}

TEST_F(BsdfMsaTransportTest, AnisotropyAngleTurnsInputsInAndOutputsBack) {
    glass({0.3f, 0.7f}, 1.5f);
    MsaLobe lobe = lobeBetween(&air, nullptr);
    lobe.roughness = {0.3f, 0.7f};
    const double3 given = unit(0.3, 0.4, 1), h = unit(0.1, -0.2, 1);
    Spectral8 F;
    msa.fresnel(F, given.x * h.x + given.y * h.y + given.z * h.z, lobe, true);

    // Angle 0: the sampled direction is the plain mirror.
    lobe.rotation = 0;
    LobeSample s;
    ASSERT_TRUE(msa.finishReflectionSample(s, F, given, h, lobe, true, 0));
    const double c = given.x * h.x + given.y * h.y + given.z * h.z;
    EXPECT_DOUBLE_EQ(s.direction[0], 2 * c * h.x - given.x);
    EXPECT_DOUBLE_EQ(s.direction[1], 2 * c * h.y - given.y);

    // A non-zero angle gives the output back in the shading frame.
    const float phi = 0.7f;
    lobe.rotation = phi;
    ASSERT_TRUE(msa.finishReflectionSample(s, F, given, h, lobe, true, 0));
    const double3 back =
        rotatedAbout({2 * c * h.x - given.x, 2 * c * h.y - given.y, 2 * c * h.z - given.z}, -phi);
    EXPECT_NEAR(s.direction[0], back.x, 1e-12);
    EXPECT_NEAR(s.direction[1], back.y, 1e-12);
    const double3 turned = rotatedAbout(back, phi);
    EXPECT_NEAR(turned.x, 2 * c * h.x - given.x, 1e-12);

    // A connection in the turned frame equals one of turned directions in the plain frame.
    const double3 wi = unit(-0.5, 0.2, 0.8), wo = unit(0.2, 0.3, 0.9);
    LobeWeights a, b;
    msa.connect(a, wi, wo, lobe, true, 0, -1);
    MsaLobe plain = lobe;
    plain.rotation = 0;
    msa.connect(b, rotatedAbout(wi, phi), rotatedAbout(wo, phi), plain, true, 0, -1);
    ASSERT_GT(a.pdfForward, 1e-6);
    EXPECT_NEAR(a.pdfForward, b.pdfForward, 1e-9 * b.pdfForward);
    EXPECT_NEAR(a.weightForward[3], b.weightForward[3], 1e-6f);
    // and the angle matters for an anisotropic interface.
    msa.connect(b, wi, wo, plain, true, 0, -1);
    EXPECT_GT(std::fabs(a.pdfForward - b.pdfForward), 1e-3 * b.pdfForward);
}

TEST_F(BsdfMsaTransportTest, ConnectionsAreReciprocal) {
    struct Case {
        float roughness;
        float ior;
    };
    const Case cases[] = {{0.2f, 1.33f}, {0.5f, 1.5f}, {0.8f, 2.0f}, {0.35f, 1.05f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.roughness << " / " << k.ior);
        glass({k.roughness, k.roughness}, k.ior);
        const Spectral8 glassEta = Spectral8::splat(k.ior);
        const MsaLobe outside = lobeBetween(&air, &glassEta);
        const MsaLobe inside = lobeBetween(&glassEta, &air);
        const double3 a = unit(0.4, -0.3, 0.8), b = unit(-0.5, 0.1, 0.7);

        // Reflection: the same lobe both ways.
        LobeWeights ab, ba;
        msa.connect(ab, b, a, outside, true, 0, -1);
        msa.connect(ba, a, b, outside, true, 0, -1);
        ASSERT_GT(ab.pdfForward, 1e-6);
        EXPECT_NEAR(ab.pdfForward, ba.pdfReverse, 1e-9 * ab.pdfForward);
        EXPECT_NEAR(ab.pdfReverse, ba.pdfForward, 1e-9 * ab.pdfReverse);

        // Transmission: from the other side the indices are exchanged.
        // Near the refraction of a through the mean normal.
        const double tx = a.x / k.ior, ty = a.y / k.ior;
        const double3 below =
            unit(-0.95 * tx + 0.02, -1.05 * ty, -std::sqrt(1 - tx * tx - ty * ty));
        msa.connect(ab, below, a, outside, true, 0, -1);
        msa.connect(ba, flipped(a), flipped(below), inside, true, 0, -1);
        ASSERT_GT(ab.pdfForward, 1e-6);
        EXPECT_NEAR(ab.pdfForward, ba.pdfReverse, 1e-4 * ab.pdfForward);
        EXPECT_NEAR(ab.pdfReverse, ba.pdfForward, 1e-4 * ab.pdfReverse);
    }
}

// One pair of directions across a rough clear interface carries the same light whichever end of
// the path reached it first: a camera path at c connected toward l, a light path at l connected
// toward c, and the reverse lobes of both (light times the cosine at the far end, each over the
// cosine of its own end), multiple scattering included. The light path's weight took the
// camera side's term uncompressed by the squared index ratio, and the camera path's reverse
// weight took it over the light side's weight: at roughness 90 the light paths read 5 % more
// than the camera paths entering the glass and 14 % less leaving it, and the renders that join
// both kinds read rough glass 8 % dark.
TEST_F(BsdfMsaTransportTest, APairOfDirectionsCarriesTheSameLightOnCameraAndLightPaths) {
    const Spectral8 glassEta = Spectral8::splat(1.5f);
    int compared = 0;
    for (const float r : {0.5f, 0.7f, 0.9f}) {
        glass({r, r}, 1.5f);
        for (const bool fromGlass : {false, true}) {
            const MsaLobe near = fromGlass ? lobeBetween(&glassEta, &air) : lobeBetween(&air, nullptr);
            const MsaLobe far = fromGlass ? lobeBetween(&air, &glassEta) : lobeBetween(&glassEta, &air);
            for (const double cc : {0.3, 0.6, 0.9}) {
                for (const double cl : {-0.3, -0.6, -0.9, 0.5}) {
                    SCOPED_TRACE(::testing::Message() << r << (fromGlass ? " leaving" : " entering")
                                                      << " at " << cc << " toward " << cl);
                    const double3 c = unit(std::sqrt(1 - cc * cc), 0, cc);
                    const double3 l = unit(-std::sqrt(1 - cl * cl), 0.1, cl);
                    const bool crosses = cl < 0;
                    // The light path stands on l's side, in that side's frame.
                    const MsaLobe& other = crosses ? far : near;
                    const double3 lo = crosses ? flipped(l) : l, co = crosses ? flipped(c) : c;
                    LobeWeights camera, light;
                    msa.connect(camera, l, c, near, true, 0, -1);
                    msa.connect(light, co, lo, other, false, 0, -1);
                    if (!(camera.pdfForward > 1e-6)) continue;
                    ASSERT_GT(light.pdfForward, 1e-6);
                    const double toL = camera.pdfForward * camera.weightForward[2] / std::fabs(l.z);
                    const double backToC = camera.pdfReverse * camera.weightReverse[2] / cc;
                    const double toC = light.pdfForward * light.weightForward[2] / cc;
                    const double backToL = light.pdfReverse * light.weightReverse[2] / std::fabs(l.z);
                    EXPECT_NEAR(toC, toL, 1e-4 * toL);
                    EXPECT_NEAR(backToC, toL, 1e-4 * toL);
                    EXPECT_NEAR(backToL, toL, 1e-4 * toL);
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 40);
}

// Sampled directions, connected again, give back their densities and weights on camera and
// on light paths. Seen from a camera path a clear interface returns all the light around it,
// entered from either side: the mean radiance weight, the squared index ratio by which a
// refraction compresses it taken out, is 1. At roughness 90 leaving the glass it was 0.76-0.80:
// the normals that cannot refract carried no compensation, and the multiple-scattering term was
// the one of the light's side, which on leaving the glass is the small term of light entering.
TEST_F(BsdfMsaTransportTest, SampledDirectionsEvaluateToTheirOwnDensityAndConserveEnergy) {
    struct Case {
        float roughness;
        bool fromGlass;
    };
    const Spectral8 glassEta = Spectral8::splat(1.5f);
    for (const Case k : {Case{0.25f, false}, Case{0.6f, false}, Case{0.9f, false}, Case{0.6f, true},
                         Case{0.9f, true}}) {
        for (const bool radiance : {true, false}) {
            SCOPED_TRACE(::testing::Message() << k.roughness << (k.fromGlass ? " leaving" : "")
                                              << (radiance ? " radiance" : " importance"));
            glass({k.roughness, k.roughness}, 1.5f);
            const MsaLobe lobe =
                k.fromGlass ? lobeBetween(&glassEta, &air) : lobeBetween(&air, nullptr);
            const double3 wo = unit(0.5, 0.2, 0.8);
            const double compression = k.fromGlass ? 1.5 * 1.5 : 1 / (1.5 * 1.5);
            Spectral8 F;
            double sum = 0;
            int checked = 0;
            const int n = 20000;
            for (int i = 0; i < n; ++i) {
                double2 first;
                rng.sample2D(first);
                LobeSample s;
                if (!msa.sampleBidirectional(s, F, rng, lobe, wo, first, radiance, 0)) continue;
                sum += s.weightForward[0] / (s.direction[2] < 0 ? compression : 1);
                if (s.smoothness == -1 || i % 10 != 0) continue;
                LobeWeights e;
                msa.connect(e, directionOf(s), wo, lobe, radiance, 0, -1);
                ASSERT_GT(e.pdfForward, 0) << i;
                EXPECT_NEAR(e.pdfForward, s.pdfForward, 1e-4 * s.pdfForward) << i;
                EXPECT_NEAR(e.pdfReverse, s.pdfReverse, 1e-4 * s.pdfReverse) << i;
                EXPECT_NEAR(e.weightForward[0], s.weightForward[0], 1e-4f * s.weightForward[0])
                    << i;
                ++checked;
            }
            EXPECT_GT(checked, n / 20);
            if (radiance) {
                EXPECT_NEAR(sum / n, 1, 0.02);
            }
        }
    }
}

}  // namespace
}  // namespace hl::korvel
