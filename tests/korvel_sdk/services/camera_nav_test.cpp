#include "korvel_sdk/camera_nav.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_sdk/matrix.h"

using namespace hl::korvel_sdk::impl;
using hl::math::Mat4;
using hl::math::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A parent that turns and moves the rig, so every step must undo it to find the local matrix.
const Mat4 kParent = hl::math::frameMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {3, -2, 1});

// A camera at (0, -10, 0) in world space, looking along +Y, with its up along +Z (a
// right-handed frame, so its X axis points to -X).
CameraNavState camera() {
    CameraNavState cam;
    cam.world = hl::math::frameMatrix({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -10, 0});
    cam.local = cam.world * hl::math::inverse(kParent);
    cam.zoom = 2;
    cam.focusDist = 20;  // pivot distance 10: the pivot is the origin
    cam.focalLength = 50;
    cam.film = {0.036, 0.024};
    return cam;
}

Mat4 worldOf(const CameraNavResult& r) { return r.local * kParent; }

void expectNear(const Mat4& a, const Mat4& b, double tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

Vec3 origin(const Mat4& m) { return {m[12], m[13], m[14]}; }

}  // namespace

TEST(CameraNav, ZoomMovesAlongTheViewAxis) {
    const CameraNavState cam = camera();
    expectNear(worldOf(zoomCameraStep(cam, {0, 0}, false)), cam.world, 1e-12);

    const CameraNavResult closer = zoomCameraStep(cam, {95, 95}, true);
    EXPECT_NEAR(origin(worldOf(closer)).y, -5, 1e-9);  // half the pivot distance
    EXPECT_TRUE(closer.setFocus);
    EXPECT_NEAR(closer.focusDist, 2 * 5, 1e-9);  // zoom * new pivot distance

    const CameraNavResult farther = zoomCameraStep(cam, {-95, -95}, false);
    EXPECT_NEAR(origin(worldOf(farther)).y, -20, 1e-9);
    EXPECT_FALSE(farther.setFocus);
}

TEST(CameraNav, OrbitTurnsAboutThePivot) {
    const CameraNavState cam = camera();
    expectNear(worldOf(orbitCameraStep(cam, {0, 0})), cam.world, 1e-12);
    expectNear(worldOf(orbitCameraStep(cam, {360, 0})), cam.world, 1e-9);

    // A quarter turn of yaw takes the camera to (-10, 0, 0), still looking at the pivot.
    const Mat4 w = worldOf(orbitCameraStep(cam, {90, 0}));
    EXPECT_NEAR(w[12], -10, 1e-9);
    EXPECT_NEAR(w[13], 0, 1e-9);
    EXPECT_NEAR(w[8], 1, 1e-9);  // Z axis along +X
    EXPECT_NEAR(w[6], 1, 1e-9);  // up stays +Z

    // Pitch lifts the camera over the pivot: -30 degrees raises it by sin(30) * 10.
    const Mat4 up = worldOf(orbitCameraStep(cam, {0, -30}));
    EXPECT_NEAR(std::hypot(up[12], up[13], up[14]), 10, 1e-9);
    EXPECT_NEAR(std::fabs(up[14]), 5, 1e-9);
}

TEST(CameraNav, PanMovesByTheViewWidth) {
    const CameraNavState cam = camera();
    // View width at the pivot distance: 10 m * 0.036 / 0.05 = 7.2 m, against the X axis.
    const Mat4 w = worldOf(panCameraStep(cam, {1, 0}));
    EXPECT_NEAR(w[12], 7.2, 1e-9);
    EXPECT_NEAR(w[13], -10, 1e-9);
    const Mat4 v = worldOf(panCameraStep(cam, {0, 0.5}));
    EXPECT_NEAR(v[14], -0.5 * 10 * 0.024 / 0.05, 1e-9);

    // A mirrored camera moves along its X axis instead, so the view moves the same way.
    CameraNavState mirrored = cam;
    mirrored.world = hl::math::frameMatrix({1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -10, 0});
    mirrored.local = mirrored.world * hl::math::inverse(kParent);
    EXPECT_NEAR((panCameraStep(mirrored, {1, 0}).local * kParent)[12], 7.2, 1e-9);
}

TEST(CameraNav, ZoomExtentsFramesTheSphere) {
    const CameraNavState cam = camera();
    const CameraNavResult r = zoomExtentsStep(cam, {1, 2, 3}, 1);
    const double g = 0.05 * 2 / 0.024;
    EXPECT_NEAR(r.focusDist, g, 1e-12);
    EXPECT_TRUE(r.setFocus);
    const Mat4 w = worldOf(r);
    EXPECT_NEAR(w[12], 1, 1e-9);
    EXPECT_NEAR(w[13], 2 - g, 1e-9);
    EXPECT_NEAR(w[14], 3, 1e-9);

    // An unbounded radius keeps the focus distance from the new centre.
    const CameraNavResult far = zoomExtentsStep(cam, {0, 0, 0}, 1e30);
    EXPECT_NEAR(far.focusDist, 20, 1e-12);
    EXPECT_NEAR(worldOf(far)[13], -20, 1e-9);
}

TEST(CameraNav, MetaSplitsEulerAngles) {
    // R = Rz(0.3) * Ry(0.2) * Rx(0.1), scaled by (2, 3, 4), moved to (5, 6, 7).
    auto axisRot = [](int axis, double a) {
        hl::math::Quat q{0, 0, 0, std::cos(a / 2)};
        q[axis] = std::sin(a / 2);
        return hl::math::toMat3(q);
    };
    // In row-vector order the product applying Rx, then Ry, then Rz is rx * ry * rz.
    const hl::math::Mat3 rot = axisRot(0, 0.1) * axisRot(1, 0.2) * axisRot(2, 0.3);
    Mat4 local = hl::math::frameMatrix({rot[0] * 2, rot[1] * 2, rot[2] * 2},
                                       {rot[3] * 3, rot[4] * 3, rot[5] * 3},
                                       {rot[6] * 4, rot[7] * 4, rot[8] * 4}, {5, 6, 7});
    Vec3 pos, ang, sca;
    xformMeta(local, pos, ang, sca);
    EXPECT_EQ(pos, (Vec3{5, 6, 7}));
    EXPECT_NEAR(ang.x, 0.1, 1e-12);
    EXPECT_NEAR(ang.y, 0.2, 1e-12);
    EXPECT_NEAR(ang.z, 0.3, 1e-12);
    EXPECT_NEAR(sca.x, 2, 1e-12);
    EXPECT_NEAR(sca.z, 4, 1e-12);

    // Gimbal lock: a quarter turn about Y.
    xformMeta(hl::math::frameMatrix({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}), pos, ang, sca);
    EXPECT_NEAR(ang.y, kPi / 2, 1e-12);
    EXPECT_EQ(ang.z, 0);
}
