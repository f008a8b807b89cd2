/*
 * Builds a shading frame from a normal and a reference direction, and turns spherical coordinates
 * about such a frame into a world direction.
 */
#include "korvel/core/geometry/frame.h"

#include <cmath>

namespace hl::korvel {

// With a unit `n` the tangent ends up as the part of `d` perpendicular to it: n = (0, 0, 1), d =
// (1, 0, 1) gives tangent (1, 0, 0).
void Frame::fromNormalDirection(const float3& n, const float3& d) {
    const float3 c = crossOf(d, n);
    const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    if (len >= 1e-6f) {
        fromBitangent(n, c, len);
    } else {
        setFromNormal(n);
    }
}

math::VecT<3, double> Frame::toWorldSpherical(double cosTheta, double sinTheta, double cosPhi,
                                              double sinPhi) const {
    const double a = sinTheta * cosPhi;
    const double b = sinTheta * sinPhi;
    const double v[3] = {normal.x * cosTheta + tangent.x * a + bitangent.x * b,
                         normal.y * cosTheta + tangent.y * a + bitangent.y * b,
                         normal.z * cosTheta + tangent.z * a + bitangent.z * b};
    // The normal is stored as given and the axes are floats, so only this rescaling makes the
    // result unit.
    const double inv = 1.0 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

}  // namespace hl::korvel
