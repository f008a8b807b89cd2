#pragma once

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// A rectangle light in world space, kept in the light record for sampling.
struct QuadLightShape {
    float3 corners[4];  // local (-x, -y), (+x, -y), (-x, +y), (+x, +y)
    float3 centre;
    float3 xAxis;  // unit edge directions toward increasing local x and y
    float3 yAxis;
    float3 normal;  // unit, toward increasing local z
    float lengthX = 0;
    float lengthY = 0;

    /// From the four corners; the axes follow the corners' order.
    void build(const float3& c0, const float3& c1, const float3& c2, const float3& c3);
    /// Solid angle of the rectangle seen from `p`; 0 when it is degenerate.
    float solidAngle(const float3& p) const;
    /// A direction toward the rectangle uniform in solid angle: `offset` from `p` to the point
    /// on it. Returns 1 / solid angle, or 0 when there is no sample.
    float sampleSolidAngle(float3& offset, const float3& p, float u1, float u2) const;
};

}  // namespace hl::korvel
