#pragma once

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// v rotated about the unit vector `axis` by `angle` radians (right-hand rule), through the unit
/// quaternion (axis sin(angle/2), cos(angle/2)); single precision.
float3 rotateAroundAxis(float3 v, float3 axis, float angle);

/// Rotates v in place about `axis` (any length; normalised here) by `angle` radians. A zero axis
/// leaves v unchanged.
void rotateAroundAxisInPlace(float3& v, const float3& axis, float angle);

}  // namespace hl::korvel
