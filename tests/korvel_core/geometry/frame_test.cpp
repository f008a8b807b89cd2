#include "korvel/core/geometry/frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using hl::korvel::float3;
using hl::korvel::float4;
using hl::korvel::Frame;

void expectNear(const float3& a, const float3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-6f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-6f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-6f) << what;
}

TEST(Frame, FromNormalAlongTheAxes) {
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
    zeroSign.fromNormalTangent(n, float4{0, 1, 0, 0});
    expectNear(zeroSign.tangent, reference.tangent, "zero sign");

    Frame plus, minus;
    plus.fromNormalTangent(n, float4{0, 1, 0, 1});
    minus.fromNormalTangent(n, float4{0, 1, 0, -1});
    expectNear(plus.bitangent, float3{1, 0, 0}, "w = 1");
    expectNear(minus.bitangent, float3{-1, 0, 0}, "w = -1");
    expectNear(plus.tangent, float3{0, 1, 0}, "tangent = n x b");

    Frame direction;
    direction.fromNormalDirection(n, float3{0, 0, -3});
    expectNear(direction.tangent, reference.tangent, "parallel direction");
    direction.fromNormalDirection(n, float3{1, 0, 0});
    expectNear(direction.bitangent, float3{0, -1, 0}, "direction x n");
}

TEST(Frame, ToWorldSpherical) {
    const Frame f(float3{0, 0, 2});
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

}  // namespace
