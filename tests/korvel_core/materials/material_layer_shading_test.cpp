// The legacy layered material at a hit: the bare substrate's operations, the layered set-up, the
// denoiser albedo, the straight crossing and the sampling walk through the stack.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/allocation_counter.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/materials/material_substrate.h"
#include "layered_hit_fixture.h"

namespace korvel_test {
namespace {

using hl::korvel::BidirEvaluate;
using hl::korvel::BidirSampleList;
using hl::korvel::LayerShadingState;
using hl::korvel::Material;
using hl::korvel::MaterialEvaluate;
using hl::korvel::MaterialLayer;
using hl::korvel::MaterialSubstrate;
using hl::korvel::MsaLobe;
using hl::korvel::RandomManager;
using hl::korvel::ShadingPoint;
using hl::korvel::Spectral8;
using hl::korvel::StandardRandomManager;
using hl::korvel_sdk::Node;
using double3 = hl::korvel::double3;
using float3 = hl::korvel::float3;

// Counts the draws a material makes.
class CountingRandom : public StandardRandomManager {
public:
    // The seeds are fixed, so a test that uses this source sees the same sequence on each run.
    // Both virtual draw calls are overridden, because a draw made through an uncounted one would
    // go unnoticed.
    CountingRandom() : StandardRandomManager(0x94a4fa4e892363ULL, 0xe40738bbULL) {}
    double sample1D() override {
        ++draws;
        return StandardRandomManager::sample1D();
    }
    double random1D() override {
        ++draws;
        return StandardRandomManager::random1D();
    }
    // Runs on over all set-ups that share the object. A test that wants the draws of one hit takes
    // the difference before and after it.
    int draws = 0;
};

class LayerShadingTest : public LayeredHitFixture {};

// Unit length: 0.36² + 0.93295231² = 0.1296 + 0.8704 = 1. It lies about 21 degrees off the normal,
// on the positive side.
const float3 kView{0.36f, 0.0f, 0.93295231f};

// A light direction with z = 0 has no cosine to the normal, so both evaluation paths must leave
// their lists empty. The same two records are then filled again with light from above, which works
// as a count only because the first calls added nothing.
TEST_F(LayerShadingTest, BareSubstrateRefusesTheTangentPlaneAndTheWrongSide) {
    Node glass = make("dielectric");
    setReal(glass, "roughness", 40);
    Node skin = make("subsurface");
    for (Node n : {glass, skin}) {
        SCOPED_TRACE(n.type().buf());
        MaterialSubstrate m(n);
        m.prepare();
        ASSERT_TRUE(setUp(m, kView));
        MaterialEvaluate e;
        m.evaluate(e, point(), {1, 0, 0}, {0, 0, 1});
        BidirEvaluate b;
        m.evaluateBidirectional(b, {0, 1, 0}, {0, 0, 1}, point());
        EXPECT_EQ(e.count, 0u);
        EXPECT_EQ(b.count, 0u);
        // Light from above: the glass reflects it, the subsurface base (transmission only) not.
        m.evaluate(e, point(), {0, 0.6f, 0.8f}, {0, 0, 1});
        m.evaluateBidirectional(b, {0, 0.6, 0.8}, {0, 0, 1}, point());
        // Compares the node handles, so it is true for the first of the two nodes only.
        const bool reflects = n == glass;
        EXPECT_EQ(e.count, reflects ? 1u : 0u);
        EXPECT_EQ(b.count, reflects ? 1u : 0u);
        if (reflects) {
            // Roughness is given in percent, so 40 becomes 0.4. The two paths report different
            // smoothness for the same lobe: 1 - 0.4 = 0.6 here, but 1 - 0.99 * 0.4 = 0.604 from
            // the bidirectional one.
            EXPECT_FLOAT_EQ(e.contributions[0].smoothness, 0.6f);
            EXPECT_FLOAT_EQ(b.contributions[0].smoothness, 1 - 0.99f * 0.4f);
            EXPECT_EQ(b.contributions[0].shadingPoint, &point());
        }
    }
}

// Expected values come from the indices that the set-up stored in the lobe, not from the node's
// inputs. Without extinction the formula is ((n - 1) / (n + 1))², for example 0.04 for n = 1.5; a
// smooth dielectric reports exactly 1 instead.
TEST_F(LayerShadingTest, SubstrateAlbedoIsWhiteWhenSmoothElseItsNormalIncidenceReflectance) {
    Node smooth = make("dielectric");
    setReal(smooth, "roughness", 0);
    Node rough = make("dielectric");
    setReal(rough, "roughness", 50);
    Node metal = make("conductor");
    setReal(metal, "roughness", 50);
    Spectral8 a;
    MaterialSubstrate s(smooth), r(rough), c(metal);
    for (MaterialSubstrate* m : {&s, &r, &c}) m->prepare();

    ASSERT_TRUE(setUp(s, kView));
    ASSERT_TRUE(s.albedo(a, point()));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], 1.0f);

    ASSERT_TRUE(setUp(r, kView));
    ASSERT_TRUE(r.albedo(a, point()));
    // The payload belongs to the current hit and is read as the type that this base stores. It has
    // to be fetched after the set-up, and the next set-up at this point writes a new one.
    const auto& glassLobe = *point().payloadAs<MsaLobe>();
    for (int i = 0; i < 8; ++i) {
        const double n = glassLobe.ior[i];
        EXPECT_NEAR(a[i], (n - 1) * (n - 1) / ((n + 1) * (n + 1)), 1e-5);
    }

    // A metal's reflectance at normal incidence, with its extinction.
    ASSERT_TRUE(setUp(c, kView));
    ASSERT_TRUE(c.albedo(a, point()));
    const auto& metalLobe = *point().payloadAs<MsaLobe>();
    for (int i = 0; i < 8; ++i) {
        // Extinction adds k² above and below the line. With n = 1 and k = 2 that is 4 / 8 = 0.5,
        // where n alone would give 0.
        const double n = metalLobe.ior[i], k = metalLobe.k[i];
        EXPECT_NEAR(a[i], ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k), 1e-4);
    }
}

TEST_F(LayerShadingTest, SubstrateSamplesOnlyAboveWhenAskedTo) {
    Node glass = make("dielectric");
    setReal(glass, "roughness", 40);
    MaterialSubstrate m(glass);
    m.prepare();
    ASSERT_TRUE(setUp(m, kView));
    // Flipping the stored local view after the set-up puts it below the surface without running
    // the set-up again, so the refusal is that of the sampling call itself.
    point().woLocal.z = -point().woLocal.z;  // a view from below the shading normal
    BidirSampleList l = list(rng);
    m.sampleBidirectional(l, point());
    EXPECT_EQ(l.count, 0u);
    // With the sign restored the same list is used again. It was left at zero, so a count of one
    // means that exactly this call produced a sample.
    point().woLocal.z = -point().woLocal.z;
    m.sampleBidirectional(l, point());
    ASSERT_EQ(l.count, 1u);
    EXPECT_EQ(l.sample.shadingPoint, &point());
    EXPECT_GT(l.sample.pdfForward, 1e-6);
}

// Runs a layered material without a layer and a bare substrate side by side on the same node, each
// with its own shading point, and expects equal numbers, not just close ones. The exact comparison
// holds only while both do the same arithmetic and take the same random draws.
TEST_F(LayerShadingTest, WithoutALayerEveryOperationIsTheSubstrates) {
    struct Case {
        const char* type;
        // In percent; a negative value leaves the node's own roughness untouched.
        double roughness;
    };
    const Case cases[] = {{"conductor", 30},
                          {"dielectric", 45},
                          {"orenNayar", -1},
                          {"subsurface", -1},
                          {"complexMaterial", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Node n = make(c.type);
        if (c.roughness >= 0) setReal(n, "roughness", c.roughness);
        MaterialLayer layered(n);
        MaterialSubstrate bare(n);
        layered.prepare();
        bare.prepare();
        // Precondition for all that follows: with a layer present the two materials would rightly
        // differ.
        ASSERT_TRUE(layered.layerNode.isNull());
        EXPECT_EQ(layered.shadingPointSize, bare.shadingPointSize);
        EXPECT_EQ(layered.sides, bare.sides);

        // Equal seeds give equal sequences. An extra draw in only one of the materials shifts its
        // sequence, and the samples compared further down then come from different numbers.
        StandardRandomManager r0(7, 9), r1(7, 9);
        ASSERT_TRUE(setUp(layered, kView, 0, &r0));
        ASSERT_TRUE(setUp(bare, kView, 1, &r1));
        Spectral8 a0, a1;
        EXPECT_EQ(layered.albedo(a0, point(0)), bare.albedo(a1, point(1)));
        // One direction above the surface and one below it, so reflection and transmission are
        // both compared. The count is checked first, since the first contribution is only
        // meaningful if there is one.
        for (const float3 wi : {float3{0.3f, 0.4f, 0.866f}, float3{-0.5f, 0.2f, -0.84f}}) {
            MaterialEvaluate e0, e1;
            layered.evaluate(e0, point(0), wi, {0, 0, 1});
            bare.evaluate(e1, point(1), wi, {0, 0, 1});
            ASSERT_EQ(e0.count, e1.count);
            if (e0.count) {
                EXPECT_EQ(e0.contributions[0].pdf, e1.contributions[0].pdf);
                EXPECT_EQ(e0.contributions[0].weight[2], e1.contributions[0].weight[2]);
            }
            BidirEvaluate b0, b1;
            const double3 w{wi.x, wi.y, wi.z};
            layered.evaluateBidirectional(b0, w, {0, 0, 1}, point(0));
            bare.evaluateBidirectional(b1, w, {0, 0, 1}, point(1));
            ASSERT_EQ(b0.count, b1.count);
            if (b0.count) {
                EXPECT_EQ(b0.contributions[0].pdfForward, b1.contributions[0].pdfForward);
                EXPECT_EQ(b0.contributions[0].weightReverse[6],
                          b1.contributions[0].weightReverse[6]);
            }
        }
        BidirSampleList l0 = list(r0), l1 = list(r1);
        l0.checkCosine = l1.checkCosine = 0;
        // Called for the layered material only. Without a layer it must take no random number, or
        // r0 would run ahead of r1 before the samples are compared.
        layered.beginSampling(l0, point(0));
        layered.sampleBidirectional(l0, point(0));
        bare.sampleBidirectional(l1, point(1));
        ASSERT_EQ(l0.count, l1.count);
        if (l0.count) {
            EXPECT_EQ(l0.sample.pdfForward, l1.sample.pdfForward);
            EXPECT_EQ(l0.sample.direction[2], l1.sample.direction[2]);
        }
        hl::korvel::ScatterSample s0, s1;
        // Continues both sequences after the bidirectional samples, so a match here also shows
        // that the earlier calls used up equally many draws.
        layered.sample(s0, r0, point(0));
        bare.sample(s1, r1, point(1));
        EXPECT_EQ(s0.pdf, s1.pdf);
        EXPECT_EQ(s0.direction.y, s1.direction.y);
    }
}

// Counts draws to pin down when the coat's opacity is decided by chance: not at all for an opaque
// coat, and exactly once for each hit with a partial one.
TEST_F(LayerShadingTest, CoatOpacityDrawsOnlyBelowOneAndSkipsAnInvisibleCoat) {
    Node layer;
    Node metal = coated("conductor", 20, &layer);
    MaterialLayer opaque(metal);
    opaque.prepare();
    CountingRandom counting;
    ASSERT_TRUE(setUp(opaque, kView, 0, &counting));
    EXPECT_EQ(counting.draws, 0);
    EXPECT_FALSE(state().layerSkipped);
    EXPECT_EQ(state().layerOpacity, 1.0f);

    setReal(layer, "surfaceOpacity", 30);
    // A new material is built after the input has changed, and prepared before its first hit. The
    // opaque one above keeps serving the full-opacity checks.
    MaterialLayer partial(metal);
    partial.prepare();
    int skipped = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const int before = counting.draws;
        ASSERT_TRUE(setUp(partial, kView, 0, &counting));
        // Exactly one draw, whether the coat is then skipped or not, so the length of the random
        // sequence does not depend on the outcome.
        ASSERT_EQ(counting.draws, before + 1);
        if (!state().layerSkipped) continue;
        ++skipped;
        // An absent coat is index-matched to the incident side.
        const MsaLobe& coat = state().coatLobe;
        for (int k = 0; k < 8; ++k) ASSERT_EQ(coat.ior[k], air[k]);
        ASSERT_EQ(coat.filmIor, air[3]);
        ASSERT_EQ(coat.k[5], 0.0f);
    }
    // An opacity of 30 percent skips the coat with probability 0.7. The standard deviation of the
    // share over 20000 hits is sqrt(0.7 * 0.3 / 20000), about 0.003, so the tolerance is roughly
    // three of them.
    EXPECT_NEAR(double(skipped) / n, 0.7, 0.01);
}

TEST_F(LayerShadingTest, BlackTransmittanceAbsorbsFullyAndHalfOverAnOpaqueBase) {
    for (const char* type : {"dielectric", "conductor"}) {
        SCOPED_TRACE(type);
        Node layer;
        Node n = coated(type, 20, &layer);
        setRgb(layer, "transmittance", 0, 0, 0);
        MaterialLayer m(n);
        m.prepare();
        ASSERT_TRUE(m.hasMedium);
        ASSERT_TRUE(setUp(m, kView));
        // The conductor's value is half the dielectric's: 27.631021 / 2 = 13.8155105. The limit is
        // finite, so a transmittance of zero does not lead to an infinite absorption.
        const float expected = std::string(type) == "conductor" ? 13.8155105f : 27.631021f;
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(state().medium.absorption[i], expected);
        // All eight wavelengths hold the same value, so their mean has to equal it as well.
        EXPECT_FLOAT_EQ(state().medium.meanAbsorption, expected);
    }
}

// The coat does not enter the reported albedo. A layered conductor gives the reflectance of its
// base, a layered dielectric gives white, and a layered subsurface material gives none.
TEST_F(LayerShadingTest, AlbedoOfLayeredConductorIsItsBaseReflectanceAndOfGlassWhite) {
    Node metal = coated("conductor", 10);
    setReal(metal, "roughness", 40);
    MaterialLayer m(metal);
    m.prepare();
    ASSERT_TRUE(setUp(m, kView));
    Spectral8 a;
    ASSERT_TRUE(m.albedo(a, point()));
    // The cast checks nothing at run time. It is right here because the base is a conductor, whose
    // lobe is an MsaLobe; another base can store a different lobe type.
    const auto& base = *static_cast<const MsaLobe*>(state().baseLobe());
    for (int i = 0; i < 8; ++i) {
        // The metal's own reflectance at normal incidence: the grey it was given.
        const double n = base.ior[i], k = base.k[i];
        EXPECT_NEAR(a[i], ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k), 1e-4);
        EXPECT_NEAR(a[i], 0.5, 1e-3);
    }

    MaterialLayer glass(coated("dielectric", 10));
    glass.prepare();
    ASSERT_TRUE(setUp(glass, kView));
    ASSERT_TRUE(glass.albedo(a, point()));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], 1.0f);

    MaterialLayer skin(coated("subsurface", 10));
    skin.prepare();
    ASSERT_TRUE(setUp(skin, kView));
    // The return value says whether there is an albedo at all. A caller has to test it before
    // using the colour, which still holds the glass result from above.
    EXPECT_FALSE(skin.albedo(a, point()));
}

// Passes light straight through without sampling. A crossing that succeeds returns the medium
// entry on the other side, and a null result means that the light is blocked.
TEST_F(LayerShadingTest, StraightCrossingOfASheetAndOfALayeredConductor) {
    hl::korvel::Frame frame;
    frame.normal = {0, 0, 1};
    frame.tangent = {1, 0, 0};
    frame.bitangent = {0, 1, 0};
    hl::korvel::HitGeometry hit{};
    hl::korvel::MediumEntry inside;
    inside.eta = air;
    const void* set = &wavelengths();

    Node sheetNode = make("sheet");
    MaterialLayer sheet(sheetNode);
    sheet.prepare();
    // With no medium in the sheet, the loss measured below comes from its two faces alone.
    ASSERT_FALSE(sheet.hasMedium);
    ASSERT_GT(sheet.surfaceBsdf.fixedIor, 0);
    // A clear pane at the crossing's own angle, the light reflected between its faces included:
    // (1 - f)^2 / (1 - f^2).
    for (const double3 d : {double3{0, 0, 1}, double3{0.8, 0, 0.6}, double3{0, -0.95, 0.3122}}) {
        // The direction's z component is the cosine to the normal, because the frame's normal is
        // +z. The three directions go from head-on (z = 1) to grazing (z = 0.3122).
        const float f =
            hl::korvel::fresnelDielectric(float(d.z), 1.0f, sheet.surfaceBsdf.fixedIor);
        Spectral8 t;
        // Starts at a nonzero value so that the check for zero afterwards shows that the call has
        // written it.
        double distance = 5;
        const auto* next = sheet.transmit(t, const_cast<void*>(set), distance, nullptr, d, hit,
                                          frame, nullptr, &inside, nullptr, nullptr, -1);
        ASSERT_EQ(next, &inside);
        EXPECT_EQ(distance, 0);
        // The closed form shortens to (1 - f) / (1 + f), since 1 - f² = (1 - f)(1 + f). For f =
        // 0.04 that is 0.96 / 1.04, about 0.923.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(t[i], (1 - f) / (1 + f), 1e-5) << d.z;
    }

    Node metal = coated("conductor", 10);
    setReal(metal, "opacity", 40);
    MaterialLayer m(metal);
    m.prepare();
    Spectral8 t;
    double distance = 5;
    ASSERT_EQ(m.transmit(t, const_cast<void*>(set), distance, nullptr, {0, 0.6, 0.8}, hit, frame,
                         nullptr, &inside, nullptr, nullptr, -1),
              &inside);
    // An opacity of 40 percent lets 0.6 through. The value is the plain complement at each
    // wavelength, even for this slanted direction, so the coat's own reflection takes nothing from
    // it.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(t[i], 0.6f, 1e-6);

    // Subsurface and diffuse bases block.
    MaterialLayer diffuse(coated("orenNayar", 10));
    diffuse.prepare();
    EXPECT_EQ(diffuse.transmit(t, const_cast<void*>(set), distance, nullptr, {0, 0, 1}, hit, frame,
                               nullptr, &inside, nullptr, nullptr, -1),
              nullptr);
}

// Fixes the measure at sample index ratios. With the larger roughness 0.4, a ratio of 1.6 costs
// the full 0.4 and gives 0.6; a ratio of 1.3 costs 0.4 * 0.55 = 0.22 and gives 0.78; a ratio of
// 1.05 costs only 0.02.
TEST_F(LayerShadingTest, SharpnessOfAnInterface) {
    MsaLobe lobe;
    const Spectral8 a = Spectral8::splat(1.3f), b = Spectral8::splat(1.0f);
    // The lobe holds pointers to the index sets, not copies, so a and b must live as long as it is
    // used. Swapping the pointers is enough to turn the interface round.
    lobe.etaFrom = &a;
    lobe.etaTo = &b;
    lobe.wavelengthIndex = 3;
    lobe.roughness = {0.4f, 0.1f};
    EXPECT_NEAR(hl::korvel::lobeSharpness(lobe), 0.78f, 1e-6f);
    lobe.etaFrom = &b;
    lobe.etaTo = &a;  // the ratio counts either way
    EXPECT_NEAR(hl::korvel::lobeSharpness(lobe), 0.78f, 1e-6f);
    const Spectral8 c = Spectral8::splat(1.6f), d = Spectral8::splat(1.05f);
    lobe.etaTo = &c;
    EXPECT_FLOAT_EQ(hl::korvel::lobeSharpness(lobe), 0.6f);
    lobe.etaTo = &d;
    EXPECT_NEAR(hl::korvel::lobeSharpness(lobe), 1 - 0.4f * 0.05f, 1e-6f);
    lobe.etaTo = &b;
    // Equal indices bend nothing, so there is no sharpness to report and -1 marks that. Callers
    // must handle the mark before they compare sharpness values.
    EXPECT_EQ(hl::korvel::lobeSharpness(lobe), -1.0f);
}

// With an opacity of zero the coat is absent at each hit, yet the sheet still has to be walked as
// a layer. Nothing can reflect at an interface without an index step, so the probability must be
// exactly zero and not merely small.
TEST_F(LayerShadingTest, WalkOfASheetWithASkippedCoatAlwaysTransmits) {
    Node sheetNode = make("sheet");
    setReal(sheetNode, "surfaceOpacity", 0);
    setReal(sheetNode, "roughness", 30);
    MaterialLayer sheet(sheetNode);
    sheet.prepare();
    // A sheet keeps its layer even when it is invisible; without one there would be no layer state
    // for the walk to fill.
    ASSERT_FALSE(sheet.layerNode.isNull());
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(walk(sheet, kView, rng));
        ASSERT_TRUE(state().layerSkipped);
        EXPECT_EQ(state().entryEvents.reflectProbability, 0.0f);
        EXPECT_FALSE(state().entryEvents.reflectChosen);
        EXPECT_EQ(state().entryEvents.fresnel[4], 0.0f);
        // Both index-matched interfaces: sharpness undefined, stored as 1.
        EXPECT_EQ(state().entrySharpness, 1.0f);
        EXPECT_EQ(state().farSharpness, 1.0f);
        // Equal sharpness on both interfaces counts as not sharper, so a tie goes to the first
        // one.
        EXPECT_FALSE(state().secondIsSharper);
    }
}

// The sine of the view angle is 0.98. Going from index 1.5 into air, Snell's law asks for a sine
// of 1.5 * 0.98 = 1.47, which no direction has, so only the reflected event may keep a usable
// density.
TEST_F(LayerShadingTest, WalkOfAGlassSeenFromInsideBeyondTheCriticalAngleOnlyReflects) {
    Node glass = coated("dielectric", 0);
    setReal(glass, "roughness", 0);
    setReal(glass, "ior", 1.5);
    MaterialLayer m(glass);
    m.prepare();
    const Spectral8 inside = Spectral8::splat(1.5f);
    ASSERT_TRUE(setUp(m, {0.0f, 0.98f, 0.19899749f}, 0, &rng, &air, &inside));
    ASSERT_FALSE(point().flags & ShadingPoint::kNoEtaTo);
    BidirSampleList l = list(rng);
    m.beginSampling(l, point());
    // The walk signals failure by clearing the wavelength pointer, so it must still be set before
    // the stored events mean anything.
    EXPECT_NE(point().wavelengths, nullptr);
    EXPECT_LT(state().entryEvents.transmission.pdfForward, 1e-6);
    EXPECT_GT(state().entryEvents.reflection.pdfForward, 1e-6);
}

// The two ends of the choice in the medium: with no medium the path passes with probability one,
// and with a scattering albedo of one it never passes unscattered.
TEST_F(LayerShadingTest, MediumCrossingWithoutMediumAndWithAWhiteOne) {
    MaterialLayer clear(coated("conductor", 20));
    clear.prepare();
    ASSERT_FALSE(clear.hasMedium);
    ASSERT_TRUE(walk(clear, kView, rng));
    EXPECT_EQ(state().medium.passProbability, 1.0f);
    // A path passes when its choice is below the pass probability, so 0 against 1 stands for a
    // certain pass without a draw being needed.
    EXPECT_EQ(state().medium.scatterChoice, 0.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(state().medium.straightTransmittance[i], 1.0f);

    Node layer;
    Node metal = coated("conductor", 20, &layer);
    ASSERT_TRUE(layer.input("scattering").setNode(scatteringNode(1)));
    MaterialLayer white(metal);
    white.prepare();
    ASSERT_TRUE(white.hasScattering);
    for (int i = 0; i < 50; ++i) {
        // A walk can fail by chance; its state is then incomplete and is not checked.
        if (!walk(white, kView, rng)) continue;
        EXPECT_EQ(state().medium.passProbability, 0.0f);  // every path that enters scatters
    }
}

// Each walk stores the probability it used and the choice it made. The number of times a choice is
// taken must agree with the sum of its probabilities, even though they differ from walk to walk:
// two walks with 0.2 and 0.4 should add 0.6 reflections on average.
TEST_F(LayerShadingTest, WalkChoicesOccurAsOftenAsTheirStoredProbabilities) {
    struct Case {
        const char* name;
        const char* type;
        double albedo;  // < 0: no scattering node
        bool tint;
    };
    const Case cases[] = {
        {"coated conductor, scattering", "conductor", 0.5, true},
        {"coated conductor, absorbing", "conductor", -1, true},
        {"coated glass, scattering", "dielectric", 0.6, true},
        {"coated diffuse", "orenNayar", 0.3, false},
        {"sheet, scattering", "sheet", 0.4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node layer;
        Node n = std::string(c.type) == "sheet" ? make("sheet") : coated(c.type, 25, &layer);
        // A sheet carries the layer inputs itself, so the settings below go to the same node in
        // that case.
        if (!layer) layer = n;
        setReal(layer, "roughness", 25);
        if (c.tint) setRgb(layer, "transmittance", 0.7, 0.6, 0.5);
        if (c.albedo >= 0) {
            ASSERT_TRUE(layer.input("scattering").setNode(scatteringNode(c.albedo)));
        }
        MaterialLayer m(n);
        m.prepare();
        ASSERT_FALSE(m.layerNode.isNull());
        // Started afresh for each case, so the result of one case does not depend on how many
        // draws the earlier ones took.
        StandardRandomManager r(0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL);
        double sumReflect = 0, sumPass = 0;
        int walks = 0, reflected = 0, crossings = 0, passed = 0;
        for (int i = 0; i < 100000; ++i) {
            const float3 wo = i % 2 ? kView : float3{0.0f, -0.6f, 0.8f};
            if (!setUp(m, wo, 0, &r)) continue;
            // A mark outside the range of probabilities, set after the set-up and before the walk.
            // If it is still negative afterwards, the path never got to the medium and must not be
            // counted as a crossing.
            state().medium.passProbability = -1;
            BidirSampleList l = list(r);
            m.beginSampling(l, point());
            if (!point().wavelengths) continue;
            const auto& st = state();
            ++walks;
            const float p = st.entryEvents.reflectProbability;
            ASSERT_GE(p, 0.0f);
            ASSERT_LE(p, 1.0f);
            sumReflect += p;
            reflected += st.entryEvents.reflectChosen;
            const float q = st.medium.passProbability;
            if (q < 0) continue;  // the path did not reach the medium
            ASSERT_LE(q, 1.0f);
            ++crossings;
            sumPass += q;
            passed += st.medium.scatterChoice < q;
            if (st.medium.scattered) {
                ASSERT_GE(st.scatterEvents.reflectProbability, 0.0f);
                ASSERT_LE(st.scatterEvents.reflectProbability, 1.0f);
            }
            ASSERT_GE(st.farEvents.reflectProbability, 0.0f);
            ASSERT_LE(st.farEvents.reflectProbability, 1.0f);
        }
        ASSERT_GT(walks, 50000);
        // For 50000 walks the standard deviation of the share is at most 0.5 / sqrt(50000), about
        // 0.0022, so the tolerance leaves more than four of them.
        EXPECT_NEAR(double(reflected) / walks, sumReflect / walks, 0.01);
        ASSERT_GT(crossings, 10000);
        EXPECT_NEAR(double(passed) / crossings, sumPass / crossings, 0.01);
    }
}

// Everything that may allocate, such as building nodes, preparing and a first walk, happens before
// the counter exists. The loop then runs set-up, sampling, both evaluations and albedo on each
// material, and the count must stay at zero.
TEST_F(LayerShadingTest, HitsAllocateNothing) {
    if (!AllocationCounter::enabled()) GTEST_SKIP() << "allocations are the sanitizer's";
    Node layer;
    Node metal = coated("conductor", 20, &layer);
    setRgb(layer, "transmittance", 0.7, 0.6, 0.5);
    ASSERT_TRUE(layer.input("scattering").setNode(scatteringNode(0.5)));
    Node glass = coated("dielectric", 20);
    Node sheetNode = make("sheet");
    Node skin = coated("subsurface", 20);
    // Has no layer, so the path that hands everything to the substrate is measured too.
    Node bareGlass = make("dielectric");
    setReal(bareGlass, "roughness", 30);
    MaterialLayer materials[] = {MaterialLayer(metal), MaterialLayer(glass),
                                 MaterialLayer(sheetNode), MaterialLayer(skin),
                                 MaterialLayer(bareGlass)};
    for (MaterialLayer& m : materials) {
        m.prepare();
        ASSERT_TRUE(walk(m, kView, rng));  // one-time set-up outside the count
    }
    AllocationCounter counter;
    uint64_t work = 0;
    for (int i = 0; i < 100; ++i) {
        for (const MaterialLayer& m : materials) {
            if (!setUp(m, kView)) continue;
            BidirSampleList l = list(rng);
            m.beginSampling(l, point());
            m.sampleBidirectional(l, point());
            BidirEvaluate b;
            m.evaluateBidirectional(b, {0.3, 0.2, 0.93}, {0, 0, 1}, point());
            MaterialEvaluate e;
            m.evaluate(e, point(), {0.3f, 0.2f, 0.93f}, {0, 0, 1});
            Spectral8 a;
            work += l.count + b.count + e.count + m.albedo(a, point());
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    // Guards against an empty success: if each set-up failed, nothing would be allocated either,
    // but the sum of the results would stay at zero.
    EXPECT_GT(work, 0u);
}

}  // namespace
}  // namespace korvel_test
