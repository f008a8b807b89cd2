#include "korvel/core/geometry/quad_light_shape.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr float kTwoPi = 6.2831855f;

// The spherical rectangle of Urena, Fajardo and King (2013) seen from p, in the frame of the
// rectangle's axes: the point's offsets to the edges and the inner angles at the corners.
struct SphericalRect {
    float x0, x1, y0, y1, z0;
    float b0, b1;  // z of the first and third edge normals
    float k;       // 2 pi - g2 - g3
    float s;       // solid angle
    float dz;      // signed height of the rectangle's plane above p along the normal
};

float3 unit(const float3& v) {
    const float l = length(v);
    return l > 0 ? v * (1.0f / l) : float3{};
}

float angleBetween(const float3& a, const float3& b) {
    return std::acos(std::clamp(-dot(a, b), -1.0f, 1.0f));
}

SphericalRect spherical(const QuadLightShape& q, const float3& p) {
    SphericalRect r;
    const float3 d = q.corners[0] - p;
    r.x0 = dot(d, q.xAxis);
    r.x1 = r.x0 + q.lengthX;
    r.y0 = dot(d, q.yAxis);
    r.y1 = r.y0 + q.lengthY;
    r.dz = dot(d, q.normal);
    r.z0 = -std::fabs(r.dz);
    const float3 n0 = unit({0, r.z0, -r.y0});
    const float3 n1 = unit({-r.z0, 0, r.x1});
    const float3 n2 = unit({0, -r.z0, r.y1});
    const float3 n3 = unit({r.z0, 0, -r.x0});
    const float g0 = angleBetween(n0, n1), g1 = angleBetween(n1, n2);
    const float g2 = angleBetween(n2, n3), g3 = angleBetween(n3, n0);
    r.b0 = n0.z;
    r.b1 = n2.z;
    r.k = kTwoPi - g2 - g3;
    r.s = g0 + g1 - r.k;
    if (!(r.s > 0)) r.s = 0;
    return r;
}

}  // namespace

void QuadLightShape::build(const float3& c0, const float3& c1, const float3& c2, const float3& c3) {
    corners[0] = c0;
    corners[1] = c1;
    corners[2] = c2;
    corners[3] = c3;
    const float3 ex = c1 - c0, ey = c2 - c0;
    centre = c0 + (ex + ey) * 0.5f;
    lengthX = length(ex);
    lengthY = length(ey);
    xAxis = unit(ex);
    yAxis = unit(ey);
    normal = cross(xAxis, yAxis);
}

float QuadLightShape::solidAngle(const float3& p) const { return spherical(*this, p).s; }

float QuadLightShape::sampleSolidAngle(float3& offset, const float3& p, float u1, float u2) const {
    const SphericalRect r = spherical(*this, p);
    if (r.s < 1e-24f) return 0;
    // The x of the sample: the area up to it is u1 times the solid angle.
    const float au = u1 * r.s + r.k;
    const float fu = (std::cos(au) * r.b0 - r.b1) / std::sin(au);
    float cu = 1.0f / std::sqrt(fu * fu + r.b0 * r.b0) * (fu > 0 ? 1.0f : -1.0f);
    cu = std::clamp(cu, -1.0f, 1.0f);
    if (!(1.0f - cu * cu > 0)) return 0;
    const float xu = std::clamp(-(cu * r.z0) / std::sqrt(1.0f - cu * cu), r.x0, r.x1);
    // The y: uniform in the sine of the elevation along that column.
    const float dd = std::sqrt(xu * xu + r.z0 * r.z0);
    const float h0 = r.y0 / std::sqrt(dd * dd + r.y0 * r.y0);
    const float h1 = r.y1 / std::sqrt(dd * dd + r.y1 * r.y1);
    const float hv = h0 + u2 * (h1 - h0);
    const float yv = hv * hv < 1.0f ? hv * dd / std::sqrt(1.0f - hv * hv) : r.y1;
    offset = xAxis * xu + yAxis * yv + normal * r.dz;
    return 1.0f / r.s;
}

}  // namespace hl::korvel
