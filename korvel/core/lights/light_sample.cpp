/*
 * Completes connections from a shading point to a light and builds shadow rays toward fixed
 * positions. Both setters first choose the side of the surface the connection leaves from, based
 * on the side bits the caller put in `flags`, and record it in `kLightInFront`, which `shadowRay`
 * later reads to pick the matching origin. They write into the sample as they go, so after a false
 * return its contents may be partly updated.
 */
#include "korvel/core/lights/light_sample.h"

#include <cmath>

#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

float3 addScaled(const float3& a, const float3& d, float t) { return a + d * t; }

}  // namespace

bool LightSample::setFromMeshPoint(const HitGeometry& hit, float3& dir, const float3& normal,
                                   const float uvIn[2], float dist, float pdfIn,
                                   uint32_t elementIn) {
    float3 origin;
    if (hit.mode == 2) {
        flags |= kNoSurface;
        origin = hit.position;
    } else {
        const float3& n = sideNormal(hit);
        float m = dot(dir, n);
        if (m >= 0.0f) {
            if (m < 1e-6f || !(flags & kFrontSide)) return false;
            origin = hit.above;
            flags |= kLightInFront;
        } else {
            if (!(flags & kBackSide)) return false;
            origin = hit.below;
            flags &= ~kLightInFront;
            if (flags & kFrontSide) {
                // The light point was sampled from the point above: aim at it from below.
                const float3 v = addScaled(hit.above, dir, dist) - hit.below;
                // Moving the origin below the surface changes the aim and the length, so `dir`,
                // `dist` and `m` are recomputed together; `dir` is a reference, so the caller sees
                // the new direction.
                const float len = std::sqrt(dot(v, v));
                if (len >= 1e-24f) {
                    dir = {v.x / len, v.y / len, v.z / len};
                    dist = len;
                    m = dot(dir, n);
                } else {
                    // A cosine of 0 makes the grazing test below reject the sample.
                    m = 0.0f;
                    dist = 0.0f;
                }
            }
            if (m > -1e-6f) return false;
        }
    }
    // The density stored here is not per unit area, and `geometryFactor` is not written.
    flags &= ~kAreaPdf;
    lightNormal = normal;
    direction = dir;
    element = elementIn;
    distance = dist;
    position = addScaled(origin, dir, dist);
    uv[0] = uvIn[0];
    uv[1] = uvIn[1];
    pdf = pdfIn;
    return true;
}

bool LightSample::setFromIbl(const HitGeometry& hit, const float3& dir, const float3& normal,
                             const float uvIn[2], float dist, float pdfIn, uint32_t elementIn) {
    const float c = dot(dir, sideNormal(hit));
    const bool behind = c < 1e-6f;
    enum Side { kNone, kFront, kBack } side;
    // With both sides enabled, a cosine of 0.5 picks the front, -0.5 the back and 0 neither,
    // because directions within 1e-6 of the tangent plane belong to no side.
    if (flags & kBackSide) {
        if ((flags & kFrontSide) && !behind) {
            side = kFront;
        } else if (c > -1e-6f) {
            side = kNone;
        } else {
            side = kBack;
        }
    } else {
        side = behind ? kNone : kFront;
    }
    // A direction no side receives would leave from the world origin: refuse it. A point on no
    // surface receives from every direction.
    if (hit.mode != 2 && side == kNone) return false;

    float3 origin = hit.position;
    if (hit.mode == 2) {
        flags |= kNoSurface | kAreaPdf;
    } else if (side == kFront) {
        origin = hit.above;
        flags |= kAreaPdf | kLightInFront;
    } else {
        origin = hit.below;
        flags = (flags | kAreaPdf) & ~kLightInFront;
    }
    lightNormal = normal;
    element = elementIn;
    position = addScaled(origin, dir, dist);
    direction = dir;
    distance = dist;
    if (dist < 1e-24f) return false;
    const float cl = -dot(lightNormal, dir);
    if (cl < 1e-6f) return false;
    uv[0] = uvIn[0];
    uv[1] = uvIn[1];
    pdf = pdfIn;
    // A cosine of 0.5 at distance 2 gives 0.5 / 4 = 0.125.
    geometryFactor = cl / (dist * dist);
    return true;
}

void LightSample::rayToPoint(RayHit& out, const float3& shadingPosition, const float3& normal,
                             float epsilon) const {
    const float3 origin = addScaled(shadingPosition, normal, -epsilon);
    const float3 v = position - origin;
    const float d = std::sqrt(dot(v, v));
    // A light exactly at the origin has no direction; the ray finds nothing anyway.
    const float3 dir = d > 0.0f ? float3{v.x / d, v.y / d, v.z / d} : float3{0.0f, 0.0f, 1.0f};
    fillLightRay(out, origin, dir, d);
    // A `tfar` of 0 lies below the positive `tnear`, so the ray's interval is empty.
    if (d < 8.0f * epsilon) out.ray.tfar = 0.0f;
}

}  // namespace hl::korvel
