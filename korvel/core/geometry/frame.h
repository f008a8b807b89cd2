#pragma once

#include <cmath>

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// a x b, in the precision of the vectors.
template <class V>
inline V frameCross(const V& a, const V& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// Inline like the frame setters (every hit uses it). The tangent and bitangent (n x tangent) of
/// `n`, float3 or double3, by one rule so the shading frames and the double-precision light
/// sampling build the same frame. The tangent is unit and lies in the plane of z and whichever of x
/// and y is larger in magnitude (x on a tie); the bitangent is unit when `n` is. Writes the tangent
/// first, then reads it back for the bitangent.
template <class V>
inline void tangentsAround(const V& n, V& tangent, V& bitangent) {
    using T = decltype(V::x);
    if (std::fabs(n.x) >= std::fabs(n.y)) {
        const T inv = T(1) / std::sqrt(n.x * n.x + n.z * n.z);
        tangent = {n.z * inv, T(0), -n.x * inv};
    } else {
        const T inv = T(1) / std::sqrt(n.y * n.y + n.z * n.z);
        tangent = {T(0), n.z * inv, -n.y * inv};
    }
    bitangent = frameCross(n, tangent);
}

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
        tangentsAround(n, tangent, bitangent);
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
    static float3 crossOf(const float3& a, const float3& b) { return frameCross(a, b); }
    // Completes the frame from a bitangent of length `len`: tangent = n x b.
    void fromBitangent(const float3& n, const float3& b, float len) {
        const float inv = 1.0f / len;
        bitangent = {b.x * inv, b.y * inv, b.z * inv};
        tangent = crossOf(n, bitangent);
        normal = n;
    }
};

}  // namespace hl::korvel
