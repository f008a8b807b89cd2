#include "korvel_sdk/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hl::math;

namespace {

constexpr double kPi = 3.14159265358979323846;

Mat4 sampleAffine() {
    // Rotation of 30 degrees about Z, scale (2, 3, 4), translation (5, 6, 7).
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    return frameMatrix({2 * c, 2 * s, 0}, {-3 * s, 3 * c, 0}, {0, 0, 4}, {5, 6, 7});
}

void expectNear(const Mat4& a, const Mat4& b, double tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

}  // namespace

TEST(Matrix, InverseUndoesTheProductAndSurvivesSingularInput) {
    const Mat4 m = sampleAffine();
    expectNear(m * inverse(m), Mat4::identity(), 1e-12);
    expectNear(inverse(m) * m, Mat4::identity(), 1e-12);
    EXPECT_NEAR(determinant(m), 24.0, 1e-12);

    // Every adjugate term of the zero matrix is 0.
    const Mat4 z = inverse(Mat4{});
    for (double v : z.m) EXPECT_EQ(v, 0.0);

    // A tiny negative determinant is replaced by +1e-12: the sign is not kept.
    const Mat4 tiny = scaleMatrix(-1e-13, 1, 1);
    EXPECT_NEAR(determinant(tiny), -1e-13, 1e-25);
    const Mat4 inv = inverse(tiny);
    EXPECT_NEAR(inv[0], 1.0 / 1e-12, 1e-3);
    EXPECT_NEAR(inv[5], -1e-13 / 1e-12, 1e-12);
    for (double v : inv.m) EXPECT_TRUE(std::isfinite(v));
}

TEST(Matrix, ScaleRotationAndDecompose) {
    const Mat4 m = sampleAffine();
    const Vec3 s = scaleOf(m);
    EXPECT_NEAR(s.x, 2, 1e-12);
    EXPECT_NEAR(s.y, 3, 1e-12);
    EXPECT_NEAR(s.z, 4, 1e-12);

    const Xform xf = decompose(m);
    EXPECT_EQ(xf.pos, (Vec3{5, 6, 7}));
    EXPECT_NEAR(xf.rot.z, std::sin(kPi / 12), 1e-12);
    EXPECT_NEAR(xf.rot.w, std::cos(kPi / 12), 1e-12);
    // The parts rebuild the same mapping of points.
    const Vec3 p{0.3, -1.2, 2.5};
    const Vec3 a = transformPoint(xf, p);
    const Vec3 b = transformPoint(p, m);
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);

    // A zero-length axis gives the identity rotation.
    EXPECT_EQ(rotationOf(scaleMatrix(1, 0, 1)), Mat3::identity());
    // A column whose four components multiply to a negative number is negated; M33 scales all.
    Mat4 odd = Mat4::identity();
    odd.m[0] = -1;
    odd.m[1] = 1;
    odd.m[2] = 1;
    odd.m[3] = 1;
    odd.m[15] = 2;
    EXPECT_NEAR(scaleOf(odd).x, -2 * std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(scaleOf(odd).y, 2, 1e-12);
}

TEST(Matrix, QuaternionConversions) {
    EXPECT_EQ(toQuat(Mat3::identity()), (Quat{0, 0, 0, 1}));
    EXPECT_EQ(toMat3(Quat{0, 0, 0, 2}), Mat3::identity());

    // Each branch of the largest-term method: rotations by 180 degrees about X, Y and Z, and
    // an ordinary one; each must survive the round trip up to the quaternion's sign.
    const Quat cases[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.1, -0.5, 0.3, 0.8}};
    for (Quat q : cases) {
        const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = {q.x / len, q.y / len, q.z / len, q.w / len};
        const Quat r = toQuat(toMat3(q));
        const double sign = (r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w) < 0 ? -1 : 1;
        EXPECT_NEAR(r.x * sign, q.x, 1e-12);
        EXPECT_NEAR(r.y * sign, q.y, 1e-12);
        EXPECT_NEAR(r.z * sign, q.z, 1e-12);
        EXPECT_NEAR(r.w * sign, q.w, 1e-12);
    }

    // rotate agrees with the matrix: 90 degrees about Z takes X to Y.
    const Quat q90{0, 0, std::sin(kPi / 4), std::cos(kPi / 4)};
    const Vec3 v = rotate(q90, {1, 0, 0});
    EXPECT_NEAR(v.x, 0, 1e-12);
    EXPECT_NEAR(v.y, 1, 1e-12);
    const Mat3 r = toMat3(q90);
    EXPECT_NEAR(r[0], 0, 1e-12);  // the X axis's image, X component
    EXPECT_NEAR(r[1], 1, 1e-12);  // ... Y component
}

TEST(Matrix, Mat3RecombinesAxesAndKeepsTranslation) {
    const Mat4 m = sampleAffine();
    // Swapping X and Y through N.
    const Mat3 swap{{0, 1, 0, 1, 0, 0, 0, 0, 1}};
    const Mat4 r = swap * m;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r[i], m[4 + i], 1e-12);
        EXPECT_NEAR(r[4 + i], m[i], 1e-12);
        EXPECT_NEAR(r[8 + i], m[8 + i], 1e-12);
        EXPECT_NEAR(r[12 + i], m[12 + i], 1e-12);
    }
}

TEST(Matrix, Atan2Table) {
    struct Case {
        double y, x, expected;
    } cases[] = {
        {0, -1, kPi},        {1, 0, kPi / 2}, {0, 0, 0},         {-1, 0, -kPi / 2},
        {-0.0, -1, kPi},     {-1, -1, -3 * kPi / 4}, {1, 1, kPi / 4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(hl::math::atan2(c.y, c.x), c.expected, 1e-15) << c.y << ", " << c.x;
    }
}
