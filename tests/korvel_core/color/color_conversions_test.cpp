/*
 * Checks conversions between linear sRGB, XYZ, xyY and HSV against known values, by round trips
 * and on inputs that would divide by zero.
 */
#include "korvel/core/color/color_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hl::korvel {
namespace {

void expectNear(const float3& a, const float3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(ColorConversions, MatricesAreInverses) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = 0.0f;
            // Entry (r, c) of the matrix product, which must be the identity. One order is enough,
            // since a one-sided inverse of a square matrix is its inverse.
            for (int k = 0; k < 3; ++k) sum += kXyzFromLinearSrgb[r][k] * kLinearSrgbFromXyz[k][c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f) << r << "," << c;
        }
    }
}

TEST(ColorConversions, SrgbWhiteIsD65AndRoundTrips) {
    const float3 white = xyzFromLinearSrgb({1, 1, 1});
    expectNear(white, {0.9504700f, 1.0000001f, 1.0888300f}, 1e-5f);
    expectNear(xyzToLinearSrgb(xyzFromLinearSrgb({0.2f, 0.5f, 0.9f})), {0.2f, 0.5f, 0.9f}, 1e-5f);
}

TEST(ColorConversions, HsvSectors) {
    struct Case {
        float3 hsv;
        float3 rgb;
    };
    // Hue is in degrees, 60 to a sector. For {210, 0.5, 0.8} the lowest channel is 0.8 * (1 - 0.5)
    // = 0.4, and green, halfway through its sector, is 0.8 * (1 - 0.5 * 0.5) = 0.6.
    const Case cases[] = {
        {{0, 1, 1}, {1, 0, 0}},
        {{60, 1, 1}, {1, 1, 0}},
        {{120, 1, 1}, {0, 1, 0}},
        {{180, 1, 1}, {0, 1, 1}},
        {{240, 1, 1}, {0, 0, 1}},
        {{300, 1, 1}, {1, 0, 1}},
        {{30, 1, 1}, {1, 0.5f, 0}},
        {{210, 0.5f, 0.8f}, {0.4f, 0.6f, 0.8f}},
        {{360, 1, 1}, {1, 0, 0}},              // the last sector
        {{123, 0, 0.7f}, {0.7f, 0.7f, 0.7f}},  // no saturation: grey
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hsv.x);
        expectNear(hsvToRgb(c.hsv), c.rgb, 1e-6f);
    }
}

TEST(ColorConversions, XyY) {
    const float3 xyz{0.3f, 0.6f, 0.1f};
    const float3 xyY = xyzToXyY(xyz);
    // The components add up to 1, so x and y equal X and Y here.
    expectNear(xyY, {0.3f, 0.6f, 0.6f}, 1e-6f);
    expectNear(xyYToXyz(xyY), xyz, 1e-6f);
    // Going back divides by y, so a y of 0 or NaN must give exact black; a tolerance of 0 lets no
    // NaN through.
    expectNear(xyYToXyz({0.3f, 0.0f, 1.0f}), {0, 0, 0}, 0.0f);
    expectNear(xyYToXyz({0.3f, std::numeric_limits<float>::quiet_NaN(), 1.0f}), {0, 0, 0}, 0.0f);
    expectNear(xyzToXyY({0, 0, 0}), {0, 0, 0}, 0.0f);
}

}  // namespace
}  // namespace hl::korvel
