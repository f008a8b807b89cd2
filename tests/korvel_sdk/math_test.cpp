#include "hl/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace hl::math;

static_assert(sizeof(VecT<3, double>) == 24);
static_assert(sizeof(MatT<4, double>) == 128);
static_assert(sizeof(ObbT<double>) == 152);
static_assert(sizeof(XformT<double>) == 80);
static_assert(sizeof(XformT<float>) == 40);
static_assert(sizeof(RgbT<unsigned char>) == 3);
static_assert(sizeof(AabbT<float>) == 24);
static_assert(sizeof(Argb8) == 4);

TEST(Math, LayoutsArePackedComponents) {
    // The file formats read these as runs of components.
    Xform x{{1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10}};
    const double* c = reinterpret_cast<const double*>(&x);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c[i], i + 1);
    Obbf o;
    o.extent = {1, 2, 3};
    EXPECT_EQ(reinterpret_cast<const float*>(&o)[18], 3.0f);
    EXPECT_EQ(sizeof(Mat4), 128u);
    EXPECT_EQ(sizeof(Rgba8), 4u);
}

TEST(Math, EqualityToleranceFollowsTheComponentType) {
    EXPECT_TRUE((Vec3{1, 2, 3} == Vec3{1, 2, 3 + 1e-13}));
    EXPECT_FALSE((Vec3{1, 2, 3} == Vec3{1, 2 + 2e-12, 3}));
    EXPECT_TRUE((Vec3f{1, 2, 3} == Vec3f{1 + 2e-6f, 2, 3}));
    EXPECT_FALSE((Vec3f{1, 2, 3} == Vec3f{1, 2, 3.0001f}));
    EXPECT_TRUE((Rgba8{1, 2, 3, 4} == Rgba8{1, 2, 3, 4}));
    EXPECT_FALSE((Rgba8{1, 2, 3, 4} == Rgba8{1, 2, 3, 5}));
    EXPECT_FALSE((Aabbf{{0, 0, 0}, {1, 1, 1}} == Aabbf{{0, 0, 0}, {1, 1, 2}}));
    EXPECT_FALSE((Argb8{0xff000001} == Argb8{0xff000002}));
    Mat4i a = Mat4i::identity(), b = a;
    b[15] = 2;
    EXPECT_FALSE(a == b);
}

TEST(Math, SignAndVectorOperations) {
    Vec3 n = -Vec3{0, 0, 0};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::signbit(n[i]));
    Vec3 a = abs(Vec3{-1, -0.0, 2});
    EXPECT_EQ(a, (Vec3{1, 0, 2}));
    EXPECT_FALSE(std::signbit(a.y));
    EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(cross(Vec3{1, 2, 3}, Vec3{4, 5, 6}), (Vec3{-3, 6, -3}));
    EXPECT_EQ(normalize(Vec3{3, 0, 4}), (Vec3{0.6, 0, 0.8}));
    EXPECT_TRUE(std::isnan(normalize(Vec3{}).x));
}

TEST(Math, MatrixBuilders) {
    Mat4 s = scaleMatrix(2, 3, 4);
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[5], 3);
    EXPECT_EQ(s[10], 4);
    EXPECT_EQ(s[15], 1);
    Mat4 t = translationMatrix(1.5f, 2.5f, 3.5f);
    EXPECT_EQ(t, translationMatrix(1.5, 2.5, 3.5));
    Mat4 tt = transpose(t);
    EXPECT_EQ(tt[3], 1.5);
    EXPECT_EQ(tt[7], 2.5);
    EXPECT_EQ(tt[11], 3.5);
    EXPECT_EQ(tt[12], 0);
    EXPECT_EQ(transpose(tt), t);
    EXPECT_EQ(matrixFrom(nullptr), Mat4{});
    EXPECT_EQ(matrixFrom(&t), t);
    Mat4 f = frameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.5, 2.5, 3.5});
    EXPECT_EQ(f, t);
}

TEST(Math, XformApply) {
    Xform x{{1, 0, 0}, {0, 0, 0, 2}, {2, 2, 2}};
    EXPECT_EQ(x.apply({1, 1, 1}), (Vec3{3, 2, 2}));  // the quaternion is normalised first
    Xform y = x;
    y.rot = {0, 0, 0, 1};
    EXPECT_EQ(x.apply({0.3, -2, 5}), y.apply({0.3, -2, 5}));
    // A quarter turn about z: x goes to y, y to -x, after scaling and before translating.
    const double h = std::sqrt(0.5);
    Xform r{{0, 0, 1}, {0, 0, h, h}, {1, 2, 1}};
    EXPECT_EQ(r.apply({1, 0, 0}), (Vec3{0, 1, 1}));
    EXPECT_EQ(r.apply({0, 1, 0}), (Vec3{-2, 0, 1}));
    Xform zero{{0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1}};
    EXPECT_FALSE(std::isfinite(zero.apply({1, 1, 1}).x));
}

// The matrix convention everything else builds on: axes in rows 0-2, origin in row 3, points
// are row vectors (p' = p * M), and a child's world matrix is local * parent.
TEST(Math, MatrixConventionRowVectorsAndLocalTimesParent) {
    const double h = std::sqrt(0.5);
    // Parent: a quarter turn about z, then moved to (10, 0, 0). Its rows are the images of the
    // axes under the same rotation that XformT applies.
    Xform parentXf{{10, 0, 0}, {0, 0, h, h}, {1, 1, 1}};
    Vec3 origin = parentXf.apply({0, 0, 0});
    auto axis = [&](Vec3 a) {
        Vec3 p = parentXf.apply(a);
        return Vec3{p.x - origin.x, p.y - origin.y, p.z - origin.z};
    };
    Mat4 parent = frameMatrix(axis({1, 0, 0}), axis({0, 1, 0}), axis({0, 0, 1}), origin);
    EXPECT_EQ(origin, (Vec3{10, 0, 0}));
    EXPECT_EQ((Vec3{parent[0], parent[1], parent[2]}), (Vec3{0, 1, 0}));

    Mat4 local = translationMatrix(1.0, 0.0, 0.0);
    Mat4 world = local * parent;
    // The child's origin sits one unit along the parent's x axis, which now points along +y.
    EXPECT_EQ((Vec3{world[12], world[13], world[14]}), (Vec3{10, 1, 0}));
    EXPECT_EQ(transformPoint({1, 0, 0}, world), (Vec3{10, 2, 0}));
    const Vec3 p{0.5, -3, 2};
    EXPECT_EQ(transformPoint(p, world), transformPoint(transformPoint(p, local), parent));
    EXPECT_EQ(transformPoint(p, parent), parentXf.apply(p));
    // The other order would move the child along the world x axis instead.
    EXPECT_FALSE((Vec3{(parent * local)[12], (parent * local)[13], 0}) == (Vec3{10, 1, 0}));
}

}  // namespace
