/*
 * Turns drag deltas into a new local matrix for a camera, and takes matrices apart into position,
 * angles and scale. Orbit, zoom and extents steps edit the world matrix and convert it back
 * through the parent; panning shifts the local matrix directly. The steps keep no state and leave
 * the camera they get unchanged, so a step takes effect only once its result is stored.
 */
#include "korvel_sdk/camera_nav.h"

#include <algorithm>
#include <cmath>

#include "korvel_sdk/matrix.h"
#include "korvel_sdk/services/quat_util.h"

namespace hl::korvel_sdk::impl {

namespace {

using math::Mat4;
using math::Vec3;

constexpr double kPi = 3.14159265358979323846;

// Basis vectors are matrix rows, four elements apart; row 3 is the translation.
Vec3 axis(const Mat4& m, int k) { return {m[k * 4], m[k * 4 + 1], m[k * 4 + 2]}; }
Vec3 origin(const Mat4& m) { return {m[12], m[13], m[14]}; }
void setAxis(Mat4& m, int k, const Vec3& v) {
    m[k * 4] = v.x;
    m[k * 4 + 1] = v.y;
    m[k * 4 + 2] = v.z;
}
void setOrigin(Mat4& m, const Vec3& v) { setAxis(m, 3, v); }
Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// The floors keep the distance above zero. Focus 10 at zoom 2 gives 5.
double pivotDistance(const CameraNavState& cam) {
    return std::max(cam.focusDist, 1e-5) / std::clamp(cam.zoom, 1e-5, 1e5);
}

// Everything above the transform step: world = local * parent in row-vector order.
Mat4 parentOf(const CameraNavState& cam) { return math::inverse(cam.local) * cam.world; }

// The local matrix that gives the new world matrix under the same parent.
Mat4 localFor(const CameraNavState& cam, const Mat4& newWorld) {
    // Solves newWorld = newLocal * parent, so the parent must be invertible.
    return newWorld * math::inverse(parentOf(cam));
}

}  // namespace

CameraNavResult orbitCameraStep(const CameraNavState& cam, const math::Vec2& delta) {
    const double d = pivotDistance(cam);
    const Vec3 t = origin(cam.world);
    // Normalizing the z row keeps camera scale out of the distance.
    const Vec3 pivot = add(t, mul(math::normalize(axis(cam.world, 2)), d));
    const double deg = kPi / 180;
    const math::Quat qYaw = quatFromAxisAngle({0, 0, 1}, -delta.x * deg);
    const Vec3 v = math::rotate(qYaw, sub(pivot, t));
    const Vec3 y = math::rotate(qYaw, math::normalize(axis(cam.world, 1)));
    // The axis comes from the already yawed vectors, so pitch tilts about the turned camera's side
    // direction. The cross product leaves out the x row, whose sign flips in a mirrored camera.
    const math::Quat qPitch = quatFromAxisAngle(math::normalize(math::cross(y, v)), -delta.y * deg);
    const math::Quat q = quatMul(qPitch, qYaw);

    Mat4 w = cam.world;
    // The rows are rotated without normalizing, which preserves the camera's scale.
    for (int k = 0; k < 3; ++k) setAxis(w, k, math::rotate(q, axis(cam.world, k)));
    setOrigin(w, sub(pivot, math::rotate(q, sub(pivot, t))));
    return {localFor(cam, w)};
}

CameraNavResult panCameraStep(const CameraNavState& cam, const math::Vec2& delta) {
    const double d = pivotDistance(cam);
    // The translation lives in parent space: under a parent scaled by 2, half the local shift
    // gives the same world movement.
    const Vec3 s = math::abs(math::scaleOf(parentOf(cam)));
    const double handedness = math::determinant(cam.world) < 0 ? -1 : 1;
    // With distance 10, focal length 50 and film.x 0.036, k is -200 and a delta.x of 1 shifts by
    // 7.2, the view's width at the pivot.
    const double k = d * (-1000 / cam.focalLength);
    Mat4 l = cam.local;
    const Vec3 dx = mul(math::normalize(axis(l, 0)), k * delta.x * cam.film.x / s.x * handedness);
    const Vec3 dy = mul(math::normalize(axis(l, 1)), k * delta.y * cam.film.y / s.y);
    setOrigin(l, add(origin(l), add(dx, dy)));
    return {l};
}

CameraNavResult zoomCameraStep(const CameraNavState& cam, const math::Vec2& delta,
                               bool moveFocus) {
    const double d = pivotDistance(cam);
    const double sum = delta.x + delta.y;
    // m is at least 1, so the distance shrinks or grows by a ratio and never crosses the pivot. A
    // sum of 190 halves it, and -190 doubles it back.
    const double m = std::fabs(sum) * 0.005263157894736842 + 1;
    const double dNew = sum >= 0 ? d / m : d * m;
    Mat4 w = cam.world;
    setOrigin(w, add(origin(w), mul(math::normalize(axis(w, 2)), d - dNew)));
    CameraNavResult r{localFor(cam, w)};
    if (moveFocus) {
        // Undoes the zoom division in pivotDistance, so the next step finds the same pivot.
        r.focusDist = std::clamp(cam.zoom, 1e-5, 1e5) * dNew;
        r.setFocus = true;
    }
    return r;
}

CameraNavResult zoomExtentsStep(const CameraNavState& cam, const math::Vec3& center,
                                double radius) {
    double g;
    // A huge or NaN radius fails this test and falls back to the focus distance.
    if (radius < double(1e24f)) {
        // Distance at which the diameter spans the shorter film side: focal length 50, radius 1
        // and side 0.024 give about 4.17.
        g = (cam.focalLength / 1000) * radius * 2 / std::min(cam.film.x, cam.film.y);
    } else {
        g = std::max(cam.focusDist, 1e-5);
    }
    Mat4 w = cam.world;
    setOrigin(w, sub(center, mul(math::normalize(axis(w, 2)), g)));
    return {localFor(cam, w), g, true};
}

namespace {

// Angles (x, y, z) of a rotation in rows, r = Rx(x) * Ry(y) * Rz(z) in row-vector order. Near
// y = +-pi/2 only x + z or x - z is defined; z is then 0.
Vec3 eulerOf(const math::Mat3& r) {
    const double r02 = r(0, 2);
    // r02 is -sin(y), so beyond about 87.4 degrees y snaps to a quarter turn. NaN also lands here.
    if (r02 < -0.999 || std::isnan(r02)) return {std::atan2(r(1, 0), r(2, 0)), kPi / 2, 0};
    if (r02 > 0.999) return {std::atan2(-r(1, 0), -r(2, 0)), -kPi / 2, 0};
    const double g = 1 / std::sqrt(1 - r02 * r02);
    return {std::atan2(r(1, 2) * g, r(2, 2) * g), -std::asin(r02),
            std::atan2(r(0, 1) * g, r(0, 0) * g)};
}

// The scales are the row lengths with the determinant's sign on x, so that the rows divided
// by them form a proper rotation and composing the parts gives the matrix back.
void split3(const math::Mat3& m, double weight, Vec3& rot, Vec3& sca) {
    const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                       m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                       m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    Vec3 len;
    for (int i = 0; i < 3; ++i)
        len[i] = std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
    // A mirror on any axis is reported on x: diag(1, -2, 1) gives scale (-1, 2, 1) and a half turn
    // about z.
    if (det < 0) len.x = -len.x;
    sca = mul(len, weight);
    // A collapsed axis has no usable direction, so rotation is zero and the division below is
    // skipped; the scale is still reported.
    if (std::fabs(sca.x) < 1e-12 || std::fabs(sca.y) < 1e-12 || std::fabs(sca.z) < 1e-12) {
        rot = {0, 0, 0};
        return;
    }
    math::Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m(i, j) / len[i];
    rot = eulerOf(r);
}

}  // namespace

void xformMeta(const Mat4& local, Vec3& pos, Vec3& rot, Vec3& sca) {
    pos = origin(local);
    math::Mat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = local(i, j);
    split3(m, local(3, 3), rot, sca);
}

void xformMeta3(const math::Mat3& m, Vec3& rot, Vec3& sca) { split3(m, 1, rot, sca); }

}  // namespace hl::korvel_sdk::impl
