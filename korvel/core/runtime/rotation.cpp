/*
 * Rotates a vector through a half-angle quaternion, in two independent forms. One returns the
 * result of two cross products and takes the axis as already of unit length; the other divides by
 * the axis length itself and applies the equivalent rotation matrix to its argument.
 */
#include "korvel/core/runtime/rotation.h"

#include <cmath>

namespace hl::korvel {

namespace {

float3 cross(float3 a, float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

float3 rotateAroundAxis(float3 v, float3 axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    const float w = std::cos(angle * 0.5f);
    const float3 q{axis.x * s, axis.y * s, axis.z * s};
    // q v q* expanded: v + w t + q x t with t = 2 (q x v).
    const float3 c = cross(q, v);
    const float3 t{2.0f * c.x, 2.0f * c.y, 2.0f * c.z};
    const float3 u = cross(q, t);
    return {v.x + w * t.x + u.x, v.y + w * t.y + u.y, v.z + w * t.z + u.z};
}

void rotateAroundAxisInPlace(float3& v, const float3& axis, float angle) {
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len == 0.0f) return;  // no axis, no rotation (instead of NaN)
    const float h = angle * 0.5f;
    const float s = std::sin(h);
    const float c = std::cos(h);
    // Normalises the axis and applies the sine in one factor: axis (0, 0, 2) with s = 1 gives k =
    // 0.5 and z = 1.
    const float k = s / len;
    const float x = axis.x * k, y = axis.y * k, z = axis.z * k;
    // Each row needs all three old components, and v.x is overwritten first.
    const float3 in = v;
    v.x =
        (1 - 2 * (y * y + z * z)) * in.x + 2 * (x * y - c * z) * in.y + 2 * (x * z + c * y) * in.z;
    v.y =
        2 * (x * y + c * z) * in.x + (1 - 2 * (x * x + z * z)) * in.y + 2 * (y * z - c * x) * in.z;
    v.z =
        2 * (x * z - c * y) * in.x + 2 * (y * z + c * x) * in.y + (1 - 2 * (x * x + y * y)) * in.z;
}

}  // namespace hl::korvel
