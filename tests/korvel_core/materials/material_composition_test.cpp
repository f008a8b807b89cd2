#include "korvel/core/materials/material_composition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "../support/allocation_counter.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/materials/material_volumetric.h"
#include "korvel/core/runtime/assertions.h"
#include "material_fixture.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// A leaf with fixed answers: one cosine-free sample and one contribution, a coverage and tint
// for shadows, an albedo; it records how its shading point was set up.
class StubLeaf : public Material {
public:
    explicit StubLeaf(const Node& n, float value) : Material(n), value(value) {
        sides = kReflects;
        minSmoothness = value;
        maxSmoothness = value;
        shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + 40);
        componentCount = 1;
    }
    void prepare() override { prepareFlagOnly(); }
    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override {
        if (fails) return false;
        return Material::setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                      keepNormal);
    }
    void sample(ScatterSample& out, RandomManager&, ShadingPoint& sp) const override {
        out.pdf = 0.5f;
        out.weight = Spectral8::splat(value);
        out.shadingPoint = &sp;
    }
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3&,
                  const float3&) const override {
        Contribution* c = list.append();
        c->pdf = 0.4f;
        c->weight = Spectral8::splat(value);
        c->shadingPoint = &sp;
        c->smoothness = 0;
    }
    float shadowTransmission(Spectral8& tint, float, EvalRecord*, const WavelengthSet*,
                             const Spectral8*, const Spectral8*, unsigned, bool) const override {
        if (tinted) tint = Spectral8::splat(value);
        return 0.5f;
    }
    bool albedo(Spectral8& out, const ShadingPoint&) const override {
        out = Spectral8::splat(value);
        return true;
    }
    float specularPassFraction(EvalRecord*) const override { return value > 0.5f ? 1.0f : 0.0f; }

    float value;
    bool fails = false;
    bool tinted = false;
};

// Sample draws of fixed value.
class FixedRandom : public StandardRandomManager {
public:
    explicit FixedRandom(float u) : StandardRandomManager(1, 1), u(u) {}
    float sample1Df() override { return u; }
    float u;
};

class BlendMaterial : public korvel_test::MaterialFixture {
protected:
    Node blend(const char* mixing = "unordered", const char* name = "") {
        Node b = scene().createNode("blendMaterial", name);
        EXPECT_TRUE(b.input("mixing").setString(mixing));
        return b;
    }
    // A sheet node with its stub material in the map.
    Node leaf(float value) {
        Node n = scene().createNode("sheet", "");
        leaves.push_back(std::make_unique<StubLeaf>(n, value));
        leaves.back()->prepare();
        map.set(NodeKey(n), leaves.back().get());
        return n;
    }
    // A smart node of the test module whose output names `target`.
    Node smart(const char* target, const char* name = "") {
        Node n = scene().createNode("keSmart", name);
        EXPECT_TRUE(n.input("target").setString(target));
        return n;
    }
    korvel_sdk::Input add(Node& b, const Node& material, double opacity = 100) {
        korvel_sdk::Input element = b.input("materials").appendElement();
        EXPECT_TRUE(element.input("material").setNode(material));
        EXPECT_TRUE(element.input("opacity").setReal(opacity));
        return element;
    }
    static bool logged(const korvel_test::LogCapture& log, const std::string& text) {
        for (const auto& m : log.messages())
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::unique_ptr<StubLeaf>> leaves;
    MaterialComposition::MaterialMap map;
};

TEST_F(BlendMaterial, ConstantWeightsMixAndCascade) {
    Node b = blend("unordered");
    add(b, leaf(0.2f), 80);
    add(b, leaf(0.7f), 60);
    MaterialComposition mix(b);
    mix.update(map);
    mix.prepare();
    ASSERT_EQ(mix.count, 2u);
    EXPECT_FALSE(mix.ordered);
    EXPECT_NEAR(mix.entries[0].effectiveWeight, 0.5714f, 1e-4f);
    EXPECT_NEAR(mix.entries[1].effectiveWeight, 0.4286f, 1e-4f);
    EXPECT_FLOAT_EQ(mix.coverage, 1.0f);
    EXPECT_FALSE(mix.flags & Material::kPartialCoverage);
    EXPECT_EQ(mix.minSmoothness, 0.2f);
    EXPECT_EQ(mix.maxSmoothness, 0.7f);
    EXPECT_EQ(mix.componentCount, 2u);

    Node o = blend("ordered");
    add(o, leaf(0.2f), 50);
    add(o, leaf(0.7f), 50);
    MaterialComposition cascade(o);
    cascade.update(map);
    cascade.prepare();
    EXPECT_TRUE(cascade.ordered);
    EXPECT_FLOAT_EQ(cascade.entries[0].effectiveWeight, 0.5f);
    EXPECT_FLOAT_EQ(cascade.entries[1].effectiveWeight, 0.25f);
    EXPECT_FLOAT_EQ(cascade.coverage, 0.75f);
    EXPECT_TRUE(cascade.flags & Material::kPartialCoverage);

    // The quarter nobody covers passes straight through into the outside medium.
    Spectral8 t;
    double distance = 5;
    MediumEntry inside, outside;
    const MediumEntry* m = cascade.transmit(t, nullptr, distance, nullptr, {0, 0, -1}, {}, {},
                                            nullptr, &inside, &outside, nullptr, -1);
    EXPECT_EQ(m, &outside);
    EXPECT_EQ(distance, 0.0);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(t[i], 0.25f);
}

TEST_F(BlendMaterial, OpacityFactorsAndNestedBlends) {
    // 100 (the maximum) adds no factor, 50 adds 0.5, and the blend's own opacity multiplies.
    Node b = blend();
    ASSERT_TRUE(b.input("opacity").setReal(50));
    add(b, leaf(0.1f), 100);
    add(b, leaf(0.2f), 50);
    // A nested blend adds its own opacity and its element's, and its normal.
    Node inner = blend();
    ASSERT_TRUE(inner.input("opacity").setReal(80));
    connectValue(inner.input("normal"), {0, 0, 1, 1}, "outNormal");
    add(inner, leaf(0.3f), 60);
    add(b, inner, 90);
    // A connected element opacity is evaluated per hit.
    korvel_sdk::Input element = add(b, leaf(0.4f));
    connectValue(element.input("opacity"), {0.5, 0, 0, 1}, "outR");

    MaterialComposition m(b);
    m.update(map);
    ASSERT_EQ(m.count, 4u);
    EXPECT_EQ(m.entries[0].factorInputs.size(), 0u);
    EXPECT_FLOAT_EQ(m.entries[0].constantWeight, 0.5f);
    EXPECT_FLOAT_EQ(m.entries[1].constantWeight, 0.25f);
    EXPECT_FLOAT_EQ(m.entries[2].constantWeight, 0.8f * 0.6f * 0.9f * 0.5f);
    EXPECT_TRUE(m.entries[2].hasNormals);
    ASSERT_EQ(m.entries[2].normalInputs.size(), 1u);
    EXPECT_EQ(m.entries[2].normalInputs[0].node(), inner);
    EXPECT_FALSE(m.entries[0].hasNormals);
    EXPECT_FALSE(m.entries[3].isConstant);
    ASSERT_EQ(m.entries[3].factorInputs.size(), 1u);
    m.prepare();
    EXPECT_TRUE(m.varying);
    EXPECT_EQ(m.entries[3].effectiveWeight, -1.0f);
    EXPECT_TRUE(m.flags & Material::kPartialCoverage);
    EXPECT_FLOAT_EQ(m.entryWeight(m.entries[3], &record), 0.25f);
    float w[MaterialComposition::kMaxEntries];
    // Mixing: the sum 0.5 + 0.25 + 0.216 + 0.25 exceeds 1 and is normalised, the total is not.
    const float total = m.mixWeights(w, &record);
    EXPECT_FLOAT_EQ(total, 1.216f);
    EXPECT_FLOAT_EQ(w[0], 0.5f / 1.216f);
}

TEST_F(BlendMaterial, ResolutionMessagesAndLimits) {
    korvel_test::LogCapture log;
    // The scene refuses direct reference cycles; smart nodes name their target and so can
    // still close one.
    Node b = blend("unordered", "outerBlend");
    add(b, smart("outerBlend"));
    Node lambert = scene().createNode("lambert", "plainLambert");
    add(b, lambert);
    add(b, smart("noSuchNode", "lostSmart"));
    // A cycle back to the top, and one between two nested blends.
    Node second = blend("unordered", "secondBlend");
    Node third = blend("unordered", "thirdBlend");
    add(second, smart("outerBlend"));
    add(second, third);
    add(third, smart("secondBlend"));
    Node named = leaf(0.5f);
    add(third, smart(named.name().buf()));
    add(b, second);
    for (int i = 0; i < 7; ++i) add(b, leaf(0.1f * float(i)));

    MaterialComposition m(b);
    m.update(map);
    int selfWarnings = 0, warnings = 0;
    for (const auto& msg : log.messages()) {
        if (msg.text.find("cannot assign 'outerBlend' to itself.") != std::string::npos)
            ++selfWarnings;
        if (msg.text.find("more than 7 materials") != std::string::npos) ++warnings;
    }
    EXPECT_EQ(selfWarnings, 2);
    EXPECT_TRUE(logged(log, "cannot assign 'secondBlend' to itself."));
    EXPECT_TRUE(logged(log, "skipping unsupported 'plainLambert' in blend 'outerBlend'."));
    EXPECT_TRUE(logged(log, "internal outNode not found for smart node 'lostSmart'."));
    // Eight leaves: the first seven in resolution order are kept, with one warning.
    ASSERT_EQ(m.count, 7u);
    EXPECT_EQ(static_cast<StubLeaf*>(m.entries[0].material)->value, 0.5f);
    EXPECT_FLOAT_EQ(static_cast<StubLeaf*>(m.entries[6].material)->value, 0.5f);
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(logged(log, "blend 'outerBlend': more than 7 materials, the rest are ignored."));
}

TEST_F(BlendMaterial, PrepareLaysOutAlignedNestedPoints) {
    Node b = blend();
    add(b, leaf(0.2f), 30);
    add(b, leaf(0.3f), 30);
    Node big = leaf(0.4f);
    leaves.back()->shadingPointSize = 65536;  // does not fit after the others
    add(b, big, 30);
    Node unprepared = scene().createNode("sheet", "");
    StubLeaf late(unprepared, 0.6f);
    map.set(NodeKey(unprepared), &late);
    add(b, unprepared, 10);

    korvel_test::LogCapture log;
    resetAssertions();
    MaterialComposition m(b);
    m.update(map);
    m.prepare();
    EXPECT_TRUE(logged(log, "does not fit the shading point"));
    ASSERT_EQ(m.count, 3u);
    EXPECT_EQ(m.entries[2].material, &late);
    EXPECT_FALSE(reportAssertions());  // one counted: "subMaterial.isPrepared()"
    uint32_t end = ShadingPoint::kHeaderSize + 7 * sizeof(float);
    for (uint32_t i = 0; i < m.count; ++i) {
        EXPECT_EQ(m.entries[i].offset % alignof(ShadingPoint), 0u);
        EXPECT_GE(m.entries[i].offset, end);
        end = m.entries[i].offset + m.entries[i].material->shadingPointSize;
    }
    EXPECT_EQ(m.shadingPointSize, end);
    EXPECT_LE(m.shadingPointSize, sizeof(slot));
    EXPECT_EQ(m.sides, Material::kReflects);
    EXPECT_TRUE(m.isPrepared());
}

TEST_F(BlendMaterial, ShadingForwardsByWeight) {
    Node b = blend("ordered");
    add(b, leaf(0.2f), 50);
    add(b, leaf(0.8f), 60);
    add(b, leaf(0.6f), 0);  // weight 0: never sampled or evaluated
    MaterialComposition m(b);
    m.update(map);
    m.prepare();
    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));
    const float* w = MaterialComposition::payloadWeights(sp());
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    EXPECT_FLOAT_EQ(w[1], 0.3f);
    EXPECT_EQ(w[2], 0.0f);
    EXPECT_FLOAT_EQ(sp().opacity, 0.8f);
    const ShadingPoint& q1 = MaterialComposition::nested(sp(), m.entries[1]);
    EXPECT_FLOAT_EQ(q1.opacity, 0.3f);
    EXPECT_EQ(q1.wavelengths, sp().wavelengths);
    EXPECT_FLOAT_EQ(q1.woLocal.z, 0.8f);

    // The solvers pass the uncovered 0.2 straight on before they sample: an entry is chosen by
    // its share of the covered 0.8, 0.625 and 0.375, and every u picks one.
    struct Case {
        float u, pdf, weight;
        int entry;
    };
    for (const Case c : {Case{0.1f, 0.5f * 0.625f, 0.2f, 0}, Case{0.7f, 0.5f * 0.375f, 0.8f, 1},
                         Case{0.85f, 0.5f * 0.375f, 0.8f, 1}}) {
        FixedRandom fixed(c.u);
        ScatterSample s;
        m.sample(s, fixed, sp());
        EXPECT_FLOAT_EQ(s.pdf, c.pdf) << c.u;
        EXPECT_EQ(s.weight[0], c.weight);
        EXPECT_EQ(s.shadingPoint, &MaterialComposition::nested(sp(), m.entries[c.entry]));
    }

    // Evaluation takes the same shares as sampling; each entry gives its share of its light
    // (density times weight), and the weight stays the entry's own, as a sample's does. The
    // weight divided by the share gave each entry its whole light: a blend of two, twice.
    MaterialEvaluate list;
    m.evaluate(list, sp(), {0, 0, 1}, {0, 0, 1});
    ASSERT_EQ(list.count, 2u);
    EXPECT_FLOAT_EQ(list.contributions[0].pdf, 0.4f * 0.625f);
    EXPECT_FLOAT_EQ(list.contributions[0].weight[3], 0.2f);
    EXPECT_FLOAT_EQ(list.contributions[1].pdf, 0.4f * 0.375f);
    EXPECT_FLOAT_EQ(list.contributions[0].pdf * list.contributions[0].weight[3] +
                        list.contributions[1].pdf * list.contributions[1].weight[3],
                    0.4f * (0.625f * 0.2f + 0.375f * 0.8f));

    Spectral8 albedo;
    ASSERT_TRUE(m.albedo(albedo, sp()));
    EXPECT_FLOAT_EQ(albedo[5], 0.5f * 0.2f + 0.3f * 0.8f);
    EXPECT_FLOAT_EQ(m.specularPassFraction(&record), 0.3f);

    // Shadows: the coverage adds up by weight, tints average in.
    static_cast<StubLeaf*>(m.entries[0].material)->tinted = true;
    static_cast<StubLeaf*>(m.entries[1].material)->tinted = true;
    Spectral8 tint;
    EXPECT_FLOAT_EQ(
        m.shadowTransmission(tint, 1, &record, &wavelengths(), nullptr, nullptr, 0, false), 0.4f);
    EXPECT_FLOAT_EQ(tint[0], (0.5f * 0.2f + 0.3f * 0.8f) / 2);
}

TEST_F(BlendMaterial, FailedEntriesAreSkipped) {
    Node b = blend();
    add(b, leaf(0.2f), 40);
    add(b, leaf(0.8f), 40);
    MaterialComposition m(b);
    m.update(map);
    m.prepare();
    leaves[0]->fails = true;
    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));
    EXPECT_EQ(MaterialComposition::nested(sp(), m.entries[0]).wavelengths, nullptr);
    // The entry left takes every sample and the whole density.
    FixedRandom first(0.1f);
    ScatterSample s;
    m.sample(s, first, sp());
    EXPECT_FLOAT_EQ(s.pdf, 0.5f);
    EXPECT_EQ(s.shadingPoint, &MaterialComposition::nested(sp(), m.entries[1]));
    MaterialEvaluate list;
    m.evaluate(list, sp(), {0, 0, 1}, {0, 0, 1});
    ASSERT_EQ(list.count, 1u);
    EXPECT_FLOAT_EQ(list.contributions[0].pdf, 0.4f);
    leaves[1]->fails = true;
    resetPoint();
    EXPECT_FALSE(setup(m, {0, 0.6f, 0.8f}));
}

// A path that meets the surface from inside a medium came in through an entry that transmits:
// an entry that only reflects is left out, and the transmitting one takes every sample.
TEST_F(BlendMaterial, LeavingFromInsideSkipsEntriesThatOnlyReflect) {
    Node b = blend();
    add(b, leaf(0.2f), 20);  // transmits
    add(b, leaf(0.8f), 80);  // only reflects
    leaves[0]->sides = Material::kTransmits;
    MaterialComposition m(b);
    m.update(map);
    m.prepare();
    const Spectral8 outside = Spectral8::splat(1);
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "from inside" : "from outside");
        resetPoint();
        ASSERT_TRUE(m.setupShading(sp(), rng, {0, 0.6f, 0.8f}, {0, 0, 1}, &eta,
                                   inside ? &outside : nullptr, 255, false));
        EXPECT_EQ(MaterialComposition::nested(sp(), m.entries[1]).wavelengths == nullptr, inside);
        FixedRandom high(0.9f);
        ScatterSample s;
        m.sample(s, high, sp());
        EXPECT_FLOAT_EQ(s.pdf, inside ? 0.5f : 0.5f * 0.8f);
        EXPECT_EQ(s.shadingPoint, &MaterialComposition::nested(sp(), m.entries[inside ? 0 : 1]));
        MaterialEvaluate list;
        m.evaluate(list, sp(), {0, 0, 1}, {0, 0, 1});
        ASSERT_EQ(list.count, inside ? 1u : 2u);
        EXPECT_FLOAT_EQ(list.contributions[0].pdf, 0.4f * (inside ? 1.0f : 0.2f));
    }
    // With no entry that transmits, the reflecting ones stay.
    leaves[0]->sides = Material::kReflects;
    m.prepare();
    resetPoint();
    ASSERT_TRUE(m.setupShading(sp(), rng, {0, 0.6f, 0.8f}, {0, 0, 1}, &eta, &outside, 255, false));
    EXPECT_NE(MaterialComposition::nested(sp(), m.entries[1]).wavelengths, nullptr);
}

TEST_F(BlendMaterial, InteriorQueriesAreWeighted) {
    // Two volumes standing in for leaves: interior answers mix by the blend's weights.
    Node b = blend();
    Node sheetA = scene().createNode("sheet", ""), sheetB = scene().createNode("sheet", "");
    Node va = scene().createNode("volumetricMaterial", "");
    Node vb = scene().createNode("volumetricMaterial", "");
    ASSERT_TRUE(va.input("scatteringDensity").setReal(10));
    ASSERT_TRUE(vb.input("scatteringDensity").setReal(30));
    MaterialVolumetric volumeA(va), volumeB(vb);
    volumeA.prepare();
    volumeB.prepare();
    map.set(NodeKey(sheetA), &volumeA);
    map.set(NodeKey(sheetB), &volumeB);
    add(b, sheetA, 30);
    add(b, sheetB, 10);
    MaterialComposition m(b);
    m.update(map);
    m.prepare();
    ASSERT_EQ(m.count, 2u);

    Spectral8 ior;
    const Spectral8 outside = Spectral8::splat(1.25f);
    ASSERT_TRUE(m.interiorIor(ior, outside, &record, wavelengths(), false));
    EXPECT_FLOAT_EQ(ior[3], 1.25f);
    // The last answering entry wins, scaled by its weight.
    Spectral8 coefficients, expected;
    ASSERT_TRUE(m.interiorCoefficients(coefficients, &record, wavelengths()));
    volumeB.interiorCoefficients(expected, &record, wavelengths());
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(coefficients[i], 0.1f * expected[i]);
    // Set-up hands each nested point its own medium; interior averages the answers that have
    // one (none here: the volume's interior is the solver's).
    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));
    Spectral8 eta, coef;
    EXPECT_FALSE(m.interior(eta, coef, sp()));
    EXPECT_EQ(MaterialComposition::nested(sp(), m.entries[1]).interiorKind, 3);
}

TEST_F(BlendMaterial, BidirectionalRequestsScaleByWeight) {
    Node b = blend();
    Node sheetA = scene().createNode("sheet", ""), sheetB = scene().createNode("sheet", "");
    MaterialLambert lambertA((Node())), lambertB((Node()));
    lambertA.update(0.8f, 0.8f, 0.8f);
    lambertB.update(0.4f, 0.4f, 0.4f);
    lambertA.prepare();
    lambertB.prepare();
    map.set(NodeKey(sheetA), &lambertA);
    map.set(NodeKey(sheetB), &lambertB);
    add(b, sheetA, 25);
    add(b, sheetB, 50);
    MaterialComposition m(b);
    m.update(map);
    m.prepare();
    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));

    // Weights 0.25 and 0.5: shares 1/3 and 2/3 of the covered 0.75.
    BidirEvaluate list;
    m.evaluateBidirectional(list, {0.6, 0, 0.8}, {0, 0, 1}, sp());
    ASSERT_EQ(list.count, 2u);
    EXPECT_NEAR(list.contributions[0].pdfForward, 0.8 / 3 / 3.14159265358979, 1e-7);
    EXPECT_NEAR(list.contributions[1].pdfReverse, 2 * 0.8 / 3 / 3.14159265358979, 1e-7);
    // The weights stay the entry's own (its reflectance): the light is the share's.
    EXPECT_FLOAT_EQ(list.contributions[1].weightForward[0],
                    spectralFromRgb8(wavelengths(), 0.4f, 0.4f, 0.4f)[0]);
    EXPECT_FLOAT_EQ(list.contributions[1].weightReverse[0],
                    spectralFromRgb8(wavelengths(), 0.4f, 0.4f, 0.4f)[0]);

    struct Half : StandardRandomManager {
        Half() : StandardRandomManager(1, 1) {}
        double sample1D() override { return 0.5; }  // the second entry: 1/3 <= u < 1
    } source;
    BidirSampleList samples;
    samples.sampler = &source;
    samples.u1 = 0.3;
    samples.u2 = 0.6;
    m.sampleBidirectional(samples, sp());
    ASSERT_EQ(samples.count, 1u);
    EXPECT_NEAR(samples.sample.pdfForward, 2 * std::sqrt(0.7) / 3 / 3.14159265358979, 1e-7);
    EXPECT_NEAR(samples.sample.pdfReverse, 2 * 0.8 / 3 / 3.14159265358979, 1e-7);
    EXPECT_EQ(samples.sample.shadingPoint, &MaterialComposition::nested(sp(), m.entries[1]));

    // Requests the blend cannot serve are counted, never forwarded.
    resetAssertions();
    BidirEvaluate refused;
    refused.unsupported = 1;
    m.evaluateBidirectional(refused, {0.6, 0, 0.8}, {0, 0, 1}, sp());
    samples.unsupported = 1;
    samples.count = 0;
    m.sampleBidirectional(samples, sp());
    EXPECT_EQ(refused.count, 0u);
    EXPECT_EQ(samples.count, 0u);
    korvel_test::LogCapture log;
    countAssertion("unknown error");
    EXPECT_TRUE(reportAssertions());  // three counted: two refusals and this one
    EXPECT_TRUE(logged(log, "unknown error"));
}

// Shading runs for every hit on every render thread: neither the blend nor the volume may
// allocate there.
TEST_F(BlendMaterial, NoAllocationPerHit) {
    if (!korvel_test::AllocationCounter::enabled()) {
        GTEST_SKIP() << "allocations are the sanitizer's";
    }
    Node b = blend("ordered");
    Node sheetA = scene().createNode("sheet", ""), sheetB = scene().createNode("sheet", "");
    MaterialLambert lambertA((Node())), lambertB((Node()));
    lambertA.update(0.8f, 0.2f, 0.1f);
    lambertB.update(0.1f, 0.5f, 0.9f);
    lambertA.prepare();
    lambertB.prepare();
    map.set(NodeKey(sheetA), &lambertA);
    map.set(NodeKey(sheetB), &lambertB);
    korvel_sdk::Input element = add(b, sheetA);
    connectValue(element.input("opacity"), {0.6, 0, 0, 1}, "outR");
    add(b, sheetB, 70);
    MaterialComposition m(b);
    m.update(map);
    m.prepare();
    ASSERT_TRUE(m.varying);

    // Layered leaves with a coat walk through their set-up.
    Node layered = blend();
    Node metal = scene().createNode("conductor", "");
    ASSERT_TRUE(metal.input("roughness").setReal(30));
    Node coat = scene().createNode("layer", "");
    ASSERT_TRUE(metal.input("layer").setNode(coat));
    Node sheet = scene().createNode("sheet", "");
    ASSERT_TRUE(sheet.input("roughness").setReal(20));
    MaterialStd metalMaterial(metal), sheetMaterial(sheet);
    metalMaterial.prepare();
    sheetMaterial.prepare();
    map.set(NodeKey(metal), &metalMaterial);
    map.set(NodeKey(sheet), &sheetMaterial);
    add(layered, metal, 50);
    add(layered, sheet, 50);
    MaterialComposition std2(layered);
    std2.update(map);
    std2.prepare();
    ASSERT_EQ(std2.count, 2u);
    static ShadingPointSlot<16384> bigSlot;
    ASSERT_LE(std2.shadingPointSize, sizeof(bigSlot));
    auto layeredHit = [&] {
        ShadingPoint& q = bigSlot.point;
        q = ShadingPoint();
        q.normal = {0, 0, 1};
        q.tangent = {1, 0, 0};
        q.bitangent = {0, 1, 0};
        q.evalCtx = &record;
        q.wavelengths = &wavelengths();
        if (!std2.setupShading(q, rng, {0, 0.6f, 0.8f}, {0, 0, 1}, &eta, nullptr, 255, false))
            return 0u;
        std2.completeSetup(q, &rng);  // the walk draws from the path's numbers
        ScatterSample s;
        std2.sample(s, rng, q);
        MaterialEvaluate list;
        std2.evaluate(list, q, {0.3f, 0, 0.9539392f}, {0, 0, 1});
        return list.count;
    };
    layeredHit();

    Node v = scene().createNode("volumetricMaterial", "");
    connectValue(v.input("scatteringColor"), {0.3, 0.6, 0.9, 1});
    MaterialVolumetric volume(v);
    volume.prepare();
    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));  // one-time set-up outside the count

    korvel_test::AllocationCounter counter;
    uint32_t contributions = 0, layeredContributions = 0;
    for (int i = 0; i < 50; ++i) {
        resetPoint();
        ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));
        m.completeSetup(sp(), &rng);
        ScatterSample s;
        m.sample(s, rng, sp());
        MaterialEvaluate list;
        m.evaluate(list, sp(), {0.3f, 0, 0.9539392f}, {0, 0, 1});
        contributions += list.count;
        Spectral8 tint, t;
        m.shadowTransmission(tint, 1, &record, &wavelengths(), nullptr, nullptr, 0, false);
        double distance;
        m.transmit(t, nullptr, distance, nullptr, {0, 0, -1}, {}, {}, nullptr, nullptr, nullptr,
                   nullptr, -1);

        layeredContributions += layeredHit();

        resetPoint();
        ASSERT_TRUE(setup(volume, {0, 0.6f, 0.8f}));
        volume.sample(s, rng, sp());
        MediumEntry entry;
        volume.describeInterior(entry, &record, wavelengths());
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(contributions, 100u);
    EXPECT_GT(layeredContributions, 0u);
}

}  // namespace
}  // namespace hl::korvel
