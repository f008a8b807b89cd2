/*
 * Supplies steps common to analytic surfaces, above all flat ones in the object plane z = 0. For a
 * hit, the normal is first turned against the ray, and the offset points and shading frame are
 * built from that turned normal. For lights, areas and the plane frame go into the instance's
 * LightRecord, and instances without one are skipped. The pdf reads the inverse area back from
 * there, so the area has to be stored first.
 */
#include "korvel/core/geometry/surface_helpers.h"

#include <new>

#include "hl/log.h"

namespace hl::korvel {

void worldNormalD(float3& normal, const float n[3], const Mat4d& m) {
    double w[3];
    // Multiplies by the transpose of world-to-object, which keeps the normal perpendicular to the
    // surface under uneven scaling.
    for (int j = 0; j < 3; ++j) w[j] = m(0, j) * n[0] + m(1, j) * n[1] + m(2, j) * n[2];
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const double inv = len > 0 ? 1.0 / len : 0.0;
    normal = {float(w[0] * inv), float(w[1] * inv), float(w[2] * inv)};
}

void setHitGeometry(HitGeometry& geometry, const float3& p, const float3& n, float distance) {
    const float e = hitOffsetEpsilon(p, distance);
    geometry.position = p;
    geometry.above = {p.x + n.x * e, p.y + n.y * e, p.z + n.z * e};
    geometry.below = {p.x - n.x * e, p.y - n.y * e, p.z - n.z * e};
    geometry.shadingNormal = geometry.geometricNormal = n;
    geometry.mode = 0;
}

void storeSingleArea(const Instance& instance, double area) {
    LightRecord* record = instance.lightRecord;
    if (!record) return;
    const float a = static_cast<float>(area);
    if (record->elementAreas.create(1)) {
        record->elementAreas[0] = a;
    } else {
        hl::logError("Out of memory for the element areas of a light.");
    }
    // Stored even if the element list could not be allocated, so total and inverse area still
    // answer.
    record->area = a;
    const float inv = 1.0f / a;
    // An area of 0 has an infinite inverse and one of 1e25 an inverse of 1e-25; both store 0. The
    // negated test also turns NaN into 0.
    record->inverseArea = (a < 1e-24f || !(inv >= 1e-24f)) ? 0.0f : inv;
}

void clearAreas(const Instance& instance) {
    LightRecord* record = instance.lightRecord;
    if (!record) return;
    record->elementAreas.release();
    record->area = 0;
    record->inverseArea = 0;
}

bool flatFacingNormal(float3& normal, const RayHit& hit, const Instance& instance) {
    float3 n{instance.normalZ[0], instance.normalZ[1], instance.normalZ[2]};
    const bool front = n.x * hit.ray.dir[0] + n.y * hit.ray.dir[1] + n.z * hit.ray.dir[2] <= 0;
    if (!front) n = {-n.x, -n.y, -n.z};
    normal = n;
    return front;
}

bool flatEvaluateHit(HitGeometry& geometry, Frame& frame, UvSet& uvs, const float3& local, float u,
                     float v, const RayHit& hit, const Instance& instance) {
    float3 n;
    const bool front = flatFacingNormal(n, hit, instance);
    const float3 p = transformPoint(instance.transformF, local);
    setHitGeometry(geometry, p, n, hit.ray.tfar);
    fillUvs(uvs, u, v);
    const Mat4f& m = instance.transformF;
    frame.fromNormalTangent(n, float4{m(0, 0), m(1, 0), m(2, 0), 1.0f});
    return front;
}

bool flatLightPdf(EmitterHit& hit) {
    hit.flags |= EmitterHit::kAreaPdf;
    hit.pdf = hit.instance ? inverseAreaOf(*hit.instance) : 0.0f;
    return true;
}

bool flatCanIlluminateSide(const float3& p, const float3& normal, const Instance& instance,
                           bool reflectSide, float radius) {
    if (!(flatHeight(p, instance) > 0)) return false;
    const float3 w = reflectSide ? normal : float3{-normal.x, -normal.y, -normal.z};
    const Mat4f& m = instance.transformF;
    // w in the local frame: the plane through p keeps its offset, so q . w' is the world
    // distance of the centre below it and r |w'| the world radius along w.
    const float3 wl{m(0, 0) * w.x + m(1, 0) * w.y + m(2, 0) * w.z,
                    m(0, 1) * w.x + m(1, 1) * w.y + m(2, 1) * w.z,
                    m(0, 2) * w.x + m(1, 2) * w.y + m(2, 2) * w.z};
    const float3 q = transformPoint(instance.inverseF, p);
    const float reach = radius * std::sqrt(wl.x * wl.x + wl.y * wl.y + wl.z * wl.z);
    // Example, unscaled at the origin with radius 1 and w = +z: p at height 0.5 gives 1 - 0.5 > 0,
    // true; p at height 2 gives 1 - 2, false.
    return reach - (q.x * wl.x + q.y * wl.y + q.z * wl.z) > 0;
}

void storePlanarLightFrame(const Instance& instance) {
    LightRecord* record = instance.lightRecord;
    if (!record) return;
    const Mat4f& m = instance.transformF;
    record->sampling.centre = {m(0, 3), m(1, 3), m(2, 3)};
    const Mat4f& w = instance.inverseF;
    // Row 2 of the inverse is the object's +z carried over as a normal, so it stays perpendicular
    // to the plane under uneven scaling.
    record->sampling.planeNormal = normalizeOr(float3{w(2, 0), w(2, 1), w(2, 2)}, float3{0, 0, 1});
}

}  // namespace hl::korvel
