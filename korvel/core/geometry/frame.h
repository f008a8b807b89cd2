#pragma once

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// Orthonormal shading frame in single precision: the normal it was built from (kept as given,
/// not normalised) and two tangent directions.
struct Frame {
    float3 normal;
    float3 tangent;
    float3 bitangent;

    Frame() = default;
    explicit Frame(const float3& n) { setFromNormal(n); }

    /// Both tangents derived from the normal alone.
    void setFromNormal(const float3& n);
    /// From a normal and a tangent with handedness sign `t.w`; a tangent (nearly) parallel to the
    /// normal, or a zero sign, falls back to `setFromNormal`.
    void fromNormalTangent(const float3& n, const float4& t);
    /// From a normal and any reference direction; a parallel one falls back to `setFromNormal`.
    void fromNormalDirection(const float3& n, const float3& d);
    /// The unit world direction with these spherical coordinates about the normal, in doubles.
    math::VecT<3, double> toWorldSpherical(double cosTheta, double sinTheta, double cosPhi,
                                           double sinPhi) const;
};

}  // namespace hl::korvel
