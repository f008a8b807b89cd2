// The stored energy-compensation tables and white-furnace tests of compensated rough lobes.
#include "korvel/core/materials/energy_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvel/core/materials/bsdf_tables.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/materials/microfacet.h"

namespace hl::korvel {
namespace {

class EnergyCompensationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_loaded = loadInternalBsdfData(); }
    void SetUp() override { ASSERT_TRUE(s_loaded); }

    static float3 viewAt(float mu) { return {std::sqrt(1 - mu * mu), 0, mu}; }

    // The retrying visible-normal sampler with fresh uniform pairs; 0 when all eight fail.
    float sampleNormal(float3& m, const float3& wo, const float2& rough) {
        float2 pairs[8];
        for (float2& p : pairs) p = {uniform(rng), uniform(rng)};
        uint32_t tries = 0;
        return sampleHalfVectorFloat(m, tries, wo, rough, pairs);
    }

    // Mean compensated weight of a conductor whose Fresnel is 1 (white furnace).
    double conductorFurnace(float r, float mu, float blend, int samples) {
        const float3 wo = viewAt(mu);
        const float2 rough{r, r};
        double sum = 0;
        for (int s = 0; s < samples; ++s) {
            float3 m;
            const float c = sampleNormal(m, wo, rough);
            if (c < 1e-6f) continue;
            const float3 wi{2 * c * m.x - wo.x, 2 * c * m.y - wo.y, 2 * c * m.z - wo.z};
            Spectral8 w;
            if (ggxEvalReflection(w, Spectral8::splat(1), wi, wo, m, rough) < 1e-6f) continue;
            compensateConductorFloat(w, Spectral8::splat(1), wi, wo, rough, blend);
            sum += w[0];
        }
        return sum / samples;
    }

    // Mean compensated weight, reflected plus refracted, of a dielectric interface from index
    // etaA (the viewer's side) into etaB, choosing between the two by the Fresnel term. A normal
    // that cannot refract always reflects; one whose refraction grazes the surface reflects
    // with certainty too and keeps the refraction's share (2 - e).
    double dielectricFurnace(float r, float mu, float etaA, float etaB, int samples) {
        const float3 wo = viewAt(mu);
        const float2 rough{r, r};
        const float eta = etaA / etaB;
        double sum = 0;
        for (int s = 0; s < samples; ++s) {
            float3 m;
            const float c = sampleNormal(m, wo, rough);
            if (c < 1e-6f) continue;
            const float f = fresnelDielectric(c, etaA, etaB);
            float e = reflectChoiceProbability(f), share = 1;
            const float k = 1 - (1 - c * c) * eta * eta;
            const float t = c * eta - std::sqrt(std::max(k, 0.0f));
            const float3 q{t * m.x - eta * wo.x, t * m.y - eta * wo.y, t * m.z - eta * wo.z};
            const float qm = q.x * m.x + q.y * m.y + q.z * m.z;
            if (k >= 0 && q.z >= -1e-6f) {
                share = 2 - e;
                e = 1;
            } else if (k < 0 || std::sqrt(k) <= 1e-6f || wo.x * q.x + wo.y * q.y + wo.z * q.z > 0 ||
                       2 * qm * m.z - q.z > -1e-6f) {
                e = 1;
            }
            Spectral8 w;
            if (uniform(rng) >= e) {
                if (ggxEvalTransmission(w, Spectral8::splat(1 - f), q, wo, m, rough, etaA, etaB) <
                    1e-6f) {
                    continue;
                }
                w *= 1 / (1 - e);
            } else {
                const float3 wi{2 * c * m.x - wo.x, 2 * c * m.y - wo.y, 2 * c * m.z - wo.z};
                if (ggxEvalReflection(w, Spectral8::splat(f), wi, wo, m, rough) < 1e-6f) continue;
                w *= share / e;
            }
            compensateDielectricFloat(w, wo, rough, etaA, etaB, 0, 1, true);
            sum += w[0];
        }
        return sum / samples;
    }

    std::mt19937 rng{27};
    std::uniform_real_distribution<float> uniform{0.0f, 0.99999994f};
    static inline bool s_loaded = false;
};

TEST_F(EnergyCompensationTest, StoredTablesHoldTheirTellingRows) {
    const InternalBsdfTables before = g_internalBsdfTables;
    EXPECT_TRUE(loadInternalBsdfData());  // a second load answers at once
    EXPECT_EQ(g_internalBsdfTables.energyTableA, before.energyTableA);

    struct Row {
        int i, j;
        float e, va, vb;
    };
    for (const Row& row :
         {Row{0, 16, 1, 0, 0}, Row{128, 128, 0.9293f, 0.144f, 0.0808f},
          Row{255, 0, 0.9981f, 0.766f, 0.3835f}, Row{255, 255, 0.5045f, 0.7734f, 0.3871f}}) {
        const float2 a = g_internalBsdfTables.energyTableA[row.i * 256 + row.j];
        const float2 b = g_internalBsdfTables.energyTableB[row.i * 256 + row.j];
        SCOPED_TRACE(testing::Message() << row.i << ", " << row.j);
        EXPECT_NEAR(a.x, row.e, 0.01f * row.e);
        EXPECT_EQ(b.x, a.x);
        EXPECT_NEAR(a.y, row.va, 0.02f * row.va + 1e-3f);
        EXPECT_NEAR(b.y, row.vb, 0.01f * row.vb + 1e-3f);
    }
    // The dielectric tables carry E of block A beside their own terms, within their range.
    for (uint32_t k : {0u, 7u * 65536 + 300, 15u * 65536 + 65535}) {
        EXPECT_EQ(g_internalBsdfTables.dielectricTableAbove[k].x,
                  g_internalBsdfTables.energyTableA[k % 65536].x);
        EXPECT_GE(g_internalBsdfTables.dielectricTableBelow[k].y, 0.0f);
        EXPECT_LE(g_internalBsdfTables.dielectricTableBelow[k].y, 0.97f);
    }
    // Cross-check of block B: bin 15 at (128, 128).
    EXPECT_NEAR(g_internalBsdfTables.dielectricTableBelow[15 * 65536 + 128 * 256 + 128].y, 0.03225f,
                0.003f);
    EXPECT_NEAR(g_internalBsdfTables.dielectricTableAbove[15 * 65536 + 128 * 256 + 128].y, 0.08554f,
                0.003f);
}

TEST_F(EnergyCompensationTest, NearMirrorPairsAndMatchedIndicesStayUncompensated) {
    const Spectral8 w0 = Spectral8::splat(0.5f);
    const double3 given{0, 0.6, 0.8}, reflected{0, -0.6, 0.8};
    const float3 givenF{0, 0.6f, 0.8f};
    for (const float2 rough : {float2{0.0039f, 0.5f}, float2{0.5f, 0.0039f}}) {
        Spectral8 w = w0, wr = w0;
        const float2 u =
            compensateConductor(w, wr, 1, 1, Spectral8::splat(1), reflected, given, rough, true, true);
        EXPECT_EQ(u.x, 1.0f);
        EXPECT_EQ(u.y, 1.0f);
        EXPECT_EQ(w[0], 0.5f);
        EXPECT_EQ(wr[0], 0.5f);
        EXPECT_EQ(compensateConductorFloat(w, Spectral8::splat(1), givenF, givenF, rough, 0), 1);
        EXPECT_EQ(w[3], 0.5f);
        EXPECT_EQ(compensateDielectricFloat(w, givenF, rough, 1, 1.5f, 0, 2, true), 1.0f);
        EXPECT_EQ(w[3], 1.0f);  // scaled only
    }
    const float2 rough{0.5f, 0.5f};
    for (const float eta : {0.990099f, 1.0f, 1.01f}) {
        Spectral8 w = w0, wr = w0;
        const float2 u =
            compensateDielectric(w, wr, reflected, given, rough, eta, 1, 0, 2, true, true);
        EXPECT_EQ(u.x, 1.0f) << eta;
        EXPECT_EQ(w[0], 1.0f);
        EXPECT_EQ(wr[0], 1.0f);
    }
    // A fixed index seen from below is not compensated either.
    Spectral8 w = w0, wr = w0;
    const double3 below{0, -0.6, -0.8};
    EXPECT_EQ(compensateDielectric(w, wr, below, given, rough, 1, 1, 1.5f, 1, true, true).y, 1.0f);
}

TEST_F(EnergyCompensationTest, LookupsFollowTheIndexBinsAndSides) {
    const InternalBsdfTables& t = g_internalBsdfTables;
    const float2 rough{0.5f, 0.5f};
    const double3 given{0, 0.6, 0.8}, reflected{0, -0.6, 0.8}, refracted{0, -0.3, -0.954};
    const uint32_t iG = bsdfTableIndex(0.5f, 0.8f), iN = bsdfTableIndex(0.5f, 0.954f);

    // Ratio 0.5: bin 7 below; a refraction reads the other side's table. The term belongs to
    // the camera's side, compressed with the refraction by the squared ratio (0.25): on a
    // camera path (radiance) it is added to the sampled weight, on a light path to the reverse;
    // the light path's weight takes it by the camera weight's ratio with and without it, the
    // term compressed alike (a light path reached 1 + g.y and 1 + n.y, uncompressed).
    const float2 g = t.dielectricTableBelow[7 * 65536 + iG];
    const float2 n = t.dielectricTableAbove[7 * 65536 + iN];
    Spectral8 w = Spectral8::splat(1), wr = Spectral8::splat(1);
    float2 u = compensateDielectric(w, wr, refracted, given, rough, 1, 2, 0, 1, true, true);
    EXPECT_FLOAT_EQ(u.x, 1 / g.x);
    EXPECT_FLOAT_EQ(u.y, 1 / n.x);
    EXPECT_FLOAT_EQ(w[2], 1 + 0.25f * g.y);
    EXPECT_FLOAT_EQ(wr[2], n.x / g.x * std::min(0.25f * g.y + 1, 16.0f));
    w = wr = Spectral8::splat(1);
    u = compensateDielectric(w, wr, refracted, given, rough, 1, 2, 0, 1, false, true);
    EXPECT_FLOAT_EQ(u.x, 1 / g.x);
    EXPECT_FLOAT_EQ(w[2], g.x / n.x * std::min(n.y / 0.25f + 1, 16.0f));
    EXPECT_FLOAT_EQ(wr[2], 1 + n.y / 0.25f);

    // Ratio 1.02 reads bin 0 above, 4.5 bin 15.
    for (const auto& [eta, bin] : {std::pair{1.02f, 0u}, {4.5f, 15u}}) {
        Spectral8 s = Spectral8::splat(1);
        const float inv =
            compensateDielectricFloat(s, float3{0, 0.6f, 0.8f}, rough, eta, 1, 0, 1, true);
        const float2 e = t.dielectricTableAbove[bin * 65536 + iG];
        EXPECT_FLOAT_EQ(inv, 1 / e.x) << eta;
        EXPECT_FLOAT_EQ(s[5], 1 + e.y);
    }

    // Conductor, radiance, VA variant: the new side's term weighted by its cosine.
    Spectral8 cw = Spectral8::splat(1), cwr = Spectral8::splat(1);
    const Spectral8 f0 = Spectral8::splat(0.5f);
    u = compensateConductor(cw, cwr, 1, 1, f0, reflected, given, rough, true, true);
    const float2 a = t.energyTableA[iG];
    EXPECT_FLOAT_EQ(u.x, 1 / a.x);
    EXPECT_FLOAT_EQ(cw[1], 1 + 0.5f * a.y * 0.8f);
    EXPECT_FLOAT_EQ(cwr[1], 1 + 0.5f * a.y * 0.8f);
}

TEST_F(EnergyCompensationTest, CompensatedConductorPassesTheWhiteFurnace) {
    for (const float r : {1 / 256.0f, 0.05f, 0.2f, 0.5f, 0.8f, 1.0f}) {
        for (const float mu : {0.02f, 0.05f, 0.2f, 0.5f, 0.9f, 1.0f}) {
            const double tolerance = mu < 0.05f ? 0.03 : 0.01;
            EXPECT_NEAR(conductorFurnace(r, mu, 0, 20000), 1, tolerance) << r << ", " << mu;
            EXPECT_NEAR(conductorFurnace(r, mu, 1, 20000), 1, 3 * tolerance) << r << ", " << mu;
        }
    }
}

TEST_F(EnergyCompensationTest, CompensatedDielectricPassesTheWhiteFurnace) {
    for (const float r : {0.1f, 0.3f, 0.6f, 1.0f}) {
        for (const float mu : {0.2f, 0.5f, 0.9f}) {
            EXPECT_NEAR(dielectricFurnace(r, mu, 1, 1.5f, 20000), 1, 0.03) << r << ", " << mu;
            // Leaving the denser side the normals that cannot refract reflect and carry the
            // compensation: at the largest roughness 7 % went missing without it.
            EXPECT_NEAR(dielectricFurnace(r, mu, 1.5f, 1, 20000), 1, 0.03) << r << ", " << mu;
        }
    }
}

}  // namespace
}  // namespace hl::korvel
