// The CPU core's layered material at a hit: set-up, the walk through coat and medium, sampling
// and light evaluation.
#include "korvel/core/materials/material_std.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "../support/allocation_counter.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/util/vector_ops.h"
#include "layered_fixture.h"
#include "tests/support/slowdown.h"

namespace korvel_test {
namespace {

using hl::korvel::Contribution;
using hl::korvel::MaterialEvaluate;
using hl::korvel::MaterialStd;
using hl::korvel::MsaLobe;
using hl::korvel::ScatterSample;
using hl::korvel::ShadingPoint;
using hl::korvel::Spectral8;
using hl::korvel::StdLayerPayload;
using hl::korvel_sdk::Node;

constexpr float kPi = 3.14159265358979323846f;

/// Records the sampler operations the material calls, in order ("d" sample1D, "f" sample1Df,
/// "p" sample2Df); with `constant` >= 0 every number it gives is that value.
class RecordingRandom : public hl::korvel::StandardRandomManager {
public:
    RecordingRandom() : StandardRandomManager(0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL) {}

    double sample1D() override {
        note('d');
        return constant >= 0 ? constant : StandardRandomManager::sample1D();
    }
    float sample1Df() override {
        note('f');
        return constant >= 0 ? float(constant) : StandardRandomManager::sample1Df();
    }
    hl::korvel::float2& sample2Df(hl::korvel::float2& out) override {
        note('p');
        if (constant < 0) return StandardRandomManager::sample2Df(out);
        out = {float(constant), float(constant)};
        return out;
    }

    std::string ops() const { return std::string(m_ops, m_count); }
    void clear() { m_count = 0; }
    double constant = -1;

private:
    void note(char c) {
        if (m_count < sizeof(m_ops)) m_ops[m_count++] = c;
    }
    char m_ops[256] = {};
    size_t m_count = 0;
};

class StdShadingTest : public LayeredFixture {
protected:
    void reset() {
        std::memset(static_cast<void*>(&big), 0, sizeof(big));
        ShadingPoint& p = big.point;
        p.normal = {0, 0, 1};
        p.tangent = {1, 0, 0};
        p.bitangent = {0, 1, 0};
        p.evalCtx = &record;
        p.wavelengths = &wavelengths();
    }
    ShadingPoint& point() { return big.point; }
    StdLayerPayload& payload() { return *big.point.payloadAs<StdLayerPayload>(); }

    /// Set-up and walk of one hit seen from wo; false when either fails.
    template <class Rng>
    bool shade(const MaterialStd& m, Rng& r, float3 wo, const Spectral8* etaTo = nullptr) {
        reset();
        if (!m.setupShading(point(), r, wo, {0, 0, 1}, viewerEta, etaTo, 0, false)) return false;
        m.completeSetup(point(), &r);
        return point().wavelengths != nullptr;
    }

    static float mean(const Spectral8& s) {
        float sum = 0;
        for (int i = 0; i < 8; ++i) sum += s[i];
        return sum / 8;
    }

    /// Mean sampled weight over n hits seen from wo, every side and every kind of sample: the
    /// light a white furnace sends back or through.
    double sampledAlbedo(const MaterialStd& m, float3 wo, int n, const Spectral8* etaTo = nullptr) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            ScatterSample s;
            if (!shade(m, rng, wo, etaTo)) continue;
            m.sample(s, rng, point());
            if (s.pdf >= 1e-6f) sum += mean(s.weight);
        }
        return sum / n;
    }

    struct Estimate {
        double sampled = 0, sampledSe = 0, evaluated = 0, evaluatedSe = 0;
    };
    /// Mean sampled weight against the integral of the evaluated f |cos| over the hemisphere of
    /// `side` (+1 above, -1 below, 0 the sphere), over n independent hits. Directions on the
    /// other side, and straight passes, are left out of the sampled mean.
    Estimate monteCarlo(const MaterialStd& m, float3 wo, int side, int n,
                        const Spectral8* etaTo = nullptr) {
        double s1 = 0, s2 = 0, e1 = 0, e2 = 0;
        for (int i = 0; i < n; ++i) {
            double sw = 0, ew = 0;
            if (shade(m, rng, wo, etaTo)) {
                ScatterSample s;
                m.sample(s, rng, point());
                const float z = s.direction.z;
                const bool inSide = side == 0 || (side > 0 ? z > 0 : z < 0);
                if (s.pdf >= 1e-6f && s.smoothness != -1 && inSide) sw = mean(s.weight);
                // A uniform direction over the side (or the sphere).
                hl::korvel::float2 u;
                rng.sample2Df(u);
                const float c = side == 0 ? 1 - 2 * u.x : side * (1 - u.x);
                const float r = std::sqrt(std::max(0.0f, 1 - c * c)), phi = 2 * kPi * u.y;
                const float3 wi{r * std::cos(phi), r * std::sin(phi), c};
                const float area = side == 0 ? 4 * kPi : 2 * kPi;
                MaterialEvaluate list;
                point().flags |= lightFlags;
                m.evaluate(list, point(), wi, {0, 0, 1});
                for (uint32_t k = 0; k < list.count; ++k) {
                    const Contribution& e = list.contributions[k];
                    EXPECT_GE(e.pdf, 1e-6f);
                    ew += double(e.pdf) * mean(e.weight) * area;
                }
            }
            s1 += sw, s2 += sw * sw, e1 += ew, e2 += ew * ew;
        }
        Estimate r;
        r.sampled = s1 / n;
        r.sampledSe = std::sqrt(std::max(0.0, s2 / n - r.sampled * r.sampled) / n);
        r.evaluated = e1 / n;
        r.evaluatedSe = std::sqrt(std::max(0.0, e2 / n - r.evaluated * r.evaluated) / n);
        return r;
    }

    Spectral8 air = Spectral8::splat(1.0f);
    hl::korvel::ShadingPointSlot<8192> big;
    /// The index on the viewer's side, and the solver's flags of the light that `monteCarlo`
    /// evaluates.
    const Spectral8* viewerEta = &air;
    uint32_t lightFlags = 0;
};

// ---- Set-up ---------------------------------------------------------------------------------

TEST_F(StdShadingTest, SurfaceOpacitySkipsTheCoat) {
    Node layer;
    Node n = coated("orenNayar", 30, &layer);
    setReal(layer, "surfaceOpacity", 25);
    MaterialStd m(n);
    m.prepare();
    int skipped = 0;
    const int count = 4000;
    for (int i = 0; i < count; ++i) {
        reset();
        ASSERT_TRUE(
            m.setupShading(point(), rng, {0, 0.6f, 0.8f}, {0, 0, 1}, &air, nullptr, 0, false));
        const StdLayerPayload& p = payload();
        EXPECT_EQ(p.surfaceOpacityValue, 0.25f);
        if (p.coatSkipped) {
            ++skipped;
            // An invisible coat: the outside index on both sides, no extinction.
            EXPECT_EQ(p.coatLobe.ior[3], 1.0f);
            EXPECT_EQ(p.coatLobe.k[5], 0.0f);
        } else {
            EXPECT_NEAR(p.coatLobe.ior[3], 1.35f, 1e-5f);
        }
    }
    EXPECT_NEAR(skipped / double(count), 0.75, 0.03);
}

TEST_F(StdShadingTest, ThicknessOfTheCoat) {
    // Only a coat with its own complex index has a thickness (micrometres on the node).
    Node metal = make("conductor");
    Node complexLayer = make("keComplexLayer");
    ASSERT_TRUE(complexLayer.input("data").setString("glass"));
    setReal(complexLayer, "thickness", 20);
    ASSERT_TRUE(metal.input("layer").setNode(complexLayer));
    MaterialStd m(metal);
    m.prepare();
    ASSERT_TRUE(m.hasCoat());
    ASSERT_TRUE(m.surfaceBsdf.microfacet.complexIor.hasData());
    reset();
    ASSERT_TRUE(m.setupShading(point(), rng, {0, 0, 1}, {0, 0, 1}, &air, nullptr, 0, false));
    EXPECT_FLOAT_EQ(payload().medium.thickness, 2e-5f);
    EXPECT_NEAR(payload().medium.maxLength, 2.111e-4f, 1e-9f);

    Node layer;
    Node plain = coated("conductor", 0, &layer);
    MaterialStd p(plain);
    p.prepare();
    reset();
    ASSERT_TRUE(p.setupShading(point(), rng, {0, 0, 1}, {0, 0, 1}, &air, nullptr, 0, false));
    EXPECT_EQ(payload().medium.thickness, 1.0f);
    EXPECT_FLOAT_EQ(payload().medium.maxLength, 10.555f);
}

TEST_F(StdShadingTest, ConnectedTransmittanceGivesAbsorption) {
    Node layer;
    Node n = coated("conductor", 0, &layer);
    connectValue(layer.input("transmittance"), {0, 0, 0, 1});
    MaterialStd m(n);
    m.prepare();
    ASSERT_TRUE(m.hasMedium);
    reset();
    ASSERT_TRUE(m.setupShading(point(), rng, {0, 0, 1}, {0, 0, 1}, &air, nullptr, 0, false));
    // The 1e-12 floor, halved over the opaque base.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(payload().medium.absorption[i], 13.815511f, 1e-5f);
    EXPECT_NEAR(payload().medium.meanAbsorption, 13.815511f, 1e-5f);
}

TEST_F(StdShadingTest, ShadowsAndInteriorOfGlass) {
    Node glass = make("dielectric");
    setReal(glass, "roughness", 0);
    setReal(glass, "ior", 1.5);
    MaterialStd smooth(glass);
    smooth.prepare();
    Spectral8 tint;
    EXPECT_EQ(
        smooth.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false),
        1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(tint[i], 0.96f, 1e-5f);
    EXPECT_EQ(smooth.specularPassFraction(&record), 1.0f);
    EXPECT_TRUE(smooth.flags & hl::korvel::Material::kSpecularPass);

    Spectral8 eta;
    EXPECT_TRUE(smooth.interiorIor(eta, air, &record, wavelengths(), false));
    EXPECT_FLOAT_EQ(eta[2], 1.5f);
    reset();
    ASSERT_TRUE(smooth.setupShading(point(), rng, {0, 0, 1}, {0, 0, 1}, &air, nullptr, 0, false));
    Spectral8 inside, coefficients;
    EXPECT_TRUE(smooth.interior(inside, coefficients, point()));
    EXPECT_EQ(inside[0], 1.0f);  // no far side given: the incident index

    setReal(glass, "roughness", 10);
    MaterialStd frosted(glass);
    frosted.prepare();
    EXPECT_EQ(
        frosted.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false),
        1.0f);
    EXPECT_LT(tint[0], 0.0f);
    EXPECT_EQ(frosted.specularPassFraction(&record), 0.0f);

    // A conductor has no interior.
    MaterialStd metal(make("conductor"));
    metal.prepare();
    EXPECT_FALSE(metal.interiorIor(eta, air, &record, wavelengths(), false));
    EXPECT_FALSE(metal.interiorCoefficients(eta, &record, wavelengths()));
}

// A smooth face takes the Fresnel transmission of the indices on its two sides, whichever way
// the shadow ray crosses it: T = 1 - ((n1 - n0) / (n1 + n0))^2 at normal incidence, all of it
// between equal indices.
TEST_F(StdShadingTest, ShadowsTakeTheIndicesOnBothSidesOfAFace) {
    const auto pass = [](float n0, float n1) { return 1 - std::pow((n1 - n0) / (n1 + n0), 2.0f); };
    const Spectral8 water = Spectral8::splat(1.33f), glass = Spectral8::splat(1.5f);
    const struct {
        const char* name;
        float ior;
        const Spectral8* near;  // the side the ray comes from
        const Spectral8* far;   // the side beyond (null: the material's own)
        float expected;
    } cases[] = {
        {"into glass from air", 1.5f, nullptr, nullptr, pass(1, 1.5f)},
        {"into glass from water", 1.5f, &water, nullptr, pass(1.33f, 1.5f)},
        {"out of glass into water", 1.5f, &glass, &water, pass(1.33f, 1.5f)},
        {"into glass of the water's index", 1.33f, &water, nullptr, 1},
        {"out of it into the water", 1.33f, &water, &water, 1},
    };
    for (const auto& c : cases) {
        Node glassNode = make("dielectric");
        setReal(glassNode, "roughness", 0);
        setReal(glassNode, "ior", c.ior);
        MaterialStd m(glassNode);
        m.prepare();
        Spectral8 tint;
        EXPECT_EQ(
            m.shadowTransmission(tint, 1.0f, &record, &wavelengths(), c.near, c.far, 0, false),
            1.0f)
            << c.name;
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(tint[i], c.expected, 1e-5f) << c.name;
    }
    // A sheet's two faces alike: one of the water's index in water passes everything.
    Node sheet = make("sheet");
    setReal(sheet, "ior", 1.33);
    MaterialStd clear(sheet);
    clear.prepare();
    Spectral8 tint;
    clear.shadowTransmission(tint, 1.0f, &record, &wavelengths(), &water, nullptr, 0, false);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(tint[i], 1.0f, 1e-5f);
}

TEST_F(StdShadingTest, ShadowsThroughASheet) {
    Node sheet = make("sheet");
    setReal(sheet, "ior", 1.5);
    const float f = hl::korvel::fresnelDielectric(1.0f, 1.0f, 1.5f);  // 0.04
    Spectral8 tint;
    {
        MaterialStd clear(sheet);
        clear.prepare();
        EXPECT_EQ(clear.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0,
                                           false),
                  1.0f);
        // Both faces pass their share, reflecting between them: (1 - f) / (1 + f).
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(tint[i], (1 - f) / (1 + f), 1e-6f);
    }
    {
        // Half the coat is missing, and with it half the medium: a black medium lets the
        // missing half through.
        setReal(sheet, "surfaceOpacity", 50);
        setRgb(sheet, "transmittance", 0, 0, 0);
        MaterialStd half(sheet);
        half.prepare();
        half.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(tint[i], 0.5f, 1e-5f);
    }
    {
        // A white medium that scatters everything, independent of the coat: no tint at all.
        Node s = make("scattering");
        setReal(s, "albedo", 1);
        ASSERT_TRUE(sheet.input("scattering").setNode(s));
        ASSERT_TRUE(sheet.input("mediumOpacity").setString("ignore"));
        setRgb(sheet, "transmittance", 1, 1, 1);
        MaterialStd white(sheet);
        white.prepare();
        EXPECT_EQ(white.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0,
                                           false),
                  1.0f);
        EXPECT_LT(tint[0], 0.0f);
    }
}

// ---- The walk -------------------------------------------------------------------------------

TEST_F(StdShadingTest, WalkDrawsInItsFixedOrder) {
    struct Case {
        const char* name;
        const char* type;
        bool scattering;
        double surfaceOpacity;
        const char* ops;
    };
    const std::string coat8 = "pppppppp";
    const Case cases[] = {
        // coat pairs, base pairs, u, scatter choice, exit choice, scattered pair
        {"conductor, scattering", "conductor", true, 100,
         "pppppppp"
         "pppppppp"
         "fff"
         "p"},
        // coat pairs, the diffuse base's stored pair and its sample pair, u
        {"oren-nayar", "orenNayar", false, 100,
         "pppppppp"
         "pp"
         "f"},
        // the coat's opacity draw comes first, at set-up
        {"sheet, half opaque", "sheet", false, 50,
         "d"
         "pppppppp"
         "pppppppp"
         "f"
         "f"},
        // subsurface without a medium: coat pairs and u
        {"subsurface", "subsurface", false, 100,
         "pppppppp"
         "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node layer;
        Node n = std::strcmp(c.type, "sheet") == 0 ? make("sheet") : coated(c.type, 40, &layer);
        if (!layer) layer = n;
        setReal(layer, "roughness", 40);
        setReal(layer, "surfaceOpacity", c.surfaceOpacity);
        if (c.scattering) {
            Node s = make("scattering");
            setReal(s, "albedo", 0.5);
            ASSERT_TRUE(layer.input("scattering").setNode(s));
        }
        MaterialStd m(n);
        m.prepare();
        RecordingRandom r;
        // The half-opaque sheet's draw decides the coat: keep it present, medium off.
        r.constant = 0.25;
        if (std::strcmp(c.type, "sheet") != 0) r.constant = -1;
        ASSERT_TRUE(shade(m, r, {0.1f, 0.2f, 0.9746794f})) << r.ops();
        EXPECT_EQ(r.ops(), c.ops);
        // Sampling draws its own numbers after the walk's: the coat's choice first.
        r.clear();
        ScatterSample s;
        m.sample(s, r, point());
        EXPECT_EQ(r.ops().substr(0, 1), "f");
        if (std::strcmp(c.type, "orenNayar") == 0) {
            EXPECT_EQ(r.ops(), "f");
        }
    }
}

TEST_F(StdShadingTest, CoatProbabilityWeighsTheBase) {
    // A smooth coat of index 1.5 seen at normal incidence: F = 0.04 in every lane, over a white
    // base (q = F, raised to 0.125) and over a black one (q = 1: every walk ends at the coat).
    for (double reflectance : {1.0, 0.0}) {
        Node layer;
        Node n = coated("orenNayar", 0, &layer);
        setReal(layer, "ior", 1.5);
        setRgb(n, "reflectance", reflectance, reflectance, reflectance);
        MaterialStd m(n);
        m.prepare();
        ASSERT_TRUE(shade(m, rng, {0, 0, 1}));
        const StdLayerPayload& p = payload();
        for (int i = 0; i < 8; ++i) ASSERT_NEAR(p.coatFresnel[i], 0.04f, 1e-4f);
        EXPECT_EQ(p.coatProbability, reflectance == 1.0 ? 0.125f : 1.0f);
    }
}

TEST_F(StdShadingTest, RejectedCoatPairsFailTheHit) {
    Node n = coated("conductor", 100);
    MaterialStd m(n);
    m.prepare();
    // Pairs that give a normal whose mirror of a grazing viewer lies below the surface.
    const float3 wo = hl::korvel::normalize(float3{0.999f, 0, 0.02f});
    RecordingRandom r;
    hl::korvel::float2 pairs[8];
    float3 h;
    uint32_t tries = 0;
    bool found = false;
    for (double v : {0.999, 0.99, 0.95, 0.9}) {
        for (auto& q : pairs) q = {float(v), float(v)};
        if (hl::korvel::sampleHalfVectorFloat(h, tries, wo, {1, 1}, pairs) < 1e-6f) {
            r.constant = v;
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_FALSE(shade(m, r, wo));
    EXPECT_EQ(r.ops(), "pppppppp");  // all eight drawn before the first try
    EXPECT_EQ(point().wavelengths, nullptr);
    ScatterSample s;
    m.sample(s, rng, point());
    EXPECT_LT(s.pdf, 1e-6f);
    MaterialEvaluate list;
    m.evaluate(list, point(), {0, 0, 1}, {0, 0, 1});
    EXPECT_EQ(list.count, 0u);
    Spectral8 a;
    EXPECT_FALSE(m.albedo(a, point()));
}

// ---- Sampling against evaluation ------------------------------------------------------------

TEST_F(StdShadingTest, SampleAndEvaluateAgreeOnTheSameDirection) {
    // Single-lobe materials: the sampled direction evaluates to the sample's own density and
    // weight, so f |cos| = pdf weight holds for both.
    Node rough = make("conductor");
    setReal(rough, "roughness", 40);
    Node diffuse = make("orenNayar");
    setReal(diffuse, "gd", 50);
    for (Node n : {rough, diffuse}) {
        MaterialStd m(n);
        m.prepare();
        int compared = 0;
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(shade(m, rng, {0.3f, 0.1f, 0.9486833f}));
            ScatterSample s;
            m.sample(s, rng, point());
            if (s.pdf < 1e-6f) continue;
            MaterialEvaluate list;
            m.evaluate(list, point(), s.direction, {0, 0, 1});
            ASSERT_EQ(list.count, 1u);
            const Contribution& e = list.contributions[0];
            EXPECT_NEAR(e.pdf, s.pdf, 2e-3f * s.pdf);
            for (int k = 0; k < 8; ++k) EXPECT_NEAR(e.weight[k], s.weight[k], 2e-3f);
            ++compared;
        }
        EXPECT_GT(compared, 150);
    }
}

// A coated glass forms its base's Fresnel terms, reflections and straight crossing only when
// sampling or a light connection first reads them: either order, and a second reading, give
// the values of the same walk.
TEST_F(StdShadingTest, CoatedGlassReadsTheSameWalkInEitherOrder) {
    Node layer;
    Node n = coated("dielectric", 10, &layer);
    setReal(n, "roughness", 20);
    setRgb(layer, "transmittance", 0.8, 0.7, 0.6);
    Node s = make("scattering");
    setReal(s, "albedo", 0.5);
    ASSERT_TRUE(layer.input("scattering").setNode(s));
    MaterialStd m(n);
    m.prepare();
    const float3 lights[2] = {{0.48f, 0, 0.8774964f}, {-0.2f, 0.3f, 0.9327379f}};
    struct Reading {
        ScatterSample sample;
        Contribution contributions[2][8];
        uint32_t counts[2];
    };
    auto read = [&](Reading& r, hl::korvel::StandardRandomManager walkRng,
                    hl::korvel::StandardRandomManager sampleRng, bool sampleFirst) {
        if (!shade(m, walkRng, {0.0f, 0.6f, 0.8f})) return false;
        if (sampleFirst) m.sample(r.sample, sampleRng, point());
        for (int k = 0; k < 2; ++k) {
            MaterialEvaluate list;
            m.evaluate(list, point(), lights[k], {0, 0, 1});
            r.counts[k] = list.count;
            for (uint32_t c = 0; c < list.count; ++c) r.contributions[k][c] = list.contributions[c];
        }
        if (!sampleFirst) m.sample(r.sample, sampleRng, point());
        return true;
    };
    int sampled = 0, entered = 0;
    for (int i = 0; i < 400; ++i) {
        // Well-mixed states: a small one starts its stream near 0.
        const uint64_t seed = 0x853c49e6748fea9bULL ^ (uint64_t(i + 1) * 0x9e3779b97f4a7c15ULL);
        const hl::korvel::StandardRandomManager walkRng(seed, 2 * i + 1);
        const hl::korvel::StandardRandomManager sampleRng(~seed, 2 * i + 3);
        Reading a{}, b{};
        ASSERT_EQ(read(a, walkRng, sampleRng, false), read(b, walkRng, sampleRng, true));
        EXPECT_EQ(a.sample.pdf, b.sample.pdf);
        if (a.sample.pdf < 1e-6f) continue;
        ++sampled;
        entered += a.sample.enteredEta != nullptr;
        EXPECT_EQ(a.sample.direction.x, b.sample.direction.x);
        EXPECT_EQ(a.sample.direction.z, b.sample.direction.z);
        for (int w = 0; w < 8; ++w) EXPECT_EQ(a.sample.weight[w], b.sample.weight[w]);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(a.counts[k], b.counts[k]);
            for (uint32_t c = 0; c < a.counts[k]; ++c) {
                EXPECT_EQ(a.contributions[k][c].pdf, b.contributions[k][c].pdf);
                for (int w = 0; w < 8; ++w)
                    EXPECT_EQ(a.contributions[k][c].weight[w], b.contributions[k][c].weight[w]);
            }
        }
    }
    EXPECT_GT(sampled, 300);
    EXPECT_GT(entered, 100);  // most samples go on into the glass
    EXPECT_LT(entered, sampled - 20);  // some leave again: off the coat, the medium or the base
}

TEST_F(StdShadingTest, SampledWeightsMatchTheEvaluatedIntegral) {
    struct Case {
        const char* name;
        Node node;
        int side;
        bool etaTo;
    };
    Node coatedMetal = coated("conductor", 30);
    setReal(coatedMetal, "roughness", 40);
    Node absorbing;
    Node absorbingMetal = coated("conductor", 30, &absorbing);
    setReal(absorbingMetal, "roughness", 40);
    setRgb(absorbing, "transmittance", 0.6, 0.7, 0.8);
    Node coatedDiffuse = coated("orenNayar", 30);
    setReal(coatedDiffuse, "gd", 40);

    Node glass = make("dielectric");
    setReal(glass, "roughness", 60);
    Node sheet = make("sheet");
    setReal(sheet, "roughness", 30);
    Node scattering = make("scattering");
    setReal(scattering, "albedo", 0.6);
    setReal(scattering, "anisotropy", 0.3);
    ASSERT_TRUE(sheet.input("scattering").setNode(scattering));
    Node coatedSkin = coated("subsurface", 30);
    Node hazeLayer;
    Node scatteringMetal = coated("conductor", 30, &hazeLayer);
    setReal(scatteringMetal, "roughness", 40);
    Node haze = make("scattering");
    setReal(haze, "albedo", 0.5);
    ASSERT_TRUE(hazeLayer.input("scattering").setNode(haze));
    Node tintLayer;
    Node scatteringDiffuse = coated("orenNayar", 30, &tintLayer);
    setRgb(tintLayer, "transmittance", 0.8, 0.8, 0.8);
    ASSERT_TRUE(tintLayer.input("scattering").setNode(haze));
    const Case cases[] = {
        {"coated conductor", coatedMetal, 1, false},
        {"coated conductor in an absorbing medium", absorbingMetal, 1, false},
        {"coated oren-nayar", coatedDiffuse, 1, false},
        {"rough glass", glass, 0, false},
        {"sheet, front", sheet, 1, true},
        {"coated subsurface, front", coatedSkin, 1, false},
        {"coated conductor over a scattering medium", scatteringMetal, 1, false},
        {"coated oren-nayar over an absorbing, scattering medium", scatteringDiffuse, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialStd m(c.node);
        m.prepare();
        const Spectral8 far = Spectral8::splat(1.0f);
        const Estimate e =
            monteCarlo(m, {0.4f, 0.2f, 0.8944272f}, c.side, 40000, c.etaTo ? &far : nullptr);
        const double tolerance =
            4 * std::sqrt(e.sampledSe * e.sampledSe + e.evaluatedSe * e.evaluatedSe) + 0.01;
        EXPECT_GT(e.sampled, 0.02);
        EXPECT_NEAR(e.sampled, e.evaluated, tolerance);
    }
}

TEST_F(StdShadingTest, SheetPassesStraightOrScattersThrough) {
    Node sheet = make("sheet");
    setReal(sheet, "roughness", 30);
    const float3 wo{0.4f, 0.2f, 0.8944272f};
    {
        // Without a medium: straight through into the incident medium, nothing from behind.
        MaterialStd m(sheet);
        m.prepare();
        int straight = 0;
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(shade(m, rng, wo));
            ScatterSample s;
            m.sample(s, rng, point());
            if (s.pdf < 1e-6f || s.direction.z > 0) continue;
            ++straight;
            EXPECT_EQ(s.smoothness, -1.0f);
            EXPECT_EQ(s.enteredEta, &air);
            EXPECT_FLOAT_EQ(s.direction.x, -wo.x);
            MaterialEvaluate list;
            m.evaluate(list, point(), {0.1f, 0.1f, -0.9899495f}, {0, 0, 1});
            EXPECT_EQ(list.count, 0u);
        }
        EXPECT_GT(straight, 100);
    }
    // Scattered through: the density of the direction is the phase density of the scattered
    // share.
    Node scattering = make("scattering");
    setReal(scattering, "albedo", 0.8);
    setReal(scattering, "anisotropy", 0.4);
    ASSERT_TRUE(sheet.input("scattering").setNode(scattering));
    MaterialStd m(sheet);
    m.prepare();
    int through = 0;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(shade(m, rng, wo));
        ScatterSample s;
        m.sample(s, rng, point());
        if (s.pdf < 1e-6f || s.direction.z > 0 || s.smoothness == -1) continue;
        ++through;
        const StdLayerPayload& p = payload();
        const float3 up{-s.direction.x, -s.direction.y, -s.direction.z};
        const float expected = (1 - p.coatProbability) * (1 - p.medium.passProbability) *
                               hl::korvel::SchlickPhase::pdf(wo, up, p.medium.anisotropy);
        EXPECT_NEAR(s.pdf, expected, 1e-4f * expected);
        // The light connection from behind along that direction has the same density and
        // weight: a density the sampling never has unbalances the light's samples against it.
        const Spectral8 weight = s.weight;
        MaterialEvaluate list;
        m.evaluate(list, point(), s.direction, {0, 0, 1});
        ASSERT_EQ(list.count, 1u);
        EXPECT_NEAR(list.contributions[0].pdf, s.pdf, 1e-4f * s.pdf);
        EXPECT_NEAR(mean(list.contributions[0].weight), mean(weight), 1e-3f * mean(weight));
    }
    EXPECT_GT(through, 50);
}

// A clear sheet reflects by both its faces, every inner reflection summed: 2R / (1 + R) of the
// face's R, and passes the rest, head-on and at 45 degrees; a rough one's light connections
// take the far face's reflection too, agreeing with its samples. The walk reflected by the near
// face alone (R, and 1 - R through).
TEST_F(StdShadingTest, AClearSheetReflectsByBothFaces) {
    Node sheet = make("sheet");
    setReal(sheet, "ior", 1.5);
    MaterialStd smooth(sheet);
    smooth.prepare();
    for (const float c : {1.0f, 0.70710678f}) {
        SCOPED_TRACE(c);
        const float3 wo{std::sqrt(1 - c * c), 0, c};
        const float f = hl::korvel::fresnelDielectric(c, 1.0f, 1.5f);
        double reflected = 0, passed = 0;
        const int n = 50000;
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(shade(smooth, rng, wo));
            ScatterSample s;
            smooth.sample(s, rng, point());
            if (s.pdf < 1e-6f) continue;
            (s.direction.z > 0 ? reflected : passed) += mean(s.weight);
        }
        EXPECT_NEAR(reflected / n, 2 * f / (1 + f), 0.03 * 2 * f / (1 + f));
        EXPECT_NEAR((reflected + passed) / n, 1, 0.005);
    }
    setReal(sheet, "roughness", 30);
    MaterialStd rough(sheet);
    rough.prepare();
    const Estimate e = monteCarlo(rough, {0.5f, 0, 0.8660254f}, 1, 40000);
    EXPECT_NEAR(e.evaluated, e.sampled, 4 * (e.sampledSe + e.evaluatedSe));
}

TEST_F(StdShadingTest, ClearCoatedWhiteConductorKeepsItsEnergy) {
    Node n = coated("conductor", 0);
    setRgb(n, "reflectance", 1, 1, 1);
    setReal(n, "roughness", 50);
    MaterialStd m(n);
    m.prepare();
    EXPECT_NEAR(sampledAlbedo(m, {0.5f, 0, 0.8660254f}, 20000), 1.0, 0.04);
}

// A white medium that absorbs nothing over a white base in a white furnace: every scatter on the
// way back up from the base leaves the layer, so all the light comes back, whatever the coat's
// roughness and the phase function; the connections evaluate the same way up.
TEST_F(StdShadingTest, WhiteScatteringMediumOverAnOpaqueBaseKeepsItsEnergy) {
    struct Case {
        const char* base;
        double coatRoughness, anisotropy;
    };
    const Case cases[] = {{"orenNayar", 0, -0.147},
                          {"conductor", 0, -0.147},
                          {"orenNayar", 30, -0.5},
                          {"conductor", 30, 0.3},
                          {"orenNayar", 0, 0.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " coat " + std::to_string(c.coatRoughness) + " g " +
                     std::to_string(c.anisotropy));
        Node layer;
        Node n = coated(c.base, c.coatRoughness, &layer);
        setRgb(n, "reflectance", 1, 1, 1);
        if (std::string(c.base) == "orenNayar") {
            setReal(n, "gd", 0);
        } else {
            setReal(n, "roughness", 0);
        }
        setReal(layer, "ior", 1.5);
        ASSERT_TRUE(layer.input("scattering").setNode(whiteMedium(c.anisotropy)));
        MaterialStd m(n);
        m.prepare();
        EXPECT_NEAR(sampledAlbedo(m, {0.5f, 0, 0.8660254f}, 40000), 1.0, 0.02);
        if (c.coatRoughness > 0) {
            const Estimate e = monteCarlo(m, {0.5f, 0, 0.8660254f}, 1, 40000);
            EXPECT_NEAR(e.evaluated, e.sampled, 4 * std::hypot(e.sampledSe, e.evaluatedSe) + 0.01);
        }
    }
}

// The same medium between two interfaces: a sheet, and a coated clear dielectric seen from
// outside and from inside, return or pass all the light.
TEST_F(StdShadingTest, WhiteScatteringMediumBetweenTwoInterfacesKeepsItsEnergy) {
    struct Case {
        const char* type;
        double ior, coatRoughness, anisotropy;
        bool inside;
    };
    const Case cases[] = {
        {"sheet", 1.275, 25, -0.15, false},    {"sheet", 1.5, 0, 0.6, false},
        {"dielectric", 1.5, 25, -0.49, false}, {"dielectric", 1.5, 25, -0.49, true},
        {"dielectric", 1.49, 10, 0, false},    {"dielectric", 1.49, 10, 0, true}};
    const Spectral8 glass = Spectral8::splat(1.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " ior " + std::to_string(c.ior) + " coat " +
                     std::to_string(c.coatRoughness) + " g " + std::to_string(c.anisotropy) +
                     (c.inside ? ", from inside" : ""));
        const bool sheet = std::string(c.type) == "sheet";
        const Node n = whiteMediumStack(c.type, c.ior, c.coatRoughness, c.anisotropy);
        MaterialStd m(n);
        m.prepare();
        // Behind a sheet is the incident medium.
        const Spectral8* far = sheet ? &air : c.inside ? &glass : nullptr;
        EXPECT_NEAR(sampledAlbedo(m, {0.5f, 0, 0.8660254f}, 40000, far), 1.0, 0.01);
    }
}

// Light scattered in a coated white medium leaves through the coat: refracted, less its exit
// reflectance, trapped past the critical angle. Seen along the normal, its lobe f cos over the
// light's angle then falls as a brute-force walk of the layer finds (smooth coat of the stack's
// index over a white slab of optical depth 1 over glass: the figures below are f cos over the
// diffuse reflectance; deeper slabs differ by 3 %, and the coats here are rough). Left unbent, it
// spread as the phase function does inside: 0.23, 0.17 and 0.13 for the urethane stack, flat at
// 0.16 for the polypropylene one.
TEST_F(StdShadingTest, ScatteredLightLeavesAWhiteLayerThroughItsCoat) {
    struct Case {
        const char* name;
        double ior, coatRoughness, baseRoughness, anisotropy, expected[3];
    };
    const Case cases[] = {{"urethane", 1.5, 12.5, 0, -0.147, {0.303, 0.219, 0.105}},
                          {"polypropylene", 1.49, 20, 20, 0, {0.296, 0.221, 0.105}}};
    const double angles[] = {20, 49, 70};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node n = whiteMediumStack("dielectric", c.ior, c.coatRoughness, c.anisotropy);
        setReal(n, "roughness", c.baseRoughness);
        MaterialStd m(n);
        m.prepare();
        // The diffuse reflectance: the sampled light above that the coat did not reflect.
        double diffuse = 0;
        const int hits = 60000;
        for (int i = 0; i < hits; ++i) {
            ScatterSample s;
            if (!shade(m, rng, {0, 0, 1})) continue;
            m.sample(s, rng, point());
            if (s.pdf >= 1e-6f && s.direction.z > 0 && s.smoothness < 0.5f)
                diffuse += mean(s.weight);
        }
        diffuse /= hits;
        ASSERT_GT(diffuse, 0.1);
        for (int a = 0; a < 3; ++a) {
            const double t = angles[a] * kPi / 180;
            const float3 wi{float(std::sin(t)), 0, float(std::cos(t))};
            double fcos = 0;
            for (int i = 0; i < hits; ++i) {
                if (!shade(m, rng, {0, 0, 1})) continue;
                MaterialEvaluate list;
                m.evaluate(list, point(), wi, {0, 0, 1});
                for (uint32_t k = 0; k < list.count; ++k) {
                    const Contribution& e = list.contributions[k];
                    if (e.smoothness < 0.5f) fcos += double(e.pdf) * mean(e.weight);
                }
            }
            EXPECT_NEAR(fcos / hits / diffuse, c.expected[a], 0.1 * c.expected[a])
                << angles[a] << " degrees";
        }
    }
}

// Seen at an angle, the view enters a coated clear body's white medium bent by the coat, and
// the medium's phase function splits about that inside direction what goes back out and what
// on into the body. The figures are R (all of the sampled light above, the coat's reflection
// included) from a brute-force walk of the stack: a smooth coat of the stack's index (exact
// Fresnel, refraction both ways), the white medium scattering once in each crossing (albedo 1:
// no crossing passes straight) by the Schlick phase function of its anisotropy, the light the
// coat turns back inside leaving through it (as the walk takes it), an index-matched base that
// passes on all that reaches it; 2,000,000 paths, within 0.001. Split about the unbent view, the
// urethane stack's backward phase function returned 0.652 and 0.641 at 49 and 70 degrees.
// The light connections read the same diffuse light as the sampled directions.
TEST_F(StdShadingTest, ACoatedClearBodysMediumSplitsTheRefractedView) {
    struct Case {
        const char* name;
        double ior, coatRoughness, baseRoughness, anisotropy, reflected[4];
    };
    const Case cases[] = {
        {"urethane", 1.5, 12.5, 0, -0.147, {0.6941, 0.6901, 0.6781, 0.7059}},
        {"polypropylene", 1.49, 20, 20, 0, {0.5191, 0.5190, 0.5271, 0.5847}}};
    const double angles[] = {0, 20, 49, 70};
    const int hits = korvel_test::kChecksFigures ? 100000 : 30000;
    for (const Case& c : cases) {
        Node n = whiteMediumStack("dielectric", c.ior, c.coatRoughness, c.anisotropy);
        setReal(n, "roughness", c.baseRoughness);
        MaterialStd m(n);
        m.prepare();
        for (int a = 0; a < 4; ++a) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(angles[a]) + " degrees");
            const double t = angles[a] * kPi / 180;
            const float3 view{float(std::sin(t)), 0, float(std::cos(t))};
            double reflected = 0, diffuse = 0, connected = 0;
            for (int i = 0; i < hits; ++i) {
                ScatterSample s;
                if (!shade(m, rng, view)) continue;
                m.sample(s, rng, point());
                if (s.pdf < 1e-6f || s.direction.z <= 0) continue;
                reflected += mean(s.weight);
                if (s.smoothness < 0.5f) diffuse += mean(s.weight);
            }
            for (int i = 0; i < hits; ++i) {
                if (!shade(m, rng, view)) continue;
                // A light direction uniform over the hemisphere above.
                const float z = float(rng.sample1Df()), phi = 2 * kPi * rng.sample1Df();
                const float r = std::sqrt(std::max(0.0f, 1 - z * z));
                MaterialEvaluate list;
                m.evaluate(list, point(), {r * std::cos(phi), r * std::sin(phi), z}, {0, 0, 1});
                for (uint32_t k = 0; k < list.count; ++k) {
                    const Contribution& e = list.contributions[k];
                    if (e.smoothness < 0.5f) connected += double(e.pdf) * mean(e.weight) * 2 * kPi;
                }
            }
            EXPECT_NEAR(reflected / hits, c.reflected[a], 0.025 * c.reflected[a]);
            EXPECT_NEAR(connected / hits, diffuse / hits, 0.05 * diffuse / hits);
        }
    }
}

// From inside a coated clear body a point light, which no sampled way out can reach, lights the
// path through its connections as much as the sampled ways out bring from every direction out
// there (they gave nothing: the body's light from a point light was lost). The urethane and
// polypropylene stacks, under a coat of roughness 40: the uniform light directions here find a
// sharper coat's narrow lobe too rarely for a firm mean.
TEST_F(StdShadingTest, APointLightReachesTheInsideOfACoatedClearBody) {
    struct Case {
        const char* name;
        double ior, baseRoughness, anisotropy;
    };
    const Case cases[] = {{"urethane", 1.5, 0, -0.147}, {"polypropylene", 1.49, 20, 0}};
    // The viewer in the glass, the light out in the air.
    const Spectral8 glass = Spectral8::splat(1.5f);
    viewerEta = &glass;
    lightFlags = ShadingPoint::kPointLightSample;
    for (const Case& c : cases) {
        Node n = whiteMediumStack("dielectric", c.ior, 40, c.anisotropy);
        setReal(n, "roughness", c.baseRoughness);
        MaterialStd m(n);
        m.prepare();
        for (const float3 wo : {float3{0, 0, 1}, float3{0.6f, 0, 0.8f}}) {
            SCOPED_TRACE(std::string(c.name) + ", view z " + std::to_string(wo.z));
            const Estimate e = monteCarlo(m, wo, -1, 400000, &air);
            EXPECT_GT(e.sampled, 0.05);
            EXPECT_NEAR(e.evaluated, e.sampled,
                        4 * std::hypot(e.sampledSe, e.evaluatedSe) + 0.01 * e.sampled);
        }
    }
}

// From inside a coated clear body a sampled way out meets a distant light that the point also
// connects: the two are weighed by the densities of the way out given the way to the coat, which
// the connection draws as sampling does. The sample's density over its drawn part must be the
// connection's density toward the same direction (the way out's whole density holds the smooth
// base's crossing, some 1e12 times that).
TEST_F(StdShadingTest, AWayOutOfACoatedClearBodyWeighsAgainstItsConnectionByTheCoatsDensity) {
    static const Spectral8 glass = Spectral8::splat(1.5f);
    viewerEta = &glass;
    for (const double roughness : {10.0, 40.0}) {
        MaterialStd m(coated("dielectric", roughness));
        m.prepare();
        for (const float3 wo : {float3{0, 0, 1}, float3{0.6f, 0, 0.8f}}) {
            SCOPED_TRACE("coat roughness " + std::to_string(roughness) + ", view z " +
                         std::to_string(wo.z));
            int compared = 0;
            for (int i = 0; i < 400 && compared < 50; ++i) {
                if (!shade(m, rng, wo, &air)) continue;
                ScatterSample s;
                m.sample(s, rng, point());
                if (s.pdf < 1e-6f || !s.enteredEta || s.direction.z > -1e-3f) continue;
                MaterialEvaluate list;
                point().flags |= ShadingPoint::kDistantLightSample;
                m.evaluate(list, point(), s.direction, {0, 0, 1});
                // The connection's own way to the coat was reflected by the base.
                if (list.count == 0) continue;
                EXPECT_NEAR(list.contributions[0].pdf, s.pdf / s.drawnPdf,
                            1e-2 * s.pdf / s.drawnPdf);
                ++compared;
            }
            EXPECT_EQ(compared, 50);
        }
    }
}

// A white scattering sheet lit from one direction sends all of that light back or through,
// whatever the incidence and the phase function: the faces reflect their share, the scatter the
// rest (its light turned back inside by a face scatters again). The light connections, read
// from the light's side (a lamp's light) and from the viewer's (a dome's light), both sum to 1.
// The scatter's weight was the phase density's, which at normal incidence passed on half of
// what crossed; the even phase function's 2 |cos| kept that but lost the faces' inner
// reflections (0.93 head-on at index 1.275).
TEST_F(StdShadingTest, AWhiteScatteringSheetSendsOnAllTheLightOfEveryIncidence) {
    struct Case {
        double ior, anisotropy;
    };
    const Case cases[] = {{1.275, 0}, {1.275, 0.5}, {1.275, -0.5}, {1.5, 0.3}};
    constexpr int kRings = 48, kSpokes = 48;
    for (const Case& c : cases) {
        const Node n = whiteMediumStack("sheet", c.ior, 0, c.anisotropy);
        MaterialStd m(n);
        m.prepare();
        // The near face alone: the medium scatters every crossing, so none of the light reaches
        // the far face straight.
        const auto facesReflect = [&](float cosine) {
            return double(hl::korvel::fresnelDielectric(cosine, 1.0f, float(c.ior)));
        };
        // f |cos a| |cos b| summed over the hemisphere of the free direction, with the fixed
        // one above (light on the viewer's side) and below (light behind).
        const auto spread = [&](float fixedCosine, bool fixedIsLight) {
            const float3 fixedUp{std::sqrt(1 - fixedCosine * fixedCosine), 0, fixedCosine};
            double sum = 0;
            for (int i = 0; i < kRings; ++i) {
                const float z = (i + 0.5f) / kRings;
                for (int j = 0; j < kSpokes; ++j) {
                    const float phi = 2 * kPi * (j + 0.5f) / kSpokes, r = std::sqrt(1 - z * z);
                    const float3 free{r * std::cos(phi), r * std::sin(phi), z};
                    for (const float side : {1.0f, -1.0f}) {
                        const float3 wo = fixedIsLight ? free : fixedUp;
                        float3 wi = fixedIsLight ? fixedUp : free;
                        wi.z *= side;
                        if (!shade(m, rng, wo)) continue;
                        MaterialEvaluate list;
                        m.evaluate(list, point(), wi, {0, 0, 1});
                        // pdf x weight = f |cos wi|; the free direction's |cos| weighs it.
                        for (uint32_t k = 0; k < list.count; ++k) {
                            const Contribution& e = list.contributions[k];
                            const double f = e.pdf * mean(e.weight) / std::fabs(wi.z);
                            sum += f * z;
                        }
                    }
                }
            }
            return sum * (1.0 / kRings) * (2 * kPi / kSpokes);
        };
        for (const float cosine : {1.0f, 0.6f, 0.2f}) {
            SCOPED_TRACE("ior " + std::to_string(c.ior) + " g " + std::to_string(c.anisotropy) +
                         " cos " + std::to_string(cosine));
            const double lamp = facesReflect(cosine) + spread(cosine, true);
            const double dome = facesReflect(cosine) + spread(cosine, false);
            EXPECT_NEAR(lamp, 1, 0.01);
            EXPECT_NEAR(dome, 1, 0.01);
        }
    }
}

// A white isotropic scattering sheet with smooth faces, against a brute-force walk of the same
// sheet: light enters through the near face (1 - F), the medium scatters it on every crossing,
// and each face it meets passes it (1 - F) or turns it back to scatter again. The faces' mirror
// is the near face's F alone, and the rest leaves half on each side. Reflecting as a clear
// pane does (2F / (1 + F)) took the far face's share from the scatter: 1.5 % head-on, 10 % at
// 70 degrees.
TEST_F(StdShadingTest, AWhiteScatteringSheetWithSmoothFacesMatchesABruteForceWalk) {
    constexpr double kIor = 1.275;
    const auto face = [&](double c) { return double(hl::korvel::fresnelDielectric(float(c), 1.0f, float(kIor))); };
    const Node n = whiteMediumStack("sheet", kIor, 0, 0);
    MaterialStd m(n);
    m.prepare();
    hl::korvel::StandardRandomManager walk(17, 19);
    for (const float z : {1.0f, 0.7071f, 0.342f}) {
        SCOPED_TRACE("cos " + std::to_string(z));
        double bruteR, bruteT;
        whiteSheetWalk(bruteR, bruteT, kIor, z, walk);
        // The material: its connection over cosine-drawn directions of each side, and the
        // mirror share of its samples.
        const float x = std::sqrt(1 - z * z);
        double R = 0, T = 0, mirror = 0;
        constexpr int kHits = 20000;
        for (int i = 0; i < kHits; ++i) {
            if (!shade(m, rng, float3{x, 0, z})) continue;
            ScatterSample s;
            m.sample(s, rng, point());
            if (s.pdf >= 1e-6f && std::fabs(s.direction.z - z) < 1e-4f &&
                std::fabs(s.direction.x + x) < 1e-3f)
                mirror += mean(s.weight) / kHits;
            hl::korvel::float2 u;
            rng.sample2Df(u);
            const float c = std::sqrt(u.x), t = std::sqrt(1 - c * c), phi = 2 * kPi * u.y;
            for (const float side : {1.0f, -1.0f}) {
                MaterialEvaluate list;
                m.evaluate(list, point(), {t * std::cos(phi), t * std::sin(phi), side * c}, {0, 0, 1});
                double f = 0;
                for (uint32_t k = 0; k < list.count; ++k)
                    f += double(list.contributions[k].pdf) * mean(list.contributions[k].weight);
                (side > 0 ? R : T) += f / (c / kPi) / kHits;
            }
        }
        EXPECT_NEAR(mirror, face(z), 0.1 * face(z));
        EXPECT_NEAR(R / bruteR, 1, 0.01);
        EXPECT_NEAR(T / bruteT, 1, 0.01);
    }
}

TEST_F(StdShadingTest, AlbedoOnlyWhereTheWalkReachedTheBase) {
    Node layer;
    Node n = coated("conductor", 20, &layer);
    setRgb(n, "reflectance", 0.9, 0.6, 0.3);
    MaterialStd clear(n);
    clear.prepare();
    ASSERT_TRUE(shade(clear, rng, {0, 0.6f, 0.8f}));
    Spectral8 a;
    ASSERT_TRUE(clear.albedo(a, point()));
    // The base's reflectance at normal incidence: warm, below 1.
    EXPECT_GT(a[7], a[0]);
    EXPECT_LT(a[7], 1.0f);

    // A medium that always scatters sends part of the walks back out before the base.
    Node s = make("scattering");
    setReal(s, "albedo", 1);
    ASSERT_TRUE(layer.input("scattering").setNode(s));
    MaterialStd hazy(n);
    hazy.prepare();
    int reached = 0, walks = 0;
    for (int i = 0; i < 400; ++i) {
        if (!shade(hazy, rng, {0, 0.6f, 0.8f})) continue;
        ++walks;
        Spectral8 b;
        if (!hazy.albedo(b, point())) continue;
        ++reached;
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(b[k], a[k], 1e-5f);
    }
    EXPECT_GT(reached, walks / 5);
    EXPECT_LT(reached, walks);
}

TEST_F(StdShadingTest, NothingAllocatedPerHit) {
    if (!AllocationCounter::enabled()) GTEST_SKIP() << "allocations are the sanitizer's";
    Node metal = coated("conductor", 30);
    Node layer;
    Node scatteringMetal = coated("conductor", 30, &layer);
    Node s = make("scattering");
    setReal(s, "albedo", 0.5);
    ASSERT_TRUE(layer.input("scattering").setNode(s));
    Node glass = make("dielectric");
    setReal(glass, "roughness", 20);
    Node sheet = make("sheet");
    MaterialStd a(metal), b(scatteringMetal), c(glass), d(sheet);
    for (MaterialStd* m : {&a, &b, &c, &d}) m->prepare();
    shade(a, rng, {0, 0.6f, 0.8f});  // first calls outside the count
    AllocationCounter counter;
    uint64_t samples = 0;
    for (int i = 0; i < 50; ++i) {
        for (const MaterialStd* m : {&a, &b, &c, &d}) {
            if (!shade(*m, rng, {0, 0.6f, 0.8f})) continue;
            ScatterSample sample;
            m->sample(sample, rng, point());
            samples += sample.pdf >= 1e-6f;
            MaterialEvaluate list;
            m->evaluate(list, point(), {0.3f, 0.0f, 0.9539392f}, {0, 0, 1});
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(samples, 100u);
}

// A clear coat over a clear glass loses nothing: from outside the path reflects off the coat or
// the base or enters the glass, from inside it stays inside or leaves; the sampled weights
// average 1 either way, and most paths cross the surface.
TEST_F(StdShadingTest, ClearCoatedGlassKeepsItsEnergyFromBothSides) {
    struct Case {
        double coatRoughness, baseRoughness, layerIor;
    };
    for (const Case& c : {Case{0, 0, 1.5}, Case{10, 0, 1.5}, Case{20, 10, 1.35}}) {
        Node layer;
        Node n = coated("dielectric", c.coatRoughness, &layer);
        setReal(n, "roughness", c.baseRoughness);
        setReal(n, "ior", 1.5);
        setRgb(n, "transmittance", 1, 1, 1);
        setReal(layer, "ior", c.layerIor);
        MaterialStd m(n);
        m.prepare();
        ASSERT_TRUE(m.hasCoat());
        EXPECT_EQ(m.sides, 7);
        for (const Spectral8* far : {static_cast<const Spectral8*>(nullptr), &std::as_const(air)}) {
            double sum = 0;
            int entered = 0;
            const int count = 20000;
            for (int i = 0; i < count; ++i) {
                ScatterSample s;
                if (!shade(m, rng, {0.5f, 0, 0.8660254f}, far)) continue;
                m.sample(s, rng, point());
                if (s.pdf < 1e-6f) continue;
                sum += mean(s.weight);
                if (s.enteredEta && s.direction.z < 0) ++entered;
            }
            EXPECT_NEAR(sum / count, 1.0, 0.05)
                << c.coatRoughness << " " << (far ? "inside" : "outside");
            EXPECT_GT(entered, count / 2);
        }
    }
}

// A shadow ray crosses a smooth coat over a smooth glass, losing the coat's reflection and what
// the medium absorbs; a rough coat stops it as a rough glass does.
TEST_F(StdShadingTest, ShadowsThroughACoatedGlass) {
    Node layer;
    Node n = coated("dielectric", 0, &layer);
    setReal(n, "roughness", 0);
    setReal(n, "ior", 1.5);
    setReal(layer, "ior", 1.5);
    MaterialStd clear(n);
    clear.prepare();
    Spectral8 tint;
    EXPECT_EQ(
        clear.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false),
        1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(tint[i], 0.96f, 1e-5f);

    setRgb(layer, "transmittance", 0.5, 0.5, 0.5);
    MaterialStd tinted(n);
    tinted.prepare();
    tinted.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false);
    EXPECT_NEAR(mean(tint), 0.48f, 0.02f);

    setReal(layer, "roughness", 20);
    MaterialStd frosted(n);
    frosted.prepare();
    frosted.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false);
    EXPECT_LT(tint[0], 0.0f);
}

// The solver asks the kernel for any hit only where every caster blocks at its first surface:
// a material that says it blocks every shadow ray must answer full, untinted coverage from every
// direction; a smooth one, a see-through one or smooth coated glass lets some light through.
TEST_F(StdShadingTest, BlocksEveryShadowRayOnlyWhereItsShadowAlwaysBlocks) {
    Node roughMetal = make("conductor");
    setReal(roughMetal, "roughness", 30);
    Node mirror = make("conductor");
    setReal(mirror, "roughness", 0);
    Node veiledMetal = make("conductor");
    setReal(veiledMetal, "roughness", 30);
    setReal(veiledMetal, "opacity", 50);
    Node coatedMetal = coated("conductor", 30);
    setReal(coatedMetal, "roughness", 40);
    Node frosted = make("dielectric");
    setReal(frosted, "roughness", 60);
    Node clear = make("dielectric");
    setReal(clear, "roughness", 0);
    Node clearLayer;
    Node coatedClear = coated("dielectric", 0, &clearLayer);
    setReal(coatedClear, "roughness", 0);
    Node diffuse = make("orenNayar");
    const struct {
        const char* name;
        Node node;
        bool blocks;
    } cases[] = {
        {"rough conductor", roughMetal, true},
        {"smooth conductor", mirror, false},
        {"half opaque", veiledMetal, false},
        {"coated conductor", coatedMetal, true},
        {"rough glass", frosted, true},
        {"smooth glass", clear, false},
        {"smooth coated glass", coatedClear, false},
        {"oren-nayar", diffuse, true},
    };
    for (const auto& c : cases) {
        MaterialStd m(c.node);
        m.prepare();
        EXPECT_EQ(m.blocksEveryShadowRay(), c.blocks) << c.name;
        if (!m.blocksEveryShadowRay()) continue;
        for (float cosine : {1.0f, 0.5f, 0.05f}) {
            Spectral8 tint;
            EXPECT_EQ(m.shadowTransmission(tint, cosine, &record, &wavelengths(), nullptr, nullptr,
                                           0, false),
                      1.0f)
                << c.name;
            EXPECT_LT(tint[0], 0.0f) << c.name << " " << cosine;
        }
    }
}

}  // namespace
}  // namespace korvel_test
