#pragma once

#include <cmath>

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

    // The two below are inline: every ray hit builds its shading frame with them.

    /// Both tangents derived from the normal alone.
    void setFromNormal(const float3& n) {
        if (std::fabs(n.x) >= std::fabs(n.y)) {
            const float inv = 1.0f / std::sqrt(n.x * n.x + n.z * n.z);
            tangent = {n.z * inv, 0.0f, -n.x * inv};
        } else {
            const float inv = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
            tangent = {0.0f, n.z * inv, -n.y * inv};
        }
        bitangent = crossOf(n, tangent);
        normal = n;
    }
    /// From a normal and a tangent with handedness sign `t.w`; a tangent (nearly) parallel to the
    /// normal, or a zero sign, falls back to `setFromNormal`.
    void fromNormalTangent(const float3& n, const float4& t) {
        const float3 c = crossOf({t.x, t.y, t.z}, n);
        const float3 b = {c.x * t.w, c.y * t.w, c.z * t.w};
        const float len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
        if (len >= 1e-6f) {
            fromBitangent(n, b, len);
        } else {
            setFromNormal(n);
        }
    }
    /// From a normal and any reference direction; a parallel one falls back to `setFromNormal`.
    void fromNormalDirection(const float3& n, const float3& d);
    /// The unit world direction with these spherical coordinates about the normal, in doubles.
    math::VecT<3, double> toWorldSpherical(double cosTheta, double sinTheta, double cosPhi,
                                           double sinPhi) const;

private:
    static float3 crossOf(const float3& a, const float3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    // Completes the frame from a bitangent of length `len`: tangent = n x b.
    void fromBitangent(const float3& n, const float3& b, float len) {
        const float inv = 1.0f / len;
        bitangent = {b.x * inv, b.y * inv, b.z * inv};
        tangent = crossOf(n, bitangent);
        normal = n;
    }
};

}  // namespace hl::korvel
