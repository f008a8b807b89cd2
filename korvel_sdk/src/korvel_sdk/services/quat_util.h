#pragma once

#include <cmath>

#include "hl/math.h"

// Quaternion building blocks shared by the sun and camera helpers.
namespace hl::korvel_sdk::impl {

/// Rotation by `angle` radians about the unit axis.
inline math::Quat quatFromAxisAngle(const math::Vec3& axis, double angle) {
    const double s = std::sin(angle * 0.5);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5)};
}

/// Hamilton product a * b: b applies first, then a.
inline math::Quat quatMul(const math::Quat& a, const math::Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

}  // namespace hl::korvel_sdk::impl
