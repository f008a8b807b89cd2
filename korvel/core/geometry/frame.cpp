#include "korvel/core/geometry/frame.h"

#include <cmath>

namespace hl::korvel {

namespace {

float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float3 scaled(const float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float length(const float3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Completes the frame from a unit bitangent: tangent = n x b.
void fromBitangent(Frame& f, const float3& n, const float3& b, float len) {
    f.bitangent = scaled(b, 1.0f / len);
    f.tangent = cross(n, f.bitangent);
    f.normal = n;
}

}  // namespace

void Frame::setFromNormal(const float3& n) {
    if (std::fabs(n.x) >= std::fabs(n.y)) {
        const float inv = 1.0f / std::sqrt(n.x * n.x + n.z * n.z);
        tangent = {n.z * inv, 0.0f, -n.x * inv};
    } else {
        const float inv = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        tangent = {0.0f, n.z * inv, -n.y * inv};
    }
    bitangent = cross(n, tangent);
    normal = n;
}

void Frame::fromNormalTangent(const float3& n, const float4& t) {
    const float3 b = scaled(cross({t.x, t.y, t.z}, n), t.w);
    const float len = length(b);
    if (len >= 1e-6f) {
        fromBitangent(*this, n, b, len);
    } else {
        setFromNormal(n);
    }
}

void Frame::fromNormalDirection(const float3& n, const float3& d) {
    const float3 c = cross(d, n);
    const float len = length(c);
    if (len >= 1e-6f) {
        fromBitangent(*this, n, c, len);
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
    const double inv = 1.0 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

}  // namespace hl::korvel
