/*
 * Exercises three simple materials through one shared shading point: a diffuse one, one that
 * passes straight through, and a shadow one that transmits fully yet answers light. The fixture's
 * setup() fills sp() for a view direction, and the sample and evaluate calls that follow read that
 * point, so it must run first. Results are checked against closed forms such as the cosine density
 * cos / pi, and sampled values are compared with evaluated ones. Some tests overwrite the view
 * direction in sp() after setup, which affects every later call in that test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/util/vector_ops.h"
#include "material_fixture.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

/// Fixed sampling draws, for the edge of the cosine sampling.
class FixedRandom : public StandardRandomManager {
public:
    FixedRandom(float u1, float u2) : StandardRandomManager(1, 1), m_u{u1, u2} {}
    // Every call gives the same pair, written to `out` and also returned by reference, so a caller
    // may use either.
    float2& sample2Df(float2& out) override { return out = m_u; }

private:
    float2 m_u;
};

class PlainMaterials : public korvel_test::MaterialFixture {
protected:
    /// A prepared built-in Lambert. The frame of sp() is the identity, so local and world
    /// directions coincide.
    const MaterialLambert& lambert(float r, float g, float b) {
        // The returned reference is to one member, so a second call also changes the material that
        // earlier references see.
        m_lambert.update(r, g, b);
        m_lambert.prepare();
        return m_lambert;
    }

private:
    MaterialLambert m_lambert{Node()};
};

TEST_F(PlainMaterials, LambertFieldsAndAlbedo) {
    // The inner parentheses matter: without them the line would declare a function named m.
    MaterialLambert m((Node()));
    // 2 and -1 lie outside 0..1 on purpose: the field keeps them raw, while the spectral albedo
    // below must stay within range.
    m.update(2, -1, 0.5f);
    EXPECT_EQ(m.reflectanceColor[0], 2.0f);  // kept as given
    EXPECT_EQ(m.reflectanceColor[1], -1.0f);
    EXPECT_EQ(m.sides, 1);
    EXPECT_EQ(m.componentCount, 1u);
    EXPECT_EQ(m.minSmoothness, 0.0f);
    EXPECT_EQ(m.shadingPointSize, ShadingPoint::kHeaderSize + sizeof(Spectral8));
    ASSERT_TRUE(setup(m, {0, 0, 1}));
    Spectral8 albedo;
    ASSERT_TRUE(m.albedo(albedo, sp()));
    const Spectral8 expected = spectralFromRgb8(wavelengths(), 2, -1, 0.5f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_GE(albedo[k], 0.0f);
        EXPECT_LE(albedo[k], 1.0f);
        // Exact equality works because both sides convert the same raw colour at the same
        // wavelengths.
        EXPECT_EQ(albedo[k], expected[k]);
    }

    // A node's constant reflectance is read by prepare; a connected one per hit.
    Node n = scene().createNode("lambert", "");
    ASSERT_TRUE(n.input("reflectance").setRgba({0.1, 0.2, 0.3, 1}));
    MaterialLambert fromNode(n);
    // The constructor leaves the node's value unread, so the colour is still 0 until prepare()
    // runs.
    EXPECT_EQ(fromNode.reflectanceColor[0], 0.0f);
    fromNode.prepare();
    EXPECT_TRUE(fromNode.isPrepared());
    EXPECT_FLOAT_EQ(fromNode.reflectanceColor[2], 0.3f);
    // White differs from the constant 0.1, 0.2, 0.3, so an albedo near 1 can come only from the
    // connection.
    connectValue(n.input("reflectance"), {1, 1, 1, 1});
    MaterialLambert connected(n);
    connected.prepare();
    resetPoint();
    ASSERT_TRUE(setup(connected, {0, 0, 1}));
    ASSERT_TRUE(connected.albedo(albedo, sp()));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(albedo[k], 1.0f, 1e-6f);
}

TEST_F(PlainMaterials, LambertSampledAndEvaluatedAgree) {
    const MaterialLambert& m = lambert(0.8f, 0.4f, 0.2f);
    const float s = std::sqrt(0.5f);
    ASSERT_TRUE(setup(m, {s, 0, s}));
    const Spectral8 albedo = sp().payloadAs<MaterialLambert::Payload>()->albedo;
    for (int i = 0; i < 64; ++i) {
        ScatterSample sample;
        m.sample(sample, rng, sp());
        // A zero pdf marks a rejected draw; its other fields are not checked.
        if (sample.pdf == 0.0f) continue;
        EXPECT_EQ(sample.shadingPoint, &sp());
        EXPECT_EQ(sample.smoothness, 0.0f);
        EXPECT_EQ(sample.wavelengthIndex, 255);
        EXPECT_EQ(sample.enteredEta, nullptr);
        // The frame is the identity, so z is the cosine to the normal. With z = 0.8 the pdf is 0.8
        // / pi, about 0.2546.
        const float c = sample.direction.z;
        EXPECT_NEAR(length(sample.direction), 1.0f, 1e-5f);
        EXPECT_NEAR(sample.pdf, c / float(M_PI), 1e-6f);
        MaterialEvaluate list;
        m.evaluate(list, sp(), sample.direction, {0, 0, 1});
        ASSERT_EQ(list.numContributions(), 1u);
        const Contribution& e = list.contributions[0];
        EXPECT_NEAR(e.pdf, sample.pdf, 1e-6f);
        for (int k = 0; k < 8; ++k) {
            // f |cos| = albedo / pi * cos = pdf * weight
            EXPECT_NEAR(albedo[k] / float(M_PI) * c, e.pdf * e.weight[k], 1e-6f);
            EXPECT_NEAR(sample.pdf * sample.weight[k], e.pdf * e.weight[k], 1e-6f);
        }
    }
}

TEST_F(PlainMaterials, WhiteFurnaceReturnsTheClampedAlbedo) {
    const MaterialLambert& m = lambert(2, -1, 0.5f);
    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));
    const Spectral8 albedo = sp().payloadAs<MaterialLambert::Payload>()->albedo;
    // Each sample carries weight = f cos / pdf; their mean is the directional albedo.
    const int n = 20000;
    double sum[8] = {};
    for (int i = 0; i < n; ++i) {
        ScatterSample sample;
        m.sample(sample, rng, sp());
        // A rejected draw still counts in n, so it lowers the mean as a zero. For this material f
        // cos / pdf is the albedo itself, which is why the tolerance can be tight.
        if (sample.pdf == 0.0f) continue;
        for (int k = 0; k < 8; ++k) sum[k] += sample.weight[k];
    }
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(sum[k] / n, albedo[k], 1e-3) << k;

    // The evaluated lobe integrates to the same: the mean of f cos / p over uniform directions.
    double integral = 0.0;
    for (int i = 0; i < n; ++i) {
        float2 u;
        rng.random2Df(u);
        // A uniform z with a uniform angle covers the hemisphere evenly, at density 1 / (2 pi);
        // the factor 2 * M_PI below divides by that density.
        const float z = u.x, r = std::sqrt(1 - z * z), phi = 2 * float(M_PI) * u.y;
        MaterialEvaluate list;
        m.evaluate(list, sp(), {r * std::cos(phi), r * std::sin(phi), z}, {0, 0, 1});
        if (list.numContributions() == 1) {
            // Each term is 2 * albedo * z: with albedo 0.5 and z = 0.8 it is 0.8. The mean of z is
            // 0.5, so the average tends to the albedo.
            integral += list.contributions[0].pdf * list.contributions[0].weight[2] * 2 * M_PI;
        }
    }
    // The standard error is about 0.004 for an albedo of 1, so the tolerance leaves room for
    // nearly five of them.
    EXPECT_NEAR(integral / n, albedo[2], 0.02);
}

TEST_F(PlainMaterials, EvaluationRefusesOtherSides) {
    const MaterialLambert& m = lambert(0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(setup(m, {0, 0, 1}));
    struct Case {
        float3 wi, face;
    };
    const float s = std::sqrt(0.5f);
    // A direction needs a positive cosine to both normals. The first row has z = -0.707 but +0.707
    // against `face`, the second has the signs swapped, and the third has zero for both.
    const Case refused[] = {
        {{s, 0, -s}, {0, 0, -1}},  // below the shading surface, even if the geometry allows it
        {{0, s, s}, {0, -1, 0}},   // above the shading surface, below the geometric one
        {{1, 0, 0}, {0, 0, 1}},    // in the tangent plane
    };
    for (const Case& c : refused) {
        MaterialEvaluate list;
        m.evaluate(list, sp(), c.wi, c.face);
        EXPECT_EQ(list.numContributions(), 0u) << c.wi.x << " " << c.wi.y << " " << c.wi.z;
    }
    // A viewer in the tangent plane of a point that was set up anyway: nothing.
    sp().woLocal.z = 0.0f;
    MaterialEvaluate list;
    m.evaluate(list, sp(), {0, 0, 1}, {0, 0, 1});
    EXPECT_EQ(list.numContributions(), 0u);
}

TEST_F(PlainMaterials, CosineSamplingEdge) {
    const MaterialLambert& m = lambert(0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(setup(m, {0, 0, 1}));
    FixedRandom edge(1.0f, 0.3f);
    ScatterSample sample;
    // Starts non-zero so that the test fails unless sample() writes the 0 itself.
    sample.pdf = 5;
    m.sample(sample, edge, sp());
    EXPECT_EQ(sample.pdf, 0.0f);

    BidirSample b;
    const Spectral8 w = Spectral8::splat(0.5f);
    const double edgeU[2] = {1.0, 0.3};
    // A first draw of 1 puts the direction in the tangent plane, where the cosine and the density
    // are both 0.
    EXPECT_FALSE(sampleCosineBidirectional(b, 0.7, w, edgeU));
    // The radius is sqrt(0.36) = 0.6 and the height sqrt(1 - 0.36) = 0.8; 0.25 of a turn points
    // along y, giving (0, 0.6, 0.8).
    const double u[2] = {0.36, 0.25};
    ASSERT_TRUE(sampleCosineBidirectional(b, 0.7, w, u));
    EXPECT_NEAR(b.direction[0], 0.0, 1e-12);
    EXPECT_NEAR(b.direction[1], 0.6, 1e-12);
    EXPECT_NEAR(b.direction[2], 0.8, 1e-12);
    EXPECT_NEAR(b.pdfForward, 0.8 / M_PI, 1e-12);
    // The reverse density uses the cosine passed in, 0.7, not the sampled one.
    EXPECT_NEAR(b.pdfReverse, 0.7 / M_PI, 1e-12);
    EXPECT_EQ(b.weightReverse[3], 0.5f);
    EXPECT_EQ(b.lobeFlag, 0);
}

TEST_F(PlainMaterials, LambertBidirectional) {
    const MaterialLambert& m = lambert(0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));
    BidirSampleList list;
    list.u1 = 0.36;
    list.u2 = 0.5;
    list.checkCosine = 1;
    m.sampleBidirectional(list, sp());
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.sample.shadingPoint, &sp());
    // The reverse density comes from the viewer's cosine, 0.8 in the setup above.
    EXPECT_NEAR(list.sample.pdfReverse, 0.8 / M_PI, 1e-7);

    BidirEvaluate eval;
    m.evaluateBidirectional(eval, {0, 0.6, 0.8}, {0, 0, 1}, sp());
    ASSERT_EQ(eval.numContributions(), 1u);
    EXPECT_NEAR(eval.contributions[0].pdfForward, 0.8 / M_PI, 1e-7);

    // A viewer below (cos_o = -0.5) passes the first test without `radiance` but appends nothing:
    // the reverse density is negative.
    sp().woLocal = {0, std::sqrt(0.75f), -0.5f};
    BidirEvaluate below;
    m.evaluateBidirectional(below, {0, 0.6, 0.8}, {0, 0, 1}, sp());
    EXPECT_EQ(below.numContributions(), 0u);
    BidirSampleList checked;
    checked.u1 = 0.36;
    // The viewer is still below the surface here, so with this check on the sampler must return
    // nothing.
    checked.checkCosine = 1;
    m.sampleBidirectional(checked, sp());
    EXPECT_EQ(checked.count, 0u);
}

TEST_F(PlainMaterials, BooleanPassesStraightThrough) {
    MaterialBoolean m((Node()));
    EXPECT_EQ(m.priority, -2147483647);
    EXPECT_TRUE(m.flags & Material::kPartialCoverage);
    EXPECT_EQ(m.minSmoothness, 1.0f);
    m.prepare();
    EXPECT_TRUE(m.isPrepared());
    const float3 wo{0, 0.6f, 0.8f};
    ASSERT_TRUE(setup(m, wo));
    // No far-side index: a private copy of the incident one.
    ASSERT_NE(sp().etaTo, nullptr);
    // The address must differ while the value matches, which tells a copy from a shared pointer.
    EXPECT_NE(sp().etaTo, &eta);
    EXPECT_EQ((*sp().etaTo)[4], 1.5f);

    ScatterSample s;
    m.sample(s, rng, sp());
    // There is a single possible direction, the negated `wo`, so pdf and weight are 1 and no
    // random choice shows in the result.
    EXPECT_EQ(s.pdf, 1.0f);
    EXPECT_EQ(s.weight[7], 1.0f);
    EXPECT_EQ(s.smoothness, -1.0f);
    EXPECT_EQ(s.enteredEta, sp().etaTo);
    EXPECT_FLOAT_EQ(s.direction.y, -0.6f);
    EXPECT_FLOAT_EQ(s.direction.z, -0.8f);

    BidirSampleList list;
    m.sampleBidirectional(list, sp());
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.sample.pdfForward, 1.0);
    EXPECT_FLOAT_EQ(float(list.sample.direction[2]), -0.8f);
    EXPECT_EQ(list.sample.smoothness, -1.0f);

    MaterialEvaluate eval;
    m.evaluate(eval, sp(), {0, 0, 1}, {0, 0, 1});
    // The straight-through direction is reached by sampling alone; evaluating a given direction
    // adds nothing.
    EXPECT_EQ(eval.numContributions(), 0u);
    Spectral8 tint;
    // The return value and the tint are separate results: 0 is returned while the tint stays at 1.
    EXPECT_EQ(m.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false),
              0.0f);
    EXPECT_EQ(tint[0], 1.0f);

    Spectral8 far = Spectral8::splat(1.33f);
    ASSERT_TRUE(m.setupShading(sp(), rng, wo, {0, 0, 1}, &eta, &far, 255, false));
    // A supplied index is kept by pointer, not copied, so it must outlive the use of the point.
    EXPECT_EQ(sp().etaTo, &far);
}

TEST_F(PlainMaterials, ShadowIsTransparentButAnswersLight) {
    MaterialShadow m;
    EXPECT_EQ(m.opacity, 0.0f);
    EXPECT_EQ(m.priority, -999999);
    EXPECT_EQ(m.uvChannel, 0);
    ASSERT_TRUE(setup(m, {0, 0, 1}));
    Spectral8 t;
    double distance = 1;
    const MediumEntry inside{};
    // The medium entry passed in comes back unchanged as the same pointer, and the transmission is
    // 1.
    EXPECT_EQ(m.transmit(t, nullptr, distance, nullptr, {0, 0, -1}, HitGeometry(), Frame(), nullptr,
                         &inside, nullptr, nullptr, -1.0f),
              &inside);
    EXPECT_EQ(t[0], 1.0f);
    ScatterSample s;
    m.sample(s, rng, sp());
    ASSERT_GT(s.pdf, 0.0f);
    EXPECT_EQ(s.weight[2], 1.0f);
    MaterialEvaluate eval;
    m.evaluate(eval, sp(), {0, 0.6f, 0.8f}, {0, 0, 1});
    ASSERT_EQ(eval.numContributions(), 1u);
    // Weight 1 with density 0.8 / pi is the response of a white diffuse surface, despite the zero
    // opacity.
    EXPECT_EQ(eval.contributions[0].weight[6], 1.0f);
    EXPECT_NEAR(eval.contributions[0].pdf, 0.8f / float(M_PI), 1e-6f);
    BidirSampleList list;
    list.u1 = 0.5;
    m.sampleBidirectional(list, sp());
    // A draw of 0.5 would give a valid cosine of about 0.707, so the empty list comes from the
    // material, not from an edge case.
    EXPECT_EQ(list.count, 0u);
}

}  // namespace
}  // namespace hl::korvel
