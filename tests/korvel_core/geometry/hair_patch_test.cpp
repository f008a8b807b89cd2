/*
 * Builds hairs from a node's inputs and checks them as chains of seven spheres. In each chain
 * sphere 0 is the root, sphere 1 the start of the bend, spheres 2 to 5 follow the arc and sphere 6
 * is the tip, so hair h begins at index h * 7. Root positions and bend directions vary from hair
 * to hair, so the tests compare heights, horizontal distances and angles rather than fixed points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/spheres.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;

float3 centre(const Spheres& s, uint64_t i) {
    return {s.spheres[i].centre[0], s.spheres[i].centre[1], s.spheres[i].centre[2]};
}
float horizontal(const float3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Inputs keep their values between builds, so a test changes only what differs from SetUp, and
// later steps in a test inherit earlier settings.
class HairPatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        node = sdk.createNode("spheres", "hair");
        ASSERT_FALSE(node.isNull());
        real("sizeX", 2);
        real("sizeY", 4);
        ASSERT_TRUE(node.input("hairs").setInt(50));
        // Lengths and thicknesses are in thousandths. Thickness is a diameter: 4 gives a base
        // radius of 0.002.
        real("lengthMax", 1000);  // mean length 1
        real("lengthDeviation", 0);
        real("thicknessBase", 4);
        real("thicknessTip", 2);
        real("inclinationBase", 0);
        real("curveBegin", 0.5);
        real("curveDuration", 1);
        real("curveRotation", 0.5);
    }
    void real(const char* name, double v) { ASSERT_TRUE(node.input(name).setReal(v)); }
    void build() { ASSERT_TRUE(hair.update(node)); }

    hl::korvel_sdk::Scene sdk;
    hl::korvel_sdk::Node node;
    Spheres hair;
};

TEST_F(HairPatch, StrandsRiseBendAndTaper) {
    build();
    ASSERT_EQ(hair.spheres.size, 350u);
    EXPECT_EQ(hair.elementCount(), 350u);
    // Straight for half the length, then a quarter-circle arc of length 2c = 1 (radius 2/pi).
    const float R = 0.63661975f;
    // The bend turns by curveRotation * 180 = 90 degrees, so the radius is 1 / (pi / 2) = 0.6366,
    // and the arc's end lies that far up and that far out from its start.
    for (uint64_t h = 0; h < 50; ++h) {
        SCOPED_TRACE(h);
        const float3 root = centre(hair, h * 7);
        EXPECT_LE(std::fabs(root.x), 1.0f);
        EXPECT_LE(std::fabs(root.y), 2.0f);
        EXPECT_EQ(root.z, 0);
        const float3 up = centre(hair, h * 7 + 1) - root;
        EXPECT_NEAR(horizontal(up), 0, 1e-6f);
        EXPECT_NEAR(up.z, 0.5f, 1e-6f);
        const float3 end = centre(hair, h * 7 + 5) - root;
        EXPECT_NEAR(end.z, 0.5f + R, 1e-5f);
        EXPECT_NEAR(horizontal(end), R, 1e-5f);
        // No rest after the arc: the tip is the arc's end.
        const float3 tip = centre(hair, h * 7 + 6) - root;
        EXPECT_NEAR(tip.z, end.z, 1e-5f);
        EXPECT_NEAR(horizontal(tip - end), 0, 1e-5f);
        EXPECT_FLOAT_EQ(hair.spheres[h * 7].radius, 0.002f);
        // Radii run linearly along the sphere index: sphere 3 of 0 to 6 is halfway between 0.002
        // and 0.001.
        EXPECT_FLOAT_EQ(hair.spheres[h * 7 + 3].radius, 0.0015f);
        EXPECT_FLOAT_EQ(hair.spheres[h * 7 + 6].radius, 0.001f);
    }
    // The roots sit at z = 0, so the lower half of each root sphere reaches below the ground.
    EXPECT_LT(hair.bounds.min.z, 0);
    // The arc peaks at its end, where sphere 5 is the larger of the two.
    EXPECT_NEAR(hair.bounds.max.z, 0.5f + R + 0.0011666667f, 1e-5f);

    // The fixed stream gives the same hairs on every update.
    std::vector<SphereRecord> first(hair.spheres.begin(), hair.spheres.end());
    build();
    ASSERT_EQ(hair.spheres.size, first.size());
    EXPECT_EQ(std::memcmp(first.data(), hair.spheres.data, first.size() * sizeof(SphereRecord)), 0);
}

TEST_F(HairPatch, CountsAndClamps) {
    // A count of zero or less still grows one hair, hence seven spheres.
    for (int64_t hairs : {0, -3}) {
        ASSERT_TRUE(node.input("hairs").setInt(hairs));
        build();
        EXPECT_EQ(hair.spheres.size, 7u) << hairs;
    }

    // A list that cannot be allocated leaves no hairs, with one error.
    {
        korvel_test::LogCapture log;
        failVectorAllocationsAfter(0);
        build();
        // Turns the forced failure off again, or the builds below could not allocate their lists.
        failVectorAllocationsAfter(-1);
        EXPECT_EQ(hair.spheres.size, 0u);
        EXPECT_GT(hair.bounds.min.x, hair.bounds.max.x);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].type, hl::LogType::Error);
    }

    // The mean length: straight hairs (curveBegin 1) of 0.02 +- 25 percent.
    ASSERT_TRUE(node.input("hairs").setInt(2000));
    real("lengthMax", 20);
    real("lengthDeviation", 0.25);
    real("curveBegin", 1);
    build();
    double sum = 0;
    for (uint64_t h = 0; h < 2000; ++h) {
        // With no lean and the bend starting at the full length, the height of sphere 1 is the
        // hair's length.
        const float z = centre(hair, h * 7 + 1).z;
        ASSERT_GE(z, 0.015f - 1e-6f);
        ASSERT_LE(z, 0.025f + 1e-6f);
        sum += z;
    }
    // For an even spread of 0.005 either way, the mean of 2000 hairs has a standard error near
    // 0.000065, so the tolerance leaves more than four of them.
    EXPECT_NEAR(sum / 2000, 0.02, 0.0003);

    // A lean of inclinationBase x 90 degrees.
    ASSERT_TRUE(node.input("hairs").setInt(20));
    real("inclinationBase", 0.5);
    build();
    for (uint64_t h = 0; h < 20; ++h) {
        const float3 d = centre(hair, h * 7 + 1) - centre(hair, h * 7);
        EXPECT_NEAR(std::atan2(horizontal(d), d.z), 0.7853982f, 1e-4f);
    }
}

TEST_F(HairPatch, ArcLimits) {
    // curveDuration 0: no arc, the rest turned by curveRotation x 180 degrees (here 90).
    real("curveDuration", 0);
    build();
    for (uint64_t h = 0; h < 50; ++h) {
        const float3 bendStart = centre(hair, h * 7 + 1);
        // An arc of no length puts its four spheres on the start of the bend.
        for (int k = 2; k <= 5; ++k) {
            const float3 d = centre(hair, h * 7 + k) - bendStart;
            EXPECT_NEAR(length(d), 0, 1e-6f);
        }
        const float3 rest = centre(hair, h * 7 + 6) - bendStart;
        EXPECT_NEAR(rest.z, 0, 1e-6f);
        EXPECT_NEAR(horizontal(rest), 0.5f, 1e-6f);
    }

    // curveRotation 0 is the straight limit of a vanishing bend.
    real("curveDuration", 0.6);
    // The arc's radius is its length divided by the angle, which has no value at angle 0. The tiny
    // angle of 0.09 degrees shifts a tip by only about 0.0008, within the 0.002 allowed, so a jump
    // between the two cases would show.
    real("curveRotation", 0.0005);
    build();
    std::vector<SphereRecord> almost(hair.spheres.begin(), hair.spheres.end());
    real("curveRotation", 0);
    build();
    for (uint64_t i = 0; i < almost.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(hair.spheres[i].centre[k], almost[i].centre[k], 2e-3f) << i;
    }
    // The bend starts at 0.5, the arc is twice 0.5 * 0.6 = 0.3 long, and 0.5 - 0.3 = 0.2 remains
    // as the rest.
    EXPECT_NEAR(centre(hair, 6).z, 0.5f + 2 * 0.3f + 0.2f, 1e-6f);
    EXPECT_NEAR(horizontal(centre(hair, 6) - centre(hair, 0)), 0, 1e-6f);

    // curveRotation is held to at most 1 - inclinationBase.
    real("inclinationBase", 0.75);
    real("curveRotation", 0.25);
    build();
    std::vector<SphereRecord> clamped(hair.spheres.begin(), hair.spheres.end());
    real("curveRotation", 0.9);
    build();
    // The limit 1 - 0.75 is exactly 0.25 in binary, so the held 0.9 must match the 0.25 build bit
    // for bit.
    EXPECT_EQ(std::memcmp(clamped.data(), hair.spheres.data, clamped.size() * sizeof(SphereRecord)),
              0);
}

}  // namespace
