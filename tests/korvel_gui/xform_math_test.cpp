/*
 * Checks the functions that build a matrix from Euler angles, scales and a position and split it
 * again. Matrices follow the row vector convention: scales multiply the rows, and order "xyz" is
 * the product rx * ry * rz. As different angles and scales can give the same matrix, the random
 * cases compare recomposed matrices instead of the parts. Separate tests fix which parts are
 * chosen for mirrors, gimbal lock, zero rows and a weight other than 1.
 */
#include "korvel_gui/autoui/xform_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace hl::gui;
using Mat3 = hl::math::MatT<3, double>;
using Mat4 = hl::math::MatT<4, double>;
using Vec3 = hl::math::VecT<3, double>;
using Pos3 = hl::math::PosT<3, double>;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Adds into r with +=, so it relies on a default Mat3 being all zeros.
Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r(i, j) += a(i, k) * b(k, j);
    return r;
}

template <class M>
void expectNear(const M& a, const M& b, double tol) {
    // The count comes from the array's size, so the same code covers 9 and 16 elements. A
    // tolerance of 0 still lets -0 match 0.
    for (int i = 0; i < int(sizeof(a.m) / sizeof(a.m[0])); ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void expectNear(const Vec3& a, const Vec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Fills in row order and takes at most nine values, since the index is not checked.
Mat3 rows(std::initializer_list<double> v) {
    Mat3 m;
    int i = 0;
    for (double x : v) m.m[i++] = x;
    return m;
}

}  // namespace

TEST(XformMath, ElementalRotationsAndOrders) {
    // Three different angles, one of them negative, so that a swapped axis or a wrong sign changes
    // the product.
    const double a = 0.3, b = -0.7, c = 1.1;
    const Mat3 rx = rows({1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)});
    const Mat3 ry = rows({std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b)});
    const Mat3 rz = rows({std::cos(c), std::sin(c), 0, -std::sin(c), std::cos(c), 0, 0, 0, 1});
    expectNear(eulerRotation(a, 0, 0, "xyz"), rx, 1e-15);
    expectNear(eulerRotation(0, b, 0, "xyz"), ry, 1e-15);
    expectNear(eulerRotation(0, 0, c, "xyz"), rz, 1e-15);
    // The last three entries are not valid orders: too short, too long and null all fall back to
    // "xyz".
    const struct {
        const char* order;
        Mat3 product;
    } cases[] = {
        {"xyz", mul(mul(rx, ry), rz)}, {"xzy", mul(mul(rx, rz), ry)},
        {"yxz", mul(mul(ry, rx), rz)}, {"yzx", mul(mul(ry, rz), rx)},
        {"zxy", mul(mul(rz, rx), ry)}, {"zyx", mul(mul(rz, ry), rx)},
        {"xy", mul(mul(rx, ry), rz)},  {"zyxx", mul(mul(rx, ry), rz)},
        {nullptr, mul(mul(rx, ry), rz)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.order ? k.order : "null");
        expectNear(eulerRotation(a, b, c, k.order), k.product, 1e-15);
        expectNear(eulerRotation(0, 0, 0, k.order), Mat3::identity(), 0);
    }
}

// Every matrix of non-zero scales of any sign, a rotation and a translation comes back.
TEST(XformMath, DecompositionGivesTheMatrixBack) {
    // A fixed seed repeats the same cases, so the traced n identifies a failure.
    std::mt19937 rng(7);
    // The pitch stops at 1.4, short of pi/2 (about 1.571), where the other two angles can no
    // longer be told apart. The scales start at 0.05 to stay clear of zero.
    std::uniform_real_distribution<double> angle(-kPi, kPi), pitch(-1.4, 1.4), mag(0.05, 20);
    std::bernoulli_distribution flip(0.5);
    for (int n = 0; n < 200; ++n) {
        const Vec3 rot{angle(rng), pitch(rng), angle(rng)};
        Vec3 scale{mag(rng), mag(rng), mag(rng)};
        for (int i = 0; i < 3; ++i)
            if (flip(rng)) scale[i] = -scale[i];
        const Pos3 pos{angle(rng), mag(rng), -mag(rng)};
        SCOPED_TRACE(n);

        const Mat3 m3 = composeXform(rot, scale);
        Vec3 r3, s3;
        ASSERT_TRUE(decomposeXform(m3, r3, s3));
        expectNear(composeXform(r3, s3), m3, 1e-12);

        const Mat4 m4 = composeXform(pos, rot, scale);
        Pos3 p4;
        Vec3 r4, s4;
        ASSERT_TRUE(decomposeXform(m4, p4, r4, s4));
        EXPECT_EQ(p4, pos);
        expectNear(composeXform(p4, r4, s4), m4, 1e-12);
        // Both sizes must choose the same signs for the scales, not just equivalent ones.
        expectNear(s4, s3, 1e-12);
    }
    // A pure rotation splits into unit scales and its own angles, in both sizes.
    Vec3 r, s;
    decomposeXform(composeXform(Vec3{0.1, 0.1, 0.1}, Vec3{1, 1, 1}), r, s);
    expectNear(r, {0.1, 0.1, 0.1}, 1e-15);
    expectNear(s, {1, 1, 1}, 1e-15);
    // A mirror stays a mirror rather than a half turn.
    decomposeXform(rows({-1, 0, 0, 0, 1, 0, 0, 0, 1}), r, s);
    expectNear(s, {-1, 1, 1}, 0);
    expectNear(composeXform(r, s), rows({-1, 0, 0, 0, 1, 0, 0, 0, 1}), 1e-15);
    // The determinant's sign goes to the x scale. This matrix has 2 * 3 = 6, giving x = 2; the
    // next has -6, giving x = -2.
    EXPECT_DOUBLE_EQ(scaleOf(rows({0, -2, 0, 3, 0, 0, 0, 0, 1})).x, 2);
    EXPECT_DOUBLE_EQ(scaleOf(rows({0, 2, 0, 3, 0, 0, 0, 0, 1})).x, -2);
}

TEST(XformMath, GimbalLock) {
    // At a pitch of pi/2 only x - z matters, so 0.2 and 0.3 come back as -0.1 and 0; at -pi/2 it
    // is x + z, giving 0.5 and 0.
    const struct {
        Vec3 in, out;
    } cases[] = {
        {{0.2, kPi / 2, 0.3}, {-0.1, kPi / 2, 0}},
        {{0.2, -kPi / 2, 0.3}, {0.5, -kPi / 2, 0}},
        {{0, kPi / 2, 0}, {0, kPi / 2, 0}},
    };
    for (const auto& k : cases) {
        const Mat4 m = composeXform(Pos3{}, k.in, Vec3{1, 1, 1});
        Pos3 p;
        Vec3 r, s;
        decomposeXform(m, p, r, s);
        expectNear(r, k.out, 1e-12);
        expectNear(composeXform(p, r, s), m, 1e-12);
    }
}

TEST(XformMath, DegenerateRowsAndWeight) {
    Vec3 r, s;
    decomposeXform(rows({2, 0, 0, 0, 0, 0, 0, 0, 3}), r, s);
    // The zero row gives a scale of 0 and leaves the angles at zero.
    EXPECT_EQ(s, (Vec3{2, 0, 3}));
    EXPECT_EQ(r, (Vec3{0, 0, 0}));

    Mat4 m = composeXform(Pos3{1, 2, 3}, Vec3{0.3, -0.7, 1.1}, Vec3{1, 2, 3});
    m(3, 3) = 2;
    Pos3 p;
    decomposeXform(m, p, r, s);
    EXPECT_EQ(p, (Pos3{1, 2, 3}));
    // The weight of 2 multiplies the scales 1, 2, 3 to 2, 4, 6, while the position is left
    // undivided.
    expectNear(s, {2, 4, 6}, 1e-12);
    expectNear(r, {0.3, -0.7, 1.1}, 1e-12);
}
