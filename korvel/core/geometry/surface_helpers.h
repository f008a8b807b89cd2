#pragma once

#include <xmmintrin.h>

#include <cmath>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/emitter_hit.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"

// Small pieces shared by the analytic surfaces: transforms of points and normals, the light
// record's area bookkeeping and the evaluation of flat (z = 0) surfaces.
namespace hl::korvel {

constexpr double kPi = 3.141592653589793;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kInvPi = 0.3183098861837907;

/// The 3x4 part of `m` applied to a point.
inline float3 transformPoint(const Mat4f& m, const float3& p) {
    // Columns of `m` in SSE lanes: lane i sums row i in the scalar order, so the result is the
    // same to the bit.
    __m128 c0 = _mm_loadu_ps(&m.m[0]), c1 = _mm_loadu_ps(&m.m[4]);
    __m128 c2 = _mm_loadu_ps(&m.m[8]), c3 = _mm_loadu_ps(&m.m[12]);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const __m128 s = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y)));
    alignas(16) float v[4];
    _mm_store_ps(v, _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(c2, _mm_set1_ps(p.z))), c3));
    return {v[0], v[1], v[2]};
}
inline void transformPoint(double out[3], const Mat4d& m, const double p[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m(r, 0) * p[0] + m(r, 1) * p[1] + m(r, 2) * p[2] + m(r, 3);
}
/// The linear part of `m` applied to a direction.
inline float3 transformVector(const Mat4f& m, const float3& v) {
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}
/// The transpose of the linear part of `inverse` applied to an object-space normal: the world
/// normal, not normalised.
inline float3 normalToWorld(const Mat4f& inverse, const float n[3]) {
    // Rows of `inverse` in SSE lanes: lane i sums inverse(k, i) n[k] in the scalar order of k, so
    // the result is the same to the bit.
    const __m128 r0 = _mm_mul_ps(_mm_loadu_ps(&inverse.m[0]), _mm_set1_ps(n[0]));
    const __m128 r1 = _mm_mul_ps(_mm_loadu_ps(&inverse.m[4]), _mm_set1_ps(n[1]));
    const __m128 r2 = _mm_mul_ps(_mm_loadu_ps(&inverse.m[8]), _mm_set1_ps(n[2]));
    alignas(16) float v[4];
    _mm_store_ps(v, _mm_add_ps(_mm_add_ps(r0, r1), r2));
    return {v[0], v[1], v[2]};
}
/// `v` / |v|, or `fallback` when |v|² is below 1e-16.
inline float3 normalizeOr(const float3& v, const float3& fallback) {
    const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(l2 >= 1e-16f)) return fallback;
    const float inv = 1.0f / std::sqrt(l2);
    return {v.x * inv, v.y * inv, v.z * inv};
}
/// The world normal of a double-precision hit, computed in doubles then rounded.
void worldNormalD(float3& normal, const float n[3], const Mat4d& worldToObject);

inline void fillUvs(UvSet& uvs, float u, float v) {
    for (auto& channel : uvs.uv) {
        channel[0] = u;
        channel[1] = v;
    }
}

/// The world hit point of a kernel hit.
inline float3 kernelHitPoint(const RayHit& hit) {
    const auto& r = hit.ray;
    return {r.org[0] + r.tfar * r.dir[0], r.org[1] + r.tfar * r.dir[1],
            r.org[2] + r.tfar * r.dir[2]};
}

/// Fills position, offset points, normals and mode of a hit with the turned normal `n`.
void setHitGeometry(HitGeometry& geometry, const float3& p, const float3& n, float distance);

/// Stores one element of `area` into the instance's light record: total and inverse area, the
/// inverse 0 when the area or its inverse is below 1e-24.
void storeSingleArea(const Instance& instance, double area);
/// Empties the element areas and zeroes the total and inverse area.
void clearAreas(const Instance& instance);
/// The instance's inverse area, 0 without a light record.
inline float inverseAreaOf(const Instance& instance) {
    return instance.lightRecord ? instance.lightRecord->inverseArea : 0.0f;
}
/// The instance's total area, 0 without a light record.
inline float totalAreaOf(const Instance& instance) {
    return instance.lightRecord ? instance.lightRecord->area : 0.0f;
}

// Flat surfaces in the object plane z = 0, facing +z.

/// The instance's world normal turned against the ray; true when the hit faces it.
bool flatFacingNormal(float3& normal, const RayHit& hit, const Instance& instance);
/// The flat hit evaluation: `local` is the object-space hit point, (u, v) its UVs.
bool flatEvaluateHit(HitGeometry& geometry, Frame& frame, UvSet& uvs, const float3& local, float u,
                     float v, const RayHit& hit, const Instance& instance);
/// Height of a world point above the plane (local z).
inline float flatHeight(const float3& p, const Instance& instance) {
    const Mat4f& w = instance.inverseF;
    return w(2, 0) * p.x + w(2, 1) * p.y + w(2, 2) * p.z + w(2, 3);
}
inline double flatHeightD(const float3& p, const Instance& instance) {
    const Mat4d& w = instance.inverse;
    return w(2, 0) * p.x + w(2, 1) * p.y + w(2, 2) * p.z + w(2, 3);
}
/// The per-area pdf of a hit on a disk, polygon or sphere: the instance's inverse area.
bool flatLightPdf(EmitterHit& hit);
/// Whether a sphere of `radius` about the object origin reaches into the half-space above the
/// plane through `p` with normal w (reflectSide) or -w, for a point above the surface plane.
bool flatCanIlluminateSide(const float3& p, const float3& normal, const Instance& instance,
                           bool reflectSide, float radius);
/// Centre and unit plane normal of a planar light into the instance's light record.
void storePlanarLightFrame(const Instance& instance);

}  // namespace hl::korvel
