/*
 * Checks four tone operators, Reinhard, FalseColor, Aces2 and FilmicHable, against values worked
 * out by hand. They map XYZ to XYZ and map returns its result as well as filling `out`. Where an
 * operator works on RGB channels, the tests convert on the way in and out; where luminance alone
 * matters, they pass XYZ directly.
 */
#include "korvel/core/tonemap/tone_operators.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/color/color_conversions.h"

namespace {

using hl::korvel::float3;

float3 rgbOf(const float3& xyz) { return hl::korvel::xyzToLinearSrgb(xyz); }

void expectNear(const float3& a, const float3& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST(Reinhard, CompressesLuminanceAndScalesWithBurnOne) {
    hl::korvel::Reinhard op;
    op.exposure = 1;
    op.burn = 0;
    float3 out;
    // With burn 0 the luminance becomes y / (1 + y): 1 gives 0.5 and 3 gives 0.75.
    EXPECT_FLOAT_EQ(op.map(out, float3{0, 1, 0}).y, 0.5f);
    EXPECT_FLOAT_EQ(op.map(out, float3{0, 3, 0}).y, 0.75f);
    // X and Z follow the luminance's compression.
    op.map(out, float3{2, 3, 4});
    // Luminance 3 comes out as 0.75, a factor of 0.25, which X and Z must share to keep the hue.
    EXPECT_FLOAT_EQ(out.x, 2 * 0.25f);
    EXPECT_FLOAT_EQ(out.z, 4 * 0.25f);

    op.exposure = 2.5f;
    op.burn = 1;
    const float3 in{0.3f, 7.0f, 12.0f};
    // At burn 1 the compression vanishes and just the exposure is left: 7 * 2.5 = 17.5.
    expectNear(op.map(out, in), float3{0.75f, 17.5f, 30.0f}, 1e-5f, "burn 1");
    EXPECT_EQ(in.y, 7.0f);
}

TEST(FalseColor, LuminanceBands) {
    hl::korvel::FalseColor op;
    struct Case {
        float y;
        float3 rgb;
    } cases[] = {
        {0.05f, {0, 0, 0.5f}}, {0.1f, {0, 0, 1}}, {1.0f, {1, 1, 0}},
        {2.0f, {1, 0, 0}},     {9.0f, {1, 0, 0}}, {-1.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        float3 out;
        op.map(out, float3{0, c.y, 0});
        expectNear(rgbOf(out), c.rgb, 1e-4f, "false colour");
    }
    // Half way between 1 and 2 is orange (hue 30).
    float3 out;
    op.map(out, float3{0, 1.5f, 0});
    expectNear(rgbOf(out), float3{1, 0.5f, 0}, 1e-4f, "orange");
    // Not a number fades to black like a negative value.
    op.map(out, float3{0, std::nanf(""), 0});
    expectNear(rgbOf(out), float3{0, 0, 0}, 1e-6f, "nan");
}

TEST(Aces2, BlackMapsSlightlyNegativeWithoutClamp) {
    hl::korvel::Aces2 op;
    float3 out;
    const float3 rgb = rgbOf(op.map(out, float3{0, 0, 0}));
    // At input 0 just the constant terms of the fit's numerator and denominator remain, and their
    // ratio is slightly negative.
    const float f0 = -0.000090537f / 0.238081f;  // about -0.00038
    // The output matrix's rows add up to 1.0, 0.99999 and 0.99999.
    EXPECT_NEAR(rgb.x, f0 * (1.60475f - 0.53108f - 0.07367f), 2e-6f);
    EXPECT_NEAR(rgb.y, f0 * (-0.10208f + 1.10813f - 0.00605f), 2e-6f);
    EXPECT_LT(rgb.z, 0.0f);
    // Bright values approach the fit's limit 1 / 0.983729 before the output matrix.
    op.map(out, hl::korvel::xyzFromLinearSrgb(float3{1e6f, 1e6f, 1e6f}));
    EXPECT_NEAR(rgbOf(out).y, 1.0f / 0.983729f, 2e-3f);
}

TEST(FilmicHable, WhitePointMapsToOne) {
    hl::korvel::FilmicHable op;
    op.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 11.2f, 1.0f);
    // The scale is the reciprocal of the curve at the white point: the curve gives about 0.7251 at
    // 11.2, and 1 / 0.7251 is 1.379. An input of 11.2 therefore lands on 1.
    EXPECT_NEAR(op.whiteScale, 1.3790643f, 1e-5f);
    float3 out;
    op.map(out, hl::korvel::xyzFromLinearSrgb(float3{11.2f, 11.2f, 11.2f}));
    expectNear(rgbOf(out), float3{1, 1, 1}, 1e-4f, "white");
    // Negative channels count as 0, which the curve maps to 0.
    op.map(out, hl::korvel::xyzFromLinearSrgb(float3{-1, 0, 0}));
    expectNear(rgbOf(out), float3{0, 0, 0}, 1e-5f, "negative");
}

}  // namespace
