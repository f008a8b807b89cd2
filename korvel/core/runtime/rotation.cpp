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

}  // namespace hl::korvel
