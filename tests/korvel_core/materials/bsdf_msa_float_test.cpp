// Single-precision sampling and connection of the rough interface.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {
namespace {

float3 unit(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

float dot3(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class BsdfMsaFloatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_loaded = loadInternalBsdfData(); }

    BsdfMsaFloatTest() {
        set.wavelengths = Spectral8::splat(550);
        set.red = set.green = set.blue = Spectral8::splat(1.0f / 3);
        set.white = Spectral8::splat(1);
        for (int k = 0; k < 8; ++k) set.indices[k] = 20 * k;
        slot.point.wavelengths = &set;
    }
    void SetUp() override { ASSERT_TRUE(s_loaded); }
    ShadingPoint& sp() { return slot.point; }

    // A glass interface of index 1.5 with the given roughness pair and anisotropy angle.
    void glass(BsdfMSA& msa, float2 rough, float rotation = 0) {
        msa.microfacet.transmissive = 1;
        msa.microfacet.roughness = rough;
        msa.microfacet.rotation = rotation;
        msa.microfacet.setIor(1.5f);
    }
    void conductor(BsdfMSA& msa, float rough, float n, float k) {
        msa.microfacet.conductor = 1;
        msa.microfacet.roughness = {rough, rough};
        for (int i = 0; i < 256; ++i) {
            msa.microfacet.iorN[i] = n;
            msa.microfacet.iorK[i] = k;
        }
    }

    // The mean sampled weight seen from the viewing cosine mu: the integral of the lobe times the
    // cosine over the directions it scatters into.
    double meanSampledWeight(const BsdfMSA& msa, const MsaLobe& lobe, float mu, int count) {
        const float3 wo{std::sqrt(1 - mu * mu), 0, mu};
        double sum = 0;
        for (int n = 0; n < count; ++n) {
            ScatterSample s;
            Spectral8 F;
            msa.sampleAtHit(s, F, rng, lobe, wo);
            if (s.pdf >= 1e-6f) sum += s.weight[0];
        }
        return sum / count;
    }

    static inline bool s_loaded = false;
    WavelengthSet set{};
    ShadingPointSlot<1024> slot;
    StandardRandomManager rng{0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL};
    const Spectral8 air = Spectral8::splat(1);
    const Spectral8 water = Spectral8::splat(1.33f);
};

TEST_F(BsdfMsaFloatTest, IndexMatchedInterfacePassesThrough) {
    BsdfMSA msa;
    glass(msa, {0.3f, 0.3f});
    MsaLobe lobe;
    msa.prepareLobe(&lobe, &sp(), &water, &water, 0, false);
    const float3 given = unit(0.3f, -0.2f, 1), h = unit(0.1f, 0.05f, 1);
    Spectral8 F = Spectral8::splat(0.1f);
    ScatterSample s;
    msa.sampleLobeFloat(s, F, given, h, lobe, 0.5f, 0.3f);
    EXPECT_FLOAT_EQ(s.pdf, 0.7f);
    EXPECT_EQ(s.smoothness, -1.0f);
    EXPECT_EQ(s.enteredEta, &water);
    EXPECT_FLOAT_EQ(s.weight[3], 0.9f / 0.7f);
    EXPECT_EQ(s.direction.x, -given.x);
    EXPECT_EQ(s.direction.z, -given.z);
    // u below e reflects instead.
    msa.sampleLobeFloat(s, F, given, h, lobe, 0.1f, 0.3f);
    EXPECT_GT(s.pdf, 0);
    EXPECT_EQ(s.enteredEta, nullptr);
    EXPECT_GT(s.direction.z, 0);
}

// Unpolarised Fresnel reflectance from index a into index b at incidence cosine c.
double fresnelReflectance(double c, double a, double b) {
    const double s2 = (1 - c * c) * (a / b) * (a / b);
    if (s2 >= 1) return 1;
    const double t = std::sqrt(1 - s2);
    const double rs = (a * c - b * t) / (a * c + b * t), rp = (b * c - a * t) / (b * c + a * t);
    return 0.5 * (rs * rs + rp * rp);
}

// A smooth interface between two indices reflects by Fresnel and refracts by Snell, entered
// from either side and whether or not the far side's index was given; it only passes straight
// when the indices match. A refraction starts no vertex (smoothness -1), as a pass-through.
TEST_F(BsdfMsaFloatTest, SmoothInterfaceReflectsByFresnelAndRefractsBySnell) {
    const Spectral8 glassIndex = Spectral8::splat(1.5f);
    struct Case {
        const char* what;
        const Spectral8* from;
        const Spectral8* to;  // null: no far side given, the interface's own index (1.5)
        float etaA, etaB;
        float3 wo;
    };
    const Case cases[] = {
        {"air into water", &air, &water, 1, 1.33f, unit(0.4f, 0.1f, 1)},
        {"air into the glass, no far side given", &air, nullptr, 1, 1.5f, unit(-0.7f, 0.2f, 1)},
        {"glass into air", &glassIndex, &air, 1.5f, 1, unit(0.3f, -0.2f, 1)},
        {"water into air beyond the critical angle", &water, &air, 1.33f, 1, unit(1.2f, 0, 1)},
        {"water into water", &water, &water, 1.33f, 1.33f, unit(0.4f, 0.1f, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BsdfMSA msa;
        glass(msa, {0.002f, 0.002f});
        MsaLobe lobe;
        if (k.to)
            sp().flags &= ~ShadingPoint::kNoEtaTo;
        else
            sp().flags |= ShadingPoint::kNoEtaTo;
        msa.prepareLobe(&lobe, &sp(), k.from, k.to, 0, false);
        const float3 wo = k.wo;
        const float eta = k.etaA / k.etaB;
        const double expectedF = k.etaA == k.etaB ? 0 : fresnelReflectance(wo.z, k.etaA, k.etaB);
        double reflected = 0, refracted = 0;
        const int n = 4000;
        for (int i = 0; i < n; ++i) {
            ScatterSample s;
            Spectral8 F;
            msa.sampleAtHit(s, F, rng, lobe, wo);
            ASSERT_GT(s.pdf, 0);
            if (s.direction.z > 0) {
                EXPECT_EQ(s.enteredEta, nullptr);
                EXPECT_GE(s.smoothness, 0.995f);
                EXPECT_NEAR(s.direction.x, -wo.x, 0.02f);
                EXPECT_NEAR(s.direction.y, -wo.y, 0.02f);
                reflected += s.weight[5] / n;
            } else {
                EXPECT_NE(s.enteredEta, nullptr);
                EXPECT_EQ(s.smoothness, -1.0f);
                // Snell: the tangential part scales by eta_a / eta_b and turns about the normal.
                EXPECT_NEAR(s.direction.x, -eta * wo.x, 0.02f);
                EXPECT_NEAR(s.direction.y, -eta * wo.y, 0.02f);
                refracted += s.weight[5] / n;
            }
        }
        EXPECT_NEAR(reflected, expectedF, 0.01 + 0.03 * expectedF);
        EXPECT_NEAR(refracted, 1 - expectedF, 0.01 + 0.03 * (1 - expectedF));
        // Connections through a smooth interface yield nothing: only sampling finds it.
        Contribution c;
        msa.connectFloat(c, unit(-0.4f, 0, 1), wo, lobe, -1);
        EXPECT_EQ(c.pdf, 0.0f);
        msa.connectFloat(c, unit(-0.4f, 0, -1), wo, lobe, -1);
        EXPECT_EQ(c.pdf, 0.0f);
    }
}

TEST_F(BsdfMsaFloatTest, RoughConductorShortcutIsACosineLobe) {
    BsdfMSA msa;
    conductor(msa, 0.1f, 0.2f, 3);
    MsaLobe lobe;
    lobe.shadingPoint = &sp();
    lobe.roughConductor = 1;
    for (int i = 0; i < 8; ++i) lobe.ior.set(i, 0.1f * float(i));
    Contribution c;
    msa.connectFloat(c, unit(0.3f, 0.3f, 0.5f), unit(0, 0, 1), lobe, -1);
    EXPECT_NEAR(c.pdf, unit(0.3f, 0.3f, 0.5f).z / 3.14159265f, 1e-6f);
    EXPECT_EQ(c.weight[6], 0.6f);
    msa.connectFloat(c, unit(0.3f, 0.3f, -0.5f), unit(0, 0, 1), lobe, -1);
    EXPECT_EQ(c.pdf, 0.0f);
    ScatterSample s;
    Spectral8 F;
    msa.sampleAtHit(s, F, rng, lobe, unit(0, 0, 1));
    EXPECT_NEAR(s.pdf, s.direction.z / 3.14159265f, 1e-6f);
    EXPECT_EQ(s.weight[2], 0.2f);
    EXPECT_EQ(s.smoothness, 0.0f);
}

TEST_F(BsdfMsaFloatTest, GrazingRefractionBecomesAReflection) {
    BsdfMSA msa;
    glass(msa, {0.4f, 0.4f});
    MsaLobe lobe;
    const Spectral8 glassIndex = Spectral8::splat(1.5f);
    msa.prepareLobe(&lobe, &sp(), &glassIndex, &air, 0, false);
    // Leaving the glass through a tilted normal, some viewers refract to just above the horizon.
    const float3 h = unit(0.866f, 0, 0.5f);
    const float eta = 1.5f;
    bool found = false;
    for (int a = 0; a < 3000 && !found; ++a) {
        const float angle = -1.5f + 3.0f * float(a) / 3000;
        const float3 given{std::sin(angle), 0, std::cos(angle)};
        const float c = dot3(given, h), k = 1 - (1 - c * c) * eta * eta;
        if (c < 1e-3f || k < 0) continue;
        const float qz = (c * eta - std::sqrt(k)) * h.z - eta * given.z;
        const float rz = 2 * c * h.z - given.z;
        if (qz < 1e-4f || qz > 0.2f || rz < 0.05f) continue;
        found = true;
        Spectral8 F = Spectral8::splat(0.2f);
        ScatterSample s;
        msa.sampleLobeFloat(s, F, given, h, lobe, 0.9f, 0.3f);
        ASSERT_GT(s.pdf, 1e-6f);
        EXPECT_EQ(s.enteredEta, nullptr);
        EXPECT_NEAR(s.direction.z, rz, 1e-5f);
        // e = 1: neither the weight nor the density is rescaled.
        Spectral8 w;
        const float3 r{2 * c * h.x - given.x, 0, rz};
        const float pdf = ggxEvalReflection(w, F, r, given, h, lobe.roughness);
        EXPECT_FLOAT_EQ(s.pdf, pdf);
        EXPECT_FLOAT_EQ(s.weight[0], w[0]);
    }
    EXPECT_TRUE(found);
}

TEST_F(BsdfMsaFloatTest, ConductorWithUnitReflectancePassesTheWhiteFurnace) {
    BsdfMSA msa;
    conductor(msa, 0.5f, 1, 1e4f);
    MsaLobe lobe;
    msa.prepareLobe(&lobe, &sp(), &air, nullptr, 0, false);
    ASSERT_EQ(lobe.roughConductor, 0);
    for (const float mu : {0.3f, 0.8f})
        EXPECT_NEAR(meanSampledWeight(msa, lobe, mu, 40000), 1.0, 0.01) << mu;
}

// Every sampled direction, connected again, gives back the same density and weight: rotation,
// the reflection choice, the tint and the compensation agree between the two paths, also for
// the normals of a very rough interface that cannot refract from the denser side.
TEST_F(BsdfMsaFloatTest, ConnectionAgreesWithSampling) {
    struct Case {
        bool transmissive;
        float rotation;
        bool tinted;
        float2 rough;
        bool fromGlass;
    };
    const Spectral8 glassIndex = Spectral8::splat(1.5f);
    for (const Case cs :
         {Case{true, 0.7f, false, {0.3f, 0.6f}, false}, Case{true, 0, true, {0.3f, 0.6f}, false},
          Case{true, 0, false, {0.9f, 0.9f}, true},
          Case{false, -1.1f, false, {0.2f, 0.5f}, false}}) {
        BsdfMSA msa;
        if (cs.transmissive) {
            glass(msa, cs.rough, cs.rotation);
            msa.multiScattering = 1;
        } else {
            conductor(msa, 0.35f, 0.2f, 3);
            msa.microfacet.roughness = cs.rough;
            msa.microfacet.rotation = cs.rotation;
        }
        sp().flags = cs.tinted ? uint32_t(ShadingPoint::kNoEtaTo) : 0u;
        MsaLobe lobe;
        if (cs.fromGlass)
            msa.prepareLobe(&lobe, &sp(), &glassIndex, &air, 0, false);
        else
            msa.prepareLobe(&lobe, &sp(), &air, nullptr, 0, false);
        lobe.tint = Spectral8::splat(cs.tinted ? 0.8f : 1.0f);
        const float3 wo = unit(0.5f, -0.3f, 0.7f);
        int reflected = 0, refracted = 0;
        for (int n = 0; n < 400; ++n) {
            ScatterSample s;
            Spectral8 F;
            msa.sampleAtHit(s, F, rng, lobe, wo);
            if (s.pdf < 1e-6f) continue;
            (s.direction.z > 0 ? reflected : refracted)++;
            Contribution c;
            msa.connectFloat(c, s.direction, wo, lobe, -1);
            ASSERT_NEAR(c.pdf, s.pdf, 2e-3f * s.pdf) << n;
            for (int i = 0; i < 8; i += 3) ASSERT_NEAR(c.weight[i], s.weight[i], 2e-3f) << n;
        }
        EXPECT_GT(reflected, 0);
        EXPECT_EQ(refracted > 0, cs.transmissive);
    }
}

// A clear rough interface returns all the light that meets it, from either side: the mean
// sampled weight (the integral of the compensated lobe times the cosine) is 1 at every viewing
// cosine. Leaving the glass, the normals that cannot refract lost 5-13 % at roughness 90.
TEST_F(BsdfMsaFloatTest, ClearRoughGlassSamplesConserveEnergyFromEitherSide) {
    const Spectral8 glassIndex = Spectral8::splat(1.5f);
    for (const float r : {0.3f, 0.7f, 0.9f}) {
        for (const bool fromGlass : {false, true}) {
            BsdfMSA msa;
            glass(msa, {r, r});
            msa.multiScattering = 1;
            sp().flags = 0;
            MsaLobe lobe;
            msa.prepareLobe(&lobe, &sp(), fromGlass ? &glassIndex : &air,
                            fromGlass ? &air : &glassIndex, 0, false);
            for (const float mu : {0.3f, 0.6f, 0.9f}) {
                EXPECT_NEAR(meanSampledWeight(msa, lobe, mu, 20000), 1.0, 0.02)
                    << "roughness " << r << (fromGlass ? ", leaving" : ", entering") << ", cosine "
                    << mu;
            }
        }
    }
}

}  // namespace
}  // namespace hl::korvel
