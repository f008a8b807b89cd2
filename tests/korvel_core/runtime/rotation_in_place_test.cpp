/*
 * Checks rotateAroundAxisInPlace, which overwrites its vector and accepts an axis of any length,
 * against results known by hand and against rotateAroundAxis with a unit axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "korvel/core/runtime/rotation.h"

namespace hl::korvel {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(RotateAroundAxisInPlace, AxisOfAnyLength) {
    struct Case {
        float3 v, axis;
        float angle;
        float3 expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 2}, kPi / 2, {0, 1, 0}},  // the axis length does not matter
        {{0, 1, 0}, {-3, 0, 0}, kPi / 2, {0, 0, -1}},
        {{1, 2, 3}, {0, 0, 0.001f}, kPi, {-1, -2, 3}},
        {{1, 0, 0}, {5, 5, 5}, 2 * kPi / 3, {0, 1, 0}},
        {{1, 2, 3}, {0, 0, 0}, 1.0f, {1, 2, 3}},  // a zero axis leaves v unchanged
    };
    for (const Case& c : cases) {
        // The function writes its result into its argument, so each case works on a copy.
        float3 v = c.v;
        rotateAroundAxisInPlace(v, c.axis, c.angle);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-5f);
    }
    // The same rotation as the unit-axis form.
    float3 v{0.3f, -0.7f, 0.2f};
    // The expected value must be taken first, because the next call overwrites v. The axis (1.5,
    // 0, 2) is 2.5 times (0.6, 0, 0.8), which has length 1.
    const float3 expected = rotateAroundAxis(v, {0.6f, 0.0f, 0.8f}, 0.9f);
    rotateAroundAxisInPlace(v, {1.5f, 0.0f, 2.0f}, 0.9f);
    EXPECT_NEAR(v.x, expected.x, 1e-6f);
    EXPECT_NEAR(v.y, expected.y, 1e-6f);
    EXPECT_NEAR(v.z, expected.z, 1e-6f);
}

}  // namespace
}  // namespace hl::korvel
