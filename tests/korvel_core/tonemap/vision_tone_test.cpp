/*
 * Checks the colour-space helpers first and then the VisionTone operator, in linear sRGB. Helpers
 * that can fail return a Checked result, which holds a value when ok() is true and otherwise an
 * error text. The operator tests call configure with exposure, contrast and vibrance before
 * mapping, and mostly compare properties such as neutrality, range and order in place of exact
 * colours.
 */
#include "korvel/core/tonemap/vision_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvel/core/color/color_conversions.h"

namespace {

using namespace hl::korvel;

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value; a failure is
// recorded and the value is returned anyway.
RgbColorSpace srgb() {
    const Checked<RgbColorSpace> s = RgbColorSpace::fromPrimaries(
        {0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f});
    EXPECT_TRUE(s.ok());
    return s.value;
}

TEST(ColorSpace, SrgbFromPrimaries) {
    const RgbColorSpace s = srgb();
    // The middle row holds the luminance weights and adds up to 1. The sums of the three rows,
    // about (0.9505, 1, 1.0891), are the XYZ of the white point.
    const float expected[3][3] = {{0.4123908f, 0.3575843f, 0.1804808f},
                                  {0.212639f, 0.7151687f, 0.0721923f},
                                  {0.0193308f, 0.1191948f, 0.9505322f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.rgbToXyz.m[i][j], expected[i][j], 2e-6f);
    // The two matrices are inverses of each other.
    const Matrix3 id = multiply3x3(s.xyzToRgb, s.rgbToXyz);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
}

TEST(ColorSpace, FailuresCarryTheirMessage) {
    // The three primaries lie on the line y = x and span no triangle, so no RGB space can be built
    // from them.
    const auto collinear =
        RgbColorSpace::fromPrimaries({0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.3127f, 0.329f});
    ASSERT_FALSE(collinear.ok());
    EXPECT_EQ(std::string(collinear.error), "Color space is close to degenerate.");

    // Turning a chroma into XYZ divides by its y, so y = 0 has to be refused, and so does a y that
    // is not a number.
    const auto chroma = whiteNormalizedLms(float3{1, 1, 1}, {0.3f, 0.0f});
    ASSERT_FALSE(chroma.ok());
    EXPECT_EQ(std::string(chroma.error), "Chroma cannot be converted.");
    EXPECT_FALSE(whiteNormalizedLms(float3{1, 1, 1}, {0.3f, std::nanf("")}).ok());

    // The second row is twice the first, which makes the determinant exactly 0.
    Matrix3 singular{{{1, 2, 3}, {2, 4, 6}, {0, 1, 0}}};
    const auto inverse = invert3x3(singular);
    ASSERT_FALSE(inverse.ok());
    EXPECT_EQ(std::string(inverse.error), "Matrix determinant is zero.");
}

TEST(ColorSpace, WhiteNormalisedConesOfTheWhiteAreOne) {
    // The white's own XYZ (Y = 1) through the cone matrix, normalised, gives (1, 1, 1).
    const float x = 0.3127f / 0.329f, z = (1 - 0.3127f - 0.329f) / 0.329f;
    const float3 lms{kConeFromXyz[0][0] * x + kConeFromXyz[0][1] + kConeFromXyz[0][2] * z,
                     kConeFromXyz[1][0] * x + kConeFromXyz[1][1] + kConeFromXyz[1][2] * z,
                     kConeFromXyz[2][2] * z};
    const auto n = whiteNormalizedLms(lms, {0.3127f, 0.329f});
    ASSERT_TRUE(n.ok());
    EXPECT_NEAR(n.value.x, 1, 1e-5f);
    EXPECT_NEAR(n.value.y, 1, 1e-5f);
    EXPECT_NEAR(n.value.z, 1, 1e-5f);
}

// The colour moves along the line to the grey until every channel fits 0..1, so the tightest
// channel sets the step for all. In the last case the offset from grey is (1, 0.5, -1): red has
// room for 0.75 of it but blue for just 0.25, which gives (0.5, 0.375, 0).
TEST(ColorSpace, ClipTowardsGrey) {
    struct Case {
        float3 grey, color, expected;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {0.2f, 0.9f, 0.4f}, {0.2f, 0.9f, 0.4f}},  // inside: unchanged
        {{0.5f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {1, 0.5f, 0.5f}},
        {{0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0, 0.5f}},
        {{2, 2, 2}, {3, 1, 1}, {1, 1, 1}},  // grey clamped first, nowhere to go
        {{0.25f, 0.25f, 0.25f}, {1.25f, 0.75f, -0.75f}, {0.5f, 0.375f, 0}},
    };
    for (const Case& c : cases) {
        const float3 r = clipTowardsGrey(c.grey, c.color);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-6f);
    }
}

// Holds one operator per test. The tests call configure before rgbOut, which hides the conversions
// between linear sRGB and XYZ.
class VisionToneMap : public testing::Test {
protected:
    float3 rgbOut(const float3& rgbIn) {
        float3 out;
        op.map(out, xyzFromLinearSrgb(rgbIn));
        return xyzToLinearSrgb(out);
    }
    VisionTone op;
};

TEST_F(VisionToneMap, ContrastZeroGivesQuarterGrey) {
    op.configure(5, 0, 1);
    ASSERT_NE(op.model(), nullptr);
    // At contrast 0 the result no longer depends on the input, so black, a saturated colour and an
    // overbright grey must all give the same 0.25.
    for (const float3 c : {float3{0, 0, 0}, float3{1, 0.2f, 0.1f}, float3{40, 40, 40}}) {
        const float3 r = rgbOut(c);
        EXPECT_NEAR(r.x, 0.25f, 1e-4f);
        EXPECT_NEAR(r.y, 0.25f, 1e-4f);
        EXPECT_NEAR(r.z, 0.25f, 1e-4f);
    }
}

TEST_F(VisionToneMap, VibranceZeroIsNeutralAndBlackStaysBlack) {
    op.configure(5, 2, 0);
    const float3 r = rgbOut(float3{0.9f, 0.1f, 0.3f});
    // Guards the two comparisons below, which a black result would also satisfy.
    EXPECT_GT(r.x, 0.01f);
    EXPECT_NEAR(r.x, r.y, 1e-4f);
    EXPECT_NEAR(r.y, r.z, 1e-4f);

    const float3 black = rgbOut(float3{0, 0, 0});
    EXPECT_NEAR(black.x, 0, 1e-7f);
    EXPECT_NEAR(black.y, 0, 1e-7f);
    EXPECT_NEAR(black.z, 0, 1e-7f);
}

TEST_F(VisionToneMap, VividColoursStayInGamutAndKeepTheirOrder) {
    op.configure(5, 2, 1);
    // Red 3 lies far outside the displayable range and has to be brought into it; the small
    // tolerance covers rounding in the matrix conversions.
    const float3 r = rgbOut(float3{3, 0.05f, 0.05f});
    for (float c : {r.x, r.y, r.z}) {
        EXPECT_GE(c, -1e-5f);
        EXPECT_LE(c, 1 + 1e-5f);
    }
    EXPECT_GT(r.x, r.y);
    // Stronger vibrance pushes the colour further from its grey.
    VisionTone vivid;
    // Vibrance 3 against the 1 set on `op`, both on the same muted colour. The distance between
    // red and green stands for the distance from grey and must grow.
    vivid.configure(5, 2, 3);
    float3 out;
    const float3 v = xyzToLinearSrgb(vivid.map(out, xyzFromLinearSrgb(float3{0.4f, 0.3f, 0.3f})));
    const float3 n = rgbOut(float3{0.4f, 0.3f, 0.3f});
    EXPECT_GT(v.x - v.y, n.x - n.y);
}

}  // namespace
