/*
 * Checks the behaviour that materials share through their base class, using a lambert as the
 * concrete type. Some tests build the material from a scene node, change inputs and call
 * updateBase to read them again; others start from an empty node and set public fields by hand.
 * The shading tests fill the fixture's one shading point, sp(), and check the frame, indices and
 * flags left in it. The last two tests cover light passing through partial coverage and the choice
 * of surface side for a direction.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/util/vector_ops.h"
#include "material_fixture.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;
using korvel_sdk::Rgba;

class MaterialBase : public korvel_test::MaterialFixture {
protected:
    Node lambertNode() { return scene().createNode("lambert", ""); }
};

TEST_F(MaterialBase, UpdateReadsPriorityOpacityAndId) {
    Node n = lambertNode();
    ASSERT_TRUE(n.input("priority").setInt(5000000));
    ASSERT_TRUE(n.input("opacity").setReal(150));
    ASSERT_TRUE(n.input("id").setRgba({2, 0.5, -1, 0.3}));
    MaterialLambert m(n);
    // The limits are not symmetric: 5000000 is cut to 1000000 here, while -5000000 further down
    // stops at -999999.
    EXPECT_EQ(m.priority, 1000000);
    EXPECT_EQ(m.opacity, 1.0f);
    EXPECT_FALSE(m.flags & Material::kPartialCoverage);
    EXPECT_EQ(m.idColor[0], 1.0f);
    EXPECT_EQ(m.idColor[1], 0.5f);
    // Red 2 is cut to 1, but -1 is kept, so an id colour can hold negative values.
    EXPECT_EQ(m.idColor[2], -1.0f);
    EXPECT_FLOAT_EQ(m.idColor[3], 0.3f);
    EXPECT_TRUE(m.dirty);
    EXPECT_EQ(m.uvChannel, 0);

    ASSERT_TRUE(n.input("priority").setInt(-5000000));
    ASSERT_TRUE(n.input("opacity").setReal(40));
    // Set by hand so that the check below proves updateBase clears old bits instead of only adding
    // new ones.
    m.flags |= Material::kSpecularPass;
    m.updateBase(n);
    EXPECT_EQ(m.priority, -999999);
    EXPECT_FLOAT_EQ(m.opacity, 0.4f);
    EXPECT_TRUE(m.flags & Material::kPartialCoverage);
    EXPECT_FALSE(m.flags & Material::kSpecularPass);

    // A connected opacity counts as partial coverage whatever it gives.
    ASSERT_TRUE(n.input("opacity").setReal(100));
    connectValue(n.input("opacity"), {5, 0, 0, 1}, "outR");
    m.updateBase(n);
    EXPECT_TRUE(m.flags & Material::kPartialCoverage);
    // Opacity is 1 here and the flag is still set, so partial coverage cannot be worked out from
    // this number alone.
    EXPECT_EQ(m.opacity, 1.0f);
}

TEST_F(MaterialBase, Bevel) {
    Node n = lambertNode();
    Node bevel = scene().createNode("bevel", "");
    ASSERT_TRUE(n.input("bevel").setNode(bevel));
    ASSERT_TRUE(bevel.input("radius").setReal(3));
    ASSERT_TRUE(bevel.input("interaction").setString("Self"));

    ASSERT_TRUE(bevel.input("samples").setInt(1000));
    MaterialLambert m(n);
    EXPECT_EQ(m.bevelSamples, 255);
    // The input is scaled by a thousandth: radius 3 becomes 0.003.
    EXPECT_FLOAT_EQ(m.bevelRadius, 0.003f);
    EXPECT_TRUE(m.bevelSelfOnly);

    ASSERT_TRUE(bevel.input("samples").setInt(0));
    m.updateBase(n);
    EXPECT_EQ(m.bevelSamples, 0);
    // The node still says 3, but zero samples clear the radius as well, so either field shows that
    // bevels are off.
    EXPECT_EQ(m.bevelRadius, 0.0f);

    // The settings can switch bevels off for every material.
    ASSERT_TRUE(bevel.input("samples").setInt(6));
    ASSERT_TRUE(scene().settings(true).input("bevel").setString("Disabled"));
    m.updateBase(n);
    EXPECT_EQ(m.bevelSamples, 0);
    EXPECT_EQ(m.bevelRadius, 0.0f);
    ASSERT_TRUE(scene().settings(true).input("bevel").setString("enabled"));
    m.updateBase(n);
    // The bevel node kept its 6 samples while the settings had bevels off, so another updateBase
    // is enough to bring them back.
    EXPECT_EQ(m.bevelSamples, 6);
}

TEST_F(MaterialBase, SetupKeepsTheIndicesAndTheViewer) {
    // The inner parentheses matter: without them this line would declare a function.
    MaterialLambert m((Node()));
    const float s = std::sqrt(0.5f);
    ASSERT_TRUE(setup(m, {s, 0, s}));
    // The addresses are compared, not the values: the point refers to the caller's spectra, which
    // must outlive it. With no second index both pointers are equal, and kNoEtaTo tells the cases
    // apart.
    EXPECT_EQ(sp().etaFrom, &eta);
    EXPECT_EQ(sp().etaTo, &eta);
    EXPECT_TRUE(sp().flags & ShadingPoint::kNoEtaTo);
    EXPECT_FLOAT_EQ(sp().woLocal.x, s);
    EXPECT_FLOAT_EQ(sp().woLocal.z, s);
    EXPECT_EQ(sp().opacity, 1.0f);

    Spectral8 far = Spectral8::splat(1.0f);
    ASSERT_TRUE(m.setupShading(sp(), rng, {0, 0, 1}, {0, 0, 1}, &eta, &far, 255, false));
    EXPECT_EQ(sp().etaTo, &far);
    EXPECT_FALSE(sp().flags & ShadingPoint::kNoEtaTo);

    // The viewer at or below the shading surface: no set-up.
    EXPECT_FALSE(setup(m, {1, 0, 0}));
    EXPECT_FALSE(setup(m, {0, 0.6f, -0.8f}));
}

TEST_F(MaterialBase, NormalInputDegenerateValues) {
    Node n = lambertNode();
    struct Case {
        Rgba value;
        float3 wo;
        float3 normal;
    };
    // Each wo has a cosine of 0.8 with its expected normal, so no case needs bending. A zero input
    // gives the x axis, not the surface normal. The length of -1e-30 squares to 1e-60, too small
    // for a float, yet the direction must survive. {0, 3, 4} is divided by its length 5.
    const Case cases[] = {
        {{0, 0, 0, 1}, {0.8f, 0, 0.6f}, {1, 0, 0}},
        {{0, 0, -1e-30, 1}, {0, 0.6f, -0.8f}, {0, 0, -1}},
        {{0, 3, 4, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.b);
        Node value = connectValue(n.input("normal"), c.value, "outNormal");
        MaterialLambert m(n);
        ASSERT_TRUE(m.normalInput.connected());
        m.uvNode = value;  // the texture's UV source; resolving it is the scene's business
        // The reset must come before the weight is set, because it clears the weight and the
        // normal input would then not be read.
        resetPoint();
        sp().normalMapWeight = 1.0f;
        // keepNormal leaves the viewer test to the input's normal alone.
        ASSERT_TRUE(m.setupShading(sp(), rng, c.wo, {0, 0, 1}, &eta, nullptr, 255, true));
        EXPECT_NEAR(sp().normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(sp().normal.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(sp().normal.z, c.normal.z, 1e-6f);
        EXPECT_NEAR(dot(sp().tangent, sp().normal), 0.0f, 1e-6f);
        // The normal was replaced, yet the flag stays clear: it reports bending toward the viewer,
        // not the use of a normal input.
        EXPECT_FALSE(sp().flags & ShadingPoint::kFrameChanged);
    }
}

TEST_F(MaterialBase, NormalFacingAwayIsBentTowardTheViewer) {
    Node n = lambertNode();
    Node value = connectValue(n.input("normal"), {0, -1, 0, 1}, "outNormal");
    MaterialLambert m(n);
    m.uvNode = value;
    sp().normalMapWeight = 0.5f;
    const float3 wo{0, 0.6f, 0.8f};
    ASSERT_TRUE(setup(m, wo));
    EXPECT_TRUE(sp().flags & ShadingPoint::kFrameChanged);
    // Bent to the tangent plane of the viewer, then a tenth of a degree further.
    EXPECT_NEAR(dot(sp().normal, wo), std::sin(0.0017453293f), 1e-5f);
    // The local direction must be computed after the bend, or its z would belong to the old
    // normal.
    EXPECT_NEAR(sp().woLocal.z, dot(sp().normal, wo), 1e-6f);
    EXPECT_NEAR(sp().normal.x, 0.0f, 1e-6f);
    // The input normal has a cosine of -0.6 with wo. Perpendicular to wo on that side lies {0,
    // -0.8, 0.6}, and the last tenth of a degree hardly moves it, so y stays negative.
    EXPECT_LT(sp().normal.y, 0.0f);

    // Without a normal map weight the input is not read.
    resetPoint();
    ASSERT_TRUE(setup(m, wo));
    EXPECT_EQ(sp().normal.z, 1.0f);
}

TEST_F(MaterialBase, TransmitPassesTheUncoveredFraction) {
    MaterialLambert m((Node()));
    // 7 and 5 are marker values that show whether a call wrote its outputs.
    Spectral8 t = Spectral8::splat(7.0f);
    double distance = 5;
    MediumEntry inside, outside;
    const HitGeometry hit;
    const Frame frame;
    // An override always blocks with zero transmittance.
    EXPECT_EQ(m.transmit(t, nullptr, distance, nullptr, {0, 0, 1}, hit, frame, nullptr, &inside,
                         &outside, nullptr, 0.0f),
              nullptr);
    // A null result does not tell whether the outputs were written: an override of 0 zeroes them,
    // while the opaque case below, with -1 for no override, leaves them alone.
    EXPECT_EQ(t[5], 0.0f);
    EXPECT_EQ(distance, 0.0);
    // Fully opaque: blocked, outputs untouched.
    t = Spectral8::splat(7.0f);
    distance = 5;
    EXPECT_EQ(m.transmit(t, nullptr, distance, nullptr, {0, 0, 1}, hit, frame, nullptr, &inside,
                         &outside, nullptr, -1.0f),
              nullptr);
    EXPECT_EQ(t[0], 7.0f);
    EXPECT_EQ(distance, 5.0);
    // 40 % opaque: 60 % goes on into the outside medium, else the inside one.
    m.opacity = 0.4f;
    m.flags |= Material::kPartialCoverage;
    EXPECT_EQ(m.transmit(t, nullptr, distance, nullptr, {0, 0, 1}, hit, frame, nullptr, &inside,
                         &outside, nullptr, -1.0f),
              &outside);
    EXPECT_FLOAT_EQ(t[7], 0.6f);
    EXPECT_EQ(distance, 0.0);
    EXPECT_EQ(m.transmit(t, nullptr, distance, nullptr, {0, 0, 1}, hit, frame, nullptr, &inside,
                         nullptr, nullptr, -1.0f),
              &inside);

    Spectral8 tint = Spectral8::splat(3.0f);
    // This returns the blocked share, 0.4, whereas transmit gives the share that passes, 0.6.
    EXPECT_FLOAT_EQ(
        m.shadowTransmission(tint, 1.0f, &record, &wavelengths(), nullptr, nullptr, 0, false),
        0.4f);
    EXPECT_EQ(tint[0], -1.0f);
}

TEST_F(MaterialBase, LocalDirectionSides) {
    MaterialLambert m((Node()));
    sp().normal = {0, 0, 1};
    struct Case {
        // A bit mask: 1 admits directions above the surface, 2 those below, and 3 sets both.
        uint8_t sides;
        double3 w, face;
        bool passes;
    };
    // In the fourth case w has a cosine of 0.8 with the shading normal but -0.6 with the face
    // normal. The two disagree on the side, so it is refused even with both bits set.
    const Case cases[] = {
        {1, {0, 0.6, 0.8}, {0, 0, 1}, true},
        {1, {0, 0.6, -0.8}, {0, 0, 1}, false},  // below: no transmission side
        {2, {0, 0.6, -0.8}, {0, 0, 1}, true},
        {3, {0, 0.6, 0.8}, {0, -1, 0}, false},  // above the shading, below the geometric
        {3, {1, 0, 0}, {0, 0, 1}, false},       // in the tangent plane
    };
    for (const Case& c : cases) {
        m.sides = c.sides;
        double3 local;
        EXPECT_EQ(m.localDirection(local, c.w, c.face, sp()), c.passes) << int(c.sides);
        // The local direction is written with unit length even when the call returns false.
        EXPECT_NEAR(local.y * local.y + local.z * local.z + local.x * local.x, 1.0, 1e-12);
    }
}

}  // namespace
}  // namespace hl::korvel
