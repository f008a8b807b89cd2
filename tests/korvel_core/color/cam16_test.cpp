/*
 * Checks the CAM16 colour appearance code from its response compression, through the shared
 * viewing conditions, to the lightness and colour axes of the uniform space. XYZ input is scaled
 * so that white has Y = 1, while the viewing conditions hold white at 100.
 */
#include "korvel/core/color/cam16.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/color/color_conversions.h"

namespace hl::korvel {
namespace {

TEST(Cam16, CompressionIsOddAroundOneTenth) {
    const float3 zero = ciecam02Compress({0, 0, 0});
    EXPECT_FLOAT_EQ(zero.x, 0.1f);
    EXPECT_FLOAT_EQ(zero.y, 0.1f);
    EXPECT_FLOAT_EQ(zero.z, 0.1f);
    for (float v : {0.5f, 3.0f, 40.0f, 250.0f}) {
        const float3 pos = ciecam02Compress({v, v, v});
        const float3 neg = ciecam02Compress({-v, -v, -v});
        // Odd symmetry around 0.1 means neg - 0.1 = -(pos - 0.1), which gives neg = 0.2 - pos.
        EXPECT_NEAR(neg.x, 0.2f - pos.x, 1e-5f) << v;
        EXPECT_NEAR(neg.z, 0.2f - pos.z, 1e-5f) << v;
        EXPECT_GT(pos.x, 0.1f);
    }
}

TEST(Cam16, DefaultConditionsCompleteTheWhiteResponse) {
    const ViewingConditions& vc = defaultViewingConditions();
    EXPECT_NEAR(vc.aw, 35.9417f, 1e-3f);
    EXPECT_FLOAT_EQ(vc.whiteY, 100.0f);
    EXPECT_FLOAT_EQ(vc.nbb, 1.000304f);
    // The same address both times: the conditions are one shared object, not a copy for each call.
    EXPECT_EQ(&vc, &defaultViewingConditions());
}

TEST(Cam16, BlackAndWhite) {
    const float3 black = xyzToCam16Ucs({0, 0, 0});
    // Black is not 0, because each compressed response keeps its offset of 0.1: the achromatic sum
    // 2 * 0.1 + 0.1 + 0.1 / 20 = 0.305 remains.
    EXPECT_NEAR(black.x, 0.299f, 1e-3f);
    EXPECT_NEAR(black.y, 0.0f, 1e-5f);
    EXPECT_NEAR(black.z, 0.0f, 1e-5f);

    // The adopted white: J' near 100 (a little above, as the sample's achromatic response keeps
    // the 0.305 that the white's drops) and nearly no colourfulness.
    const float3 white = xyzToCam16Ucs({0.9504706f, 1.0f, 1.0888287f});
    EXPECT_GT(white.x, 100.0f);
    EXPECT_LT(white.x, 101.0f);
    EXPECT_LT(std::hypot(white.y, white.z), 2.0f);
}

TEST(Cam16, HueAndLightnessOrder) {
    // The primaries are linear sRGB and go through XYZ first, as the model takes no RGB.
    const float3 red = xyzToCam16Ucs(xyzFromLinearSrgb({1, 0, 0}));
    const float3 green = xyzToCam16Ucs(xyzFromLinearSrgb({0, 1, 0}));
    const float3 blue = xyzToCam16Ucs(xyzFromLinearSrgb({0, 0, 1}));
    EXPECT_GT(red.y, 20.0f);     // red: positive a'
    EXPECT_LT(green.y, -20.0f);  // green: negative a'
    EXPECT_LT(blue.z, -20.0f);   // blue: negative b'
    const float3 grey = xyzToCam16Ucs(xyzFromLinearSrgb({0.2f, 0.2f, 0.2f}));
    EXPECT_GT(grey.x, xyzToCam16Ucs({0, 0, 0}).x);
    EXPECT_LT(grey.x, 100.0f);
}

}  // namespace
}  // namespace hl::korvel
