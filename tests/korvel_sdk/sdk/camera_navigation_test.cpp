// Uses the public SDK headers only, as an SDK user would.
#include "korvel_sdk/camera_navigation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;
using hl::math::frameMatrix;

Vec3 origin(const Mat4& m) { return {m[12], m[13], m[14]}; }
Vec3 zAxis(const Mat4& m) { return hl::math::normalize(Vec3{m[8], m[9], m[10]}); }
Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(const Vec3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dist(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

void expectNear(const Mat4& a, const Mat4& b, double tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
void expectNear(const Vec3& a, const Vec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The first element of a node's "steps" array (the definitions give one) and its member.
Input stepMember(const Node& n, const char* name, AttrType type) {
    Input steps = n["steps"];
    Input e = steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    return e.hasInput(name) ? e.input(name) : e.createInput(name, type);
}

// top (turned and moved) -> rig (the camera transform) -> cam, with a lens focused at 20, zoom 2
// (pivot distance 10), a 50 mm lens and a 36 x 24 mm film on a 600 x 400 image.
struct Rig : ::testing::Test {
    Scene s;
    Node top, rig, cam, lens, sensor, region;
    Input xform, focusDist;
    Path path;
    // The camera sits at (0, -10, 0) of the rig's parent, looking along +Y with its up along +Z;
    // the pivot is the parent's origin.
    const Mat4 local = frameMatrix({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -10, 0});

    void SetUp() override {
        ASSERT_TRUE(s.loadDefs(""));
        s.createNode("settings", "settings");
        top = s.createNode("xform", "top");
        rig = s.createNode("xform", "rig");
        cam = s.createNode("camera", "cam");
        lens = s.createNode("lens", "lens");
        sensor = s.createNode("sensor", "sensor");
        region = s.createNode("region", "region");
        ASSERT_TRUE(rig.parentTo(top));
        ASSERT_TRUE(cam.parentTo(rig));

        ASSERT_TRUE(stepMember(top, "xform", AttrType::Mat4)
                        .setMat4(frameMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {3, -2, 1})));
        xform = stepMember(rig, "xform", AttrType::Mat4);
        ASSERT_TRUE(xform.setMat4(local));

        focusDist = stepMember(lens, "focusDist", AttrType::Real);
        ASSERT_TRUE(focusDist.setReal(20));
        ASSERT_TRUE(stepMember(lens, "focalLen", AttrType::Real).setReal(50));
        ASSERT_TRUE(sensor["size"].setVec2(Vec2{36, 24}));
        ASSERT_TRUE(sensor["filmFit"].setString("horizontal"));
        ASSERT_TRUE(sensor["pixelAspect"].setReal(1));
        ASSERT_TRUE(cam["lens"].setNode(lens));
        ASSERT_TRUE(cam["sensor"].setNode(sensor));
        ASSERT_TRUE(cam["zoom"].setReal(2));
        ASSERT_TRUE(cam["resolution"].setVec2(Vec2{600, 400}));

        path = top.firstPathTo(cam);
        ASSERT_EQ(path.leaf(), cam);
        ASSERT_EQ(path.parent(0), rig);
    }

    Vec3 pivot() const {
        const Mat4 w = path.transform(0);
        return origin(w) + zAxis(w) * 10.0;
    }
};

TEST_F(Rig, ZoomMovesAlongTheViewAxisKeepingThePivot) {
    struct Case {
        Vec2 delta;
        double distance;  // to the pivot afterwards
    } cases[] = {{{0, 0}, 10}, {{95, 95}, 5}, {{-95, -95}, 20}, {{190, 0}, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta.x);
        ASSERT_TRUE(xform.setMat4(local));
        ASSERT_TRUE(focusDist.setReal(20));
        const Vec3 before = pivot();
        const Mat4 out = zoomCamera(path, c.delta, true);
        EXPECT_EQ(xform.asMat4(), out);
        const Mat4 w = path.transform(0);
        EXPECT_NEAR(dist(origin(w), before), c.distance, 1e-9);
        expectNear(origin(w) + zAxis(w) * c.distance, before, 1e-9);
        // The focus follows the pivot: zoom x the new pivot distance.
        EXPECT_NEAR(focusDist.asReal(), 2 * c.distance, 1e-9);
    }
    ASSERT_TRUE(xform.setMat4(local));
    ASSERT_TRUE(focusDist.setReal(20));
    zoomCamera(path, {95, 95}, false);
    EXPECT_EQ(focusDist.asReal(), 20);
}

TEST_F(Rig, OrbitTurnsAboutThePivot) {
    const Vec3 before = pivot();
    const Mat4 w0 = path.transform(0);
    expectNear(orbitCamera(path, {0, 0}), local, 1e-12);
    expectNear(orbitCamera(path, {360, 0}), local, 1e-9);

    // A quarter turn of yaw: same height, same distance, still looking at the pivot.
    ASSERT_TRUE(xform.setMat4(local));
    const Mat4 out = orbitCamera(path, {90, 0});
    EXPECT_EQ(xform.asMat4(), out);
    const Mat4 w = path.transform(0);
    EXPECT_NEAR(origin(w).z, origin(w0).z, 1e-9);
    EXPECT_NEAR(dist(origin(w), origin(w0)), 10 * std::sqrt(2.0), 1e-9);
    expectNear(origin(w) + zAxis(w) * 10.0, before, 1e-9);

    // Pitch keeps the pivot too, and orbiting back restores the camera.
    const Mat4 pitched = orbitCamera(path, {0, 30});
    expectNear(origin(path.transform(0)) + zAxis(path.transform(0)) * 10.0, before, 1e-9);
    EXPECT_GT(dist(origin(pitched), origin(out)), 1);
    orbitCamera(path, {0, -30});
    expectNear(orbitCamera(path, {-90, 0}), local, 1e-9);
}

TEST_F(Rig, PanMovesByTheViewWidthAtThePivot) {
    // The view at distance 10 through a 50 mm lens on 36 x 24 mm film is 7.2 x 4.8 wide.
    Mat4 out = panCamera(path, {1, 0}, true);
    expectNear(origin(out), origin(local) + Vec3{-1, 0, 0} * -7.2, 1e-9);
    expectNear(zAxis(out), zAxis(local), 1e-12);
    ASSERT_TRUE(xform.setMat4(local));
    out = panCamera(path, {0, 0.5}, true);
    expectNear(origin(out), origin(local) + Vec3{0, 0, 1} * -2.4, 1e-9);

    // With a blown-up region over half of each side, the film covers half the width.
    ASSERT_TRUE(region["size"].setVec2(Vec2{300, 200}));
    ASSERT_TRUE(region["offset"].setVec2(Vec2{0, 0}));
    ASSERT_TRUE(region["blowUp"].setBool(true));
    ASSERT_TRUE(cam["region"].setNode(region));
    ASSERT_TRUE(xform.setMat4(local));
    out = panCamera(path, {1, 0}, true);
    expectNear(origin(out), origin(local) + Vec3{-1, 0, 0} * -3.6, 1e-9);
}

TEST_F(Rig, ZoomExtentsFramesTheSphere) {
    const Vec3 center{1, 2, 3};
    // The sphere of radius 1 fills the 24 mm side at 0.05 x 2 / 0.024.
    const double g = 0.05 * 2 / 0.024;
    zoomExtents(path, center, 1);
    Mat4 w = path.transform(0);
    expectNear(origin(w) + zAxis(w) * g, center, 1e-9);
    EXPECT_NEAR(focusDist.asReal(), g, 1e-12);

    // A huge radius keeps the focus distance.
    ASSERT_TRUE(focusDist.setReal(20));
    zoomExtents(path, center, 1e30);
    w = path.transform(0);
    expectNear(origin(w) + zAxis(w) * 20.0, center, 1e-9);
    EXPECT_EQ(focusDist.asReal(), 20);
}

TEST_F(Rig, NavigationWritesMetaValuesAndIsUndoable) {
    s.enableUndo();
    s.clearUndo();
    const Mat4 out = orbitCamera(path, {30, 10});
    const Vec3 t = origin(out);
    EXPECT_EQ(xform.meta("pos", AttrType::Pos3).asPos3(), (Pos3{t.x, t.y, t.z}));
    expectNear(xform.meta("sca", AttrType::Vec3).asVec3(), Vec3{1, 1, 1}, 1e-9);
    // Rebuild the rotation from rot = (rx, ry, rz), R = Rz * Ry * Rx, and compare its Z axis
    // (column 2 of R) with the matrix's.
    const Vec3 r = xform.meta("rot", AttrType::Vec3).asVec3();
    const double cx = std::cos(r.x), sx = std::sin(r.x), cy = std::cos(r.y), sy = std::sin(r.y);
    const double cz = std::cos(r.z), sz = std::sin(r.z);
    const Vec3 z{cz * sy * cx + sz * sx, sz * sy * cx - cz * sx, cy * cx};
    expectNear(z, zAxis(out), 1e-9);

    // Ordinary edits: undoing them restores the transform.
    ASSERT_TRUE(s.canUndo());
    while (s.canUndo()) ASSERT_TRUE(s.undo(1));
    EXPECT_EQ(xform.asMat4(), local);
}

TEST(CameraNavigation, CameraWithoutLensCreatesNothing) {
    Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    Node top = s.createNode("xform", "top");
    Node cam = s.createNode("camera", "cam");
    ASSERT_TRUE(cam.parentTo(top));
    const Path path = top.firstPathTo(cam);
    const uint64_t inputs = cam.inputCount();
    const Mat4 out = zoomCamera(path, {95, 95}, true);
    EXPECT_TRUE(std::isfinite(out[12]) && std::isfinite(out[13]) && std::isfinite(out[14]));
    EXPECT_EQ(cam.inputCount(), inputs);
    EXPECT_TRUE(cam["lens"].asNode().isNull());
    EXPECT_EQ(s.nodeCount(), 2u);
}

}  // namespace
