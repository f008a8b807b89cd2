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

double pivotDistance(const CameraNavState& cam) {
    return std::max(cam.focusDist, 1e-5) / std::clamp(cam.zoom, 1e-5, 1e5);
}

// Everything above the transform step: world = local * parent in row-vector order.
Mat4 parentOf(const CameraNavState& cam) { return math::inverse(cam.local) * cam.world; }

// The local matrix that gives the new world matrix under the same parent.
Mat4 localFor(const CameraNavState& cam, const Mat4& newWorld) {
    return newWorld * math::inverse(parentOf(cam));
}

}  // namespace

CameraNavResult orbitCameraStep(const CameraNavState& cam, const math::Vec2& delta) {
    const double d = pivotDistance(cam);
    const Vec3 t = origin(cam.world);
    const Vec3 pivot = add(t, mul(math::normalize(axis(cam.world, 2)), d));
    const double deg = kPi / 180;
    const math::Quat qYaw = quatFromAxisAngle({0, 0, 1}, -delta.x * deg);
    const Vec3 v = math::rotate(qYaw, sub(pivot, t));
    const Vec3 y = math::rotate(qYaw, math::normalize(axis(cam.world, 1)));
    const math::Quat qPitch = quatFromAxisAngle(math::normalize(math::cross(y, v)), -delta.y * deg);
    const math::Quat q = quatMul(qPitch, qYaw);

    Mat4 w = cam.world;
    for (int k = 0; k < 3; ++k) setAxis(w, k, math::rotate(q, axis(cam.world, k)));
    setOrigin(w, sub(pivot, math::rotate(q, sub(pivot, t))));
    return {localFor(cam, w)};
}

CameraNavResult panCameraStep(const CameraNavState& cam, const math::Vec2& delta) {
    const double d = pivotDistance(cam);
    const Vec3 s = math::abs(math::scaleOf(parentOf(cam)));
    const double handedness = math::determinant(cam.world) < 0 ? -1 : 1;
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
    const double m = std::fabs(sum) * 0.005263157894736842 + 1;
    const double dNew = sum >= 0 ? d / m : d * m;
    Mat4 w = cam.world;
    setOrigin(w, add(origin(w), mul(math::normalize(axis(w, 2)), d - dNew)));
    CameraNavResult r{localFor(cam, w)};
    if (moveFocus) {
        r.focusDist = std::clamp(cam.zoom, 1e-5, 1e5) * dNew;
        r.setFocus = true;
    }
    return r;
}

CameraNavResult zoomExtentsStep(const CameraNavState& cam, const math::Vec3& center,
                                double radius) {
    double g;
    if (radius < double(1e24f)) {
        g = (cam.focalLength / 1000) * radius * 2 / std::min(cam.film.x, cam.film.y);
    } else {
        g = std::max(cam.focusDist, 1e-5);
    }
    Mat4 w = cam.world;
    setOrigin(w, sub(center, mul(math::normalize(axis(w, 2)), g)));
    return {localFor(cam, w), g, true};
}

void xformMeta(const Mat4& local, Vec3& pos, Vec3& rot, Vec3& sca) {
    pos = origin(local);
    sca = math::scaleOf(local);
    const math::Mat3 r = math::rotationOf(local);
    // Rij = row i, column j with the axes as columns.
    auto at = [&](int i, int j) { return r[j * 3 + i]; };
    const double r20 = at(2, 0);
    if (r20 < -0.999 || std::isnan(r20)) {
        rot = {std::atan2(at(0, 1), at(0, 2)), kPi / 2, 0};
    } else if (r20 > 0.999) {
        rot = {std::atan2(-at(0, 1), -at(0, 2)), -kPi / 2, 0};
    } else {
        const double k = 1 / std::sqrt(1 - r20 * r20);
        rot = {std::atan2(k * at(2, 1), k * at(2, 2)), -std::asin(r20),
               std::atan2(k * at(1, 0), k * at(0, 0))};
    }
}

}  // namespace hl::korvel_sdk::impl
