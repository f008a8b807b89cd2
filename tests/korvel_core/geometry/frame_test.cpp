/*
 * Pins down the axes and signs of the shading frame, built from a normal alone or from a normal
 * with a tangent or a direction. Where the second vector gives no usable axis, the result must
 * equal the frame of the normal alone. The last test holds the float frame against the double one
 * used in light sampling, so a change to either has to be made in both.
 */
#include "korvel/core/geometry/frame.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/lights/emitter_sampling.h"

namespace {

using hl::korvel::float3;
using hl::korvel::float4;
using hl::korvel::Frame;
using hl::korvel::emitter_math::FrameD;

void expectNear(const float3& a, const float3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-6f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-6f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-6f) << what;
}

TEST(Frame, FromNormalAlongTheAxes) {
    // In each row tangent x bitangent gives the normal back, e.g. -z x -x = y.
    struct Case {
        float3 n, tangent, bitangent;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // |x| = |y|: first branch
        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},  // second branch
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Frame f(c.n);
        expectNear(f.normal, c.n, "normal");
        expectNear(f.tangent, c.tangent, "tangent");
        expectNear(f.bitangent, c.bitangent, "bitangent");
    }
}

// The normal is stored as given; a caller that needs unit length has to normalise it first.
TEST(Frame, KeepsTheNormalUnnormalised) {
    const Frame f(float3{0, 0, 2});
    EXPECT_EQ(f.normal.z, 2.0f);
}

TEST(Frame, TangentFallbacksAndSign) {
    const float3 n{0, 0, 1};
    const Frame reference(n);
    Frame parallel;
    parallel.fromNormalTangent(n, float4{0, 0, 1, 1});
    expectNear(parallel.tangent, reference.tangent, "parallel tangent");
    expectNear(parallel.bitangent, reference.bitangent, "parallel bitangent");
    Frame zeroSign;
    // A sign of 0 would scale the bitangent to nothing, so it counts as no tangent at all.
    zeroSign.fromNormalTangent(n, float4{0, 1, 0, 0});
    expectNear(zeroSign.tangent, reference.tangent, "zero sign");

    Frame plus, minus;
    plus.fromNormalTangent(n, float4{0, 1, 0, 1});
    minus.fromNormalTangent(n, float4{0, 1, 0, -1});
    // The bitangent is w * (tangent x normal): y x z = x, and w = -1 flips it.
    expectNear(plus.bitangent, float3{1, 0, 0}, "w = 1");
    expectNear(minus.bitangent, float3{-1, 0, 0}, "w = -1");
    expectNear(plus.tangent, float3{0, 1, 0}, "tangent = n x b");

    Frame direction;
    // Antiparallel and of length 3: the fallback must depend on neither the sense nor the length
    // of the direction.
    direction.fromNormalDirection(n, float3{0, 0, -3});
    expectNear(direction.tangent, reference.tangent, "parallel direction");
    direction.fromNormalDirection(n, float3{1, 0, 0});
    expectNear(direction.bitangent, float3{0, -1, 0}, "direction x n");
}

TEST(Frame, ToWorldSpherical) {
    const Frame f(float3{0, 0, 2});
    // The first argument weighs the normal, the second the tangent plane, the last two the tangent
    // and bitangent within it. With a second argument of 0 the 0.3 and 0.7 drop out, and z is 1
    // although the normal has length 2.
    const auto up = f.toWorldSpherical(1, 0, 0.3, 0.7);
    EXPECT_DOUBLE_EQ(up.x, 0);
    EXPECT_DOUBLE_EQ(up.y, 0);
    EXPECT_DOUBLE_EQ(up.z, 1);
    const auto side = f.toWorldSpherical(0, 1, 0, 1);
    EXPECT_NEAR(side.y, 1, 1e-12);
    const double c = std::cos(0.4), s = std::sin(0.4);
    const auto v = f.toWorldSpherical(c, s, 0.6, 0.8);
    EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1, 1e-12);
}

// The light sampling's double frame must pick the same branch and signs as the float one;
// signed zeros show a change in the order of a subtraction or a negation.
TEST(Frame, FloatAndDoubleAgreeOnAwkwardNormals) {
    const float r = 1 / std::sqrt(3.0f);
    const float3 normals[] = {
        {0, 0, 1},       {0, 0, -1},       {-0.0f, 0, 1},       {0, -0.0f, -1},
        {1, 0, 0},       {-1, 0, 0},       {0, 1, 0},           {0, -1, -0.0f},
        {r, -r, r},      {-r, r, -r},      {1e-20f, 1e-20f, 1}, {-1e-20f, 3e-20f, -1},
        {0.6f, 0, 0.8f}, {0, -0.8f, 0.6f}, {1e-7f, -1, 1e-7f},  {-1, 1e-30f, -1e-30f},
    };
    // A product that underflows in float only may leave a zero against a tiny double.
    const auto same = [](float f, double d, const char* what, const float3& n) {
        EXPECT_NEAR(f, d, 1e-6) << what << " of (" << n.x << ", " << n.y << ", " << n.z << ")";
        // A near comparison takes -0 and 0 as equal, so the sign bit is compared separately. It is
        // left out when only one side is zero: a product such as 1e-30 * -1e-30 = -1e-60 vanishes
        // in float but not in double.
        if ((f == 0) == (d == 0)) {
            EXPECT_EQ(std::signbit(f), std::signbit(d)) << what << " of (" << n.x << ", " << n.y
                                                        << ", " << n.z << "): " << f << " vs " << d;
        }
    };
    for (const float3& n : normals) {
        const Frame f(n);
        // Widening the float normal is exact, so both frames start from the same values.
        const FrameD d(hl::korvel::emitter_math::widen(n));
        same(f.tangent.x, d.tangent.x, "tangent.x", n);
        same(f.tangent.y, d.tangent.y, "tangent.y", n);
        same(f.tangent.z, d.tangent.z, "tangent.z", n);
        same(f.bitangent.x, d.bitangent.x, "bitangent.x", n);
        same(f.bitangent.y, d.bitangent.y, "bitangent.y", n);
        same(f.bitangent.z, d.bitangent.z, "bitangent.z", n);
    }
}

}  // namespace
