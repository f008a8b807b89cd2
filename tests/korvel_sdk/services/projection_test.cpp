/*
 * Evaluates single sample points with evalProjection and compares the UV pair with values worked
 * out by hand. pointAt and settings build a plain input, each test changes the few fields it is
 * about, and expectUv checks the outcome. Planar mode centres the texture on the origin with V
 * running downwards, so u = x + 0.5 and v = 0.5 - y; the cubic values are the same sums with other
 * axes or signs.
 */
#include "korvel_sdk/projection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_sdk/matrix.h"

using namespace hl::korvel_sdk::impl;
using hl::math::Mat4;
using hl::math::Vec2;
using hl::math::Vec2f;

namespace {

// The box centre is the origin, which the cubic cases rely on. Fields not set here keep their
// struct defaults until a test fills them.
ProjectionPoint pointAt(float x, float y, float z) {
    ProjectionPoint p;
    p.position = {x, y, z};
    p.normal = {0, 0, 1};
    p.boundsMin = {-1, -1, -1};
    p.boundsMax = {1, 1, 1};
    return p;
}

ProjectionSettings settings(ProjectionMode mode, ProjectionSpace space = ProjectionSpace::Uniform) {
    ProjectionSettings s;
    s.mode = mode;
    s.space = space;
    return s;
}

void expectUv(const ProjectionResult& r, double u, double v) {
    EXPECT_TRUE(r.hasUv);
    // Positions and UV pairs arrive in single precision.
    EXPECT_NEAR(r.uv.x, u, 1e-6);
    EXPECT_NEAR(r.uv.y, v, 1e-6);
}

}  // namespace

// Names match in either case, and unknown text does not fail: "bogus" gives Surface and an empty
// space name gives Uniform.
TEST(Projection, NamesMapToModesAndSpaces) {
    EXPECT_EQ(projectionModeFromString("SCREENFIT"), ProjectionMode::ScreenFit);
    EXPECT_EQ(projectionModeFromString("planar"), ProjectionMode::Planar);
    EXPECT_EQ(projectionModeFromString("surface"), ProjectionMode::Surface);
    EXPECT_EQ(projectionModeFromString("bogus"), ProjectionMode::Surface);
    EXPECT_EQ(projectionSpaceFromString("World"), ProjectionSpace::World);
    EXPECT_EQ(projectionSpaceFromString("object"), ProjectionSpace::Object);
    EXPECT_EQ(projectionSpaceFromString("uniform"), ProjectionSpace::Uniform);
    EXPECT_EQ(projectionSpaceFromString(""), ProjectionSpace::Uniform);
}

TEST(Projection, SurfaceAndPlanar) {
    ProjectionPoint p = pointAt(0.3f, 0.4f, 0);
    const Vec2f uv{0.25f, 0.75f};
    p.uv = &uv;
    expectUv(evalProjection(p, settings(ProjectionMode::Surface)), 0.25, 0.75);
    p.uv = nullptr;
    EXPECT_FALSE(evalProjection(p, settings(ProjectionMode::Surface)).hasUv);

    expectUv(evalProjection(pointAt(0, 0, 7), settings(ProjectionMode::Planar)), 0.5, 0.5);
    const ProjectionResult r = evalProjection(pointAt(0.5f, 0.5f, -3), settings(ProjectionMode::Planar));
    expectUv(r, 1, 0);
    EXPECT_EQ(r.face[0], r.uv);
    EXPECT_EQ(r.face[2], r.uv);

    // The texture transform's translation shifts the pattern; uniform space applies the
    // object's scale.
    ProjectionSettings shifted = settings(ProjectionMode::Planar);
    shifted.xform = hl::math::translationMatrix(0.25, 0.0, 0.0);
    expectUv(evalProjection(pointAt(0, 0, 0), shifted), 0.75, 0.5);
    // Uniform space scales 0.25 by 2 and gives 0.5 + 0.5 = 1, while object space leaves the scale
    // out and gives 0.25 + 0.5 = 0.75.
    ProjectionPoint scaled = pointAt(0.25f, 0, 0);
    scaled.transform = hl::math::scaleMatrix(2, 2, 2);
    expectUv(evalProjection(scaled, settings(ProjectionMode::Planar)), 1, 0.5);
    expectUv(evalProjection(scaled, settings(ProjectionMode::Planar, ProjectionSpace::Object)),
             0.75, 0.5);
}

TEST(Projection, ScreenFitKeepsTheTextureSquare) {
    ProjectionPoint p = pointAt(0, 0, 0);
    const Vec2f uv{0.75f, 0.75f};
    p.uv = &uv;
    // The offset from the centre grows by the aspect ratio along the longer side: at 200 x 100, u
    // = 0.5 + 0.25 * 2 = 1 and v stays 0.75.
    struct Case {
        float w, h;
        double u, v;
    } cases[] = {{200, 100, 1.0, 0.75}, {100, 200, 0.75, 1.0}, {100, 100, 0.75, 0.75}};
    for (const Case& c : cases) {
        p.imageSize = {c.w, c.h};
        expectUv(evalProjection(p, settings(ProjectionMode::ScreenFit)), c.u, c.v);
        // Plain screen mode never stretches.
        expectUv(evalProjection(p, settings(ProjectionMode::Screen)), 0.75, 0.75);
    }
    // The camera's answer wins over the UV set.
    p.imageSize = {1, 1};
    p.camera = &p;
    p.screenUv = [](const void*, const hl::math::Vec3& world, Vec2& out) {
        out = {world.x, world.y};
        return true;
    };
    p.position = {0.1f, 0.2f, 0};
    const ProjectionResult r = evalProjection(p, settings(ProjectionMode::Screen));
    expectUv(r, 0.1, 0.2);
    EXPECT_EQ(r.dominantAxis, 2);
}

TEST(Projection, ZeroScaleTransforms) {
    ProjectionSettings planar = settings(ProjectionMode::Planar);
    planar.xform = hl::math::scaleMatrix(0, 1, 1);
    // x must not be 0 here: dividing 0.2 by the zero scale gives infinity, whereas 0 / 0 would
    // give NaN.
    EXPECT_TRUE(std::isinf(evalProjection(pointAt(0.2f, 0, 0), planar).uv.x));

    ProjectionPoint p = pointAt(0, 0, 0);
    const Vec2f uv{0.6f, 0.5f};
    p.uv = &uv;
    p.imageSize = {1, 1};
    ProjectionSettings screen = settings(ProjectionMode::Screen);
    screen.xform = hl::math::scaleMatrix(0, 1, 1);
    // Screen mode treats the zero scale as one millionth, so the result stays finite. The 0.6f is
    // needed: its rounding error of about 2.4e-8 becomes 0.024 after the factor 1e6, far over the
    // tolerance.
    EXPECT_NEAR(evalProjection(p, screen).uv.x, (0.6f - 0.5) * 1e6 + 0.5, 1e-3);
}

TEST(Projection, CubicFaces) {
    // World space, normal (1, 1, 0): the tie goes to the X face.
    ProjectionPoint p = pointAt(0.1f, 0.2f, 0.3f);
    p.normal = {1, 1, 0};
    const ProjectionResult w =
        evalProjection(p, settings(ProjectionMode::Cubic, ProjectionSpace::World));
    expectUv(w, 0.2 + 0.5, 0.5 - 0.3);
    EXPECT_EQ(w.uv, w.face[0]);
    EXPECT_EQ(w.dominantAxis, 1);  // the dominant axis has its own tie rule

    // Object space: the side comes from the position in the box.
    p.normal = {0, 0, 1};
    const ProjectionResult o =
        evalProjection(p, settings(ProjectionMode::Cubic, ProjectionSpace::Object));
    EXPECT_EQ(o.dominantAxis, 2);
    expectUv(o, 0.1 + 0.5, 0.5 - 0.2);  // z above the centre: (O, Pv)
    // Below the box centre U is mirrored, from 0.6 to 0.4, and V stays at 0.3.
    p.position.z = -0.3f;
    expectUv(evalProjection(p, settings(ProjectionMode::Cubic, ProjectionSpace::Object)),
             0.5 - 0.1, 0.5 - 0.2);
    // A flat box takes the side from the normal instead.
    p.boundsMin.z = p.boundsMax.z = 0;
    expectUv(evalProjection(p, settings(ProjectionMode::Cubic, ProjectionSpace::Object)),
             0.1 + 0.5, 0.5 - 0.2);
}

TEST(Projection, SphericalAndCylindrical) {
    expectUv(evalProjection(pointAt(0, 1, 0), settings(ProjectionMode::Spherical)), 0.25, 0.5);
    // On the pole the direction around Z is undefined, and U is expected at the middle of the
    // texture.
    expectUv(evalProjection(pointAt(0, 0, 2), settings(ProjectionMode::Spherical)), 0.5, 0.0);
    expectUv(evalProjection(pointAt(0, 1, 0.25f), settings(ProjectionMode::Cylindrical)), 0.25,
             0.25);
}
