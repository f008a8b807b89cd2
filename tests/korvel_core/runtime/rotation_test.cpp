/*
 * Checks rotateAroundAxis, which returns the rotated vector, on turns whose results can be worked
 * out by hand.
 */
#include "korvel/core/runtime/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hl::korvel {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(RotateAroundAxis, RightHandRuleAndPreservedParts) {
    struct Case {
        float3 v, axis;
        float angle;
        float3 expected;
    };
    // The diagonal axis needs this factor to have length 1: three times 1/3 is 1.
    const float r = std::sqrt(1.0f / 3.0f);
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 1}, kPi / 2, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, kPi / 2, {0, 0, 1}},
        {{0, 0, 1}, {0, 1, 0}, kPi / 2, {1, 0, 0}},
        {{1, 2, 3}, {0, 0, 1}, kPi, {-1, -2, 3}},
        {{2, -1, 5}, {0, 1, 0}, 0.0f, {2, -1, 5}},
        {{1, 0, 0}, {r, r, r}, 2 * kPi / 3, {0, 1, 0}},  // a third turn cycles the axes
        {{3, 3, 3}, {r, r, r}, 1.234f, {3, 3, 3}},       // the axis itself stays
    };
    for (const Case& c : cases) {
        const float3 got = rotateAroundAxis(c.v, c.axis, c.angle);
        // Exact equality would fail, since kPi is rounded to float and the cosine of kPi / 2 is a
        // tiny number instead of 0.
        EXPECT_NEAR(got.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(got.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(got.z, c.expected.z, 1e-5f);
    }
}

}  // namespace
}  // namespace hl::korvel
