/*
 * Checks how a volumetric material turns node inputs into a medium, from clamped fields to the
 * coefficients a path uses inside the volume. Each test sets inputs on a fresh node and builds the
 * material from it, which reads them at construction; later input changes are followed by
 * update(). Results are then read back through shading setup, sampling, shadow and interior
 * queries. Input densities are scaled by 0.1 before they reach any coefficient, so expected values
 * are a tenth of what the node holds.
 */
#include "korvel/core/materials/material_volumetric.h"

#include <gtest/gtest.h>

#include "material_fixture.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

class VolumetricMaterial : public korvel_test::MaterialFixture {
protected:
    Node volume() { return scene().createNode("volumetricMaterial", ""); }
};

TEST_F(VolumetricMaterial, PriorityOutranksSurfaces) {
    struct Case {
        int64_t priority;
        int32_t expected;
    };
    // The expected value is 100000000 plus the node priority, with the offset capped at 1000000:
    // 2000000 gives 101000000, while 999999 passes unchanged to 100999999.
    for (const Case c : {Case{0, 100000000}, Case{2000000, 101000000}, Case{-1000000, 99000000},
                         Case{-999999, 99000001}, Case{999999, 100999999}}) {
        Node n = volume();
        n.input("priority").setInt(c.priority);
        MaterialVolumetric m(n);
        EXPECT_EQ(m.priority, c.expected) << c.priority;
    }
}

TEST_F(VolumetricMaterial, UpdateReadsAndLimitsTheNode) {
    Node n = volume();
    // Inputs here sit mostly outside the accepted range so that each limit shows: density 0 rises
    // to the 1e-5 floor, anisotropy 3 drops to 1, and the red scattering component 2 drops to 1
    // while 0.25 is kept.
    ASSERT_TRUE(n.input("scatteringDensity").setReal(0));
    ASSERT_TRUE(n.input("anisotropy").setReal(3));
    ASSERT_TRUE(n.input("absorptionColor").setRgba({1, 1, 1, 1}));
    ASSERT_TRUE(n.input("absorptionDensity").setReal(40));
    ASSERT_TRUE(n.input("scatteringColor").setRgba({2, 0.5, 0.25, 1}));
    MaterialVolumetric m(n);
    EXPECT_EQ(m.scatteringDensity, 1e-5f);
    EXPECT_EQ(m.anisotropy, 1.0f);
    // The material stores one minus the absorption colour, so white becomes 0 and absorption
    // vanishes whatever its density.
    EXPECT_EQ(m.absorptionComplement[1], 0.0f);
    EXPECT_FLOAT_EQ(m.absorptionDensity, 4.0f);  // densities from a node are scaled by 0.1
    EXPECT_EQ(m.scatteringColor[0], 1.0f);
    EXPECT_EQ(m.scatteringColor[2], 0.25f);
    EXPECT_EQ(m.sides, 0);
    EXPECT_EQ(m.minSmoothness, 0.0f);
    EXPECT_TRUE(m.flags & Material::kPartialCoverage);
    EXPECT_FALSE(m.flags & Material::kSpecularPass);
    // The three spectra are the payload's etaCopy, extinction and scattering; adding a payload
    // member changes this size.
    EXPECT_EQ(m.shadingPointSize, ShadingPoint::kHeaderSize + 3 * sizeof(Spectral8));
    EXPECT_TRUE(m.isVolumetric());

    // A white absorption colour absorbs nothing: extinction equals scattering.
    Spectral8 scattering, extinction;
    m.mediumCoefficients(scattering, extinction, nullptr, wavelengths());
    // Exact equality holds because the absorption term is exactly 0, so adding it leaves
    // scattering untouched.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(extinction[i], scattering[i]);

    // A negative absorption density would add energy; it is held at 0.
    ASSERT_TRUE(n.input("absorptionColor").setRgba({0, 0, 0, 1}));
    ASSERT_TRUE(n.input("absorptionDensity").setReal(-5));
    m.update();
    EXPECT_EQ(m.absorptionDensity, 0.0f);
    m.mediumCoefficients(scattering, extinction, nullptr, wavelengths());
    EXPECT_GE(extinction[3], scattering[3]);
}

TEST_F(VolumetricMaterial, SetupHandsTheMediumToTheShadingPoint) {
    Node n = volume();
    ASSERT_TRUE(n.input("absorptionColor").setRgba({0.25, 0.25, 0.25, 1}));
    ASSERT_TRUE(n.input("absorptionDensity").setReal(10));
    ASSERT_TRUE(n.input("scatteringColor").setRgba({1, 1, 1, 1}));
    ASSERT_TRUE(n.input("anisotropy").setReal(-0.4));
    // A connected density is evaluated for the shading point instead of being read as a constant,
    // and must get the same 0.1 scale as a typed-in one.
    connectValue(n.input("scatteringDensity"), {20, 0, 0, 1}, "outR");
    MaterialVolumetric m(n);
    m.prepare();
    EXPECT_TRUE(m.isPrepared());

    ASSERT_TRUE(setup(m, {0, 0.6f, 0.8f}));
    EXPECT_TRUE(sp().flags & ShadingPoint::kVolumeBoundary);
    EXPECT_EQ(sp().interiorKind, 3);
    EXPECT_FLOAT_EQ(sp().interiorParam, -0.4f);
    const auto* p = sp().payloadAs<MaterialVolumetric::Payload>();
    EXPECT_EQ(sp().etaTo, &p->etaCopy);
    EXPECT_EQ(p->etaCopy[2], 1.5f);
    // The shading point refers to spectra inside its own payload, so these pointers are usable
    // only as long as that payload is.
    ASSERT_EQ(sp().interiorA, &p->extinction);
    ASSERT_EQ(sp().interiorB, &p->scattering);
    const Spectral8 white = spectralFromRgb8(wavelengths(), 1, 1, 1);
    const Spectral8 absorbed = spectralFromRgb8(wavelengths(), 0.75f, 0.75f, 0.75f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(p->scattering[i], 2 * white[i], 1e-5f);  // the connected 20, scaled
        // Absorption density 10 scales to 1 and colour 0.25 has complement 0.75, giving 0.75
        // absorbed plus 2 scattered, each converted to the sampled wavelengths.
        EXPECT_NEAR(p->extinction[i], absorbed[i] + 2 * white[i], 1e-5f);
    }
    // The path passes straight through into the index-matched interior.
    ScatterSample s;
    m.sample(s, rng, sp());
    EXPECT_EQ(s.pdf, 1.0f);
    EXPECT_EQ(s.smoothness, -1.0f);
    // The outgoing direction had z 0.8, so an unbent path continues with z -0.8.
    EXPECT_EQ(s.direction.z, -0.8f);
    EXPECT_EQ(s.enteredEta, sp().etaTo);

    // With a far-side index given the interior stays the solver's.
    resetPoint();
    Spectral8 other = Spectral8::splat(1.2f);
    ASSERT_TRUE(m.setupShading(sp(), rng, {0, 0, 1}, {0, 0, 1}, &eta, &other, 255, false));
    EXPECT_EQ(sp().interiorA, nullptr);
    // The caller's spectrum is referenced directly here, not copied into the payload as in the
    // case above.
    EXPECT_EQ(sp().etaTo, &other);
    EXPECT_TRUE(sp().flags & ShadingPoint::kVolumeBoundary);
}

TEST_F(VolumetricMaterial, InteriorQueriesAndShadows) {
    Node n = volume();
    ASSERT_TRUE(n.input("opacity").setReal(40));
    ASSERT_TRUE(n.input("scatteringColor").setRgba({0, 0, 0, 1}));
    ASSERT_TRUE(n.input("absorptionColor").setRgba({1, 1, 1, 1}));
    MaterialVolumetric m(n);
    // Starting from 0 proves that the call writes the tint itself.
    Spectral8 tint = Spectral8::splat(0);
    EXPECT_FLOAT_EQ(
        m.shadowTransmission(tint, 0.5f, &record, &wavelengths(), nullptr, nullptr, 0, false),
        0.4f);
    EXPECT_EQ(tint[7], 1.0f);

    // No scattering colour and no absorption: extinction 0, albedo 0 rather than a NaN.
    MediumEntry entry;
    m.describeInterior(entry, &record, wavelengths());
    EXPECT_EQ(entry.flags, 387);
    EXPECT_EQ(entry.eta[0], 1.0f);
    for (int i = 0; i < 8; ++i) {
        // A tiny bound is used instead of exact 0 because extinction is the divisor of the albedo
        // and may be kept just above zero.
        EXPECT_LE(entry.coefficientA[i], 1e-24f);
        EXPECT_EQ(entry.albedo[i], 0.0f);
    }
    ASSERT_TRUE(n.input("scatteringColor").setRgba({0.5, 0.5, 0.5, 1}));
    // Before spectral conversion, scattering is 0.5 * 0.3 = 0.15 and absorption 1 * 0.1 = 0.1, so
    // extinction is 0.25 and albedo about 0.6.
    ASSERT_TRUE(n.input("scatteringDensity").setReal(3));
    ASSERT_TRUE(n.input("absorptionColor").setRgba({0, 0, 0, 1}));
    ASSERT_TRUE(n.input("absorptionDensity").setReal(1));
    ASSERT_TRUE(n.input("anisotropy").setReal(0.3));
    m.update();
    m.describeInterior(entry, &record, wavelengths());
    Spectral8 coefficients;
    ASSERT_TRUE(m.interiorCoefficients(coefficients, &record, wavelengths()));
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(entry.albedo[i], entry.coefficientB[i] / entry.coefficientA[i]);
        EXPECT_LT(entry.albedo[i], 1.0f);
        // Both interior queries must agree exactly, since they describe the same medium.
        EXPECT_EQ(coefficients[i], entry.coefficientA[i]);
    }
    EXPECT_FLOAT_EQ(entry.anisotropy, 0.3f);
    Spectral8 ior;
    ASSERT_TRUE(m.interiorIor(ior, eta, &record, wavelengths(), false));
    EXPECT_EQ(ior[4], 1.5f);
}

}  // namespace
}  // namespace hl::korvel
