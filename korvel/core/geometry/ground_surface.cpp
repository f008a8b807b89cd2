/*
 * Answers hit, normal and UV queries for an unbounded horizontal plane. `intersectPlane` stores
 * the world x and y of the crossing as the hit's u and v, and the UV queries later feed these to
 * `mapUvs`. `evaluateHit` and `hitPoint` work out the distance again from the ray. A ray going
 * down or level counts as seeing the front.
 */
#include "korvel/core/geometry/ground_surface.h"

#include <cmath>

#include "korvel/core/scene/instance.h"

namespace hl::korvel {

GroundSurface::GroundSurface() {
    index = 0;
    excluded = 1;
    unbounded = 1;
    cannotEmit = 1;
}

bool GroundSurface::intersectPlane(RayHitD& hit, const RayD& ray, double tMin) const {
    const double dz = ray.dir[2];
    // A nearly level ray counts as a miss, which also keeps the division below away from zero.
    if (std::fabs(dz) < static_cast<double>(1e-6f)) return false;
    const double t = (height - ray.org[2]) / dz;
    // Written as negated comparisons so that a NaN distance is rejected too.
    if (!(t < hit.t) || !(tMin < t)) return false;
    hit.t = t;
    hit.u = static_cast<float>(ray.org[0] + t * ray.dir[0]);
    hit.v = static_cast<float>(ray.org[1] + t * ray.dir[1]);
    hit.primId = 0;
    return true;
}

void GroundSurface::mapUvs(UvSet& uvs, float u, float v) const {
    const float a = u * uvRepeat[0] - uvOffset[0];
    // Algebraically this is uvOffset[1] - v * uvRepeat[1], so v runs backwards: v = 1, repeat 2
    // and offset 0 give -2.
    const float b = (1.0f - v) * uvRepeat[1] + uvOffset[1] - uvRepeat[1];
    const float mu = a * uvRotationCos - b * uvRotationSin;
    const float mv = b * uvRotationCos + a * uvRotationSin;
    for (auto& channel : uvs.uv) {
        channel[0] = mu;
        channel[1] = mv;
    }
}

void GroundSurface::worldNormal(float3& normal, const RayD&, const RayHitD&,
                                const math::MatT<4, double>&) const {
    normal = {0, 0, 1};
}

bool GroundSurface::shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance&,
                                  bool wantUvs) const {
    const bool front = hit.ray.dir[2] <= 0;
    normal = {0, 0, front ? 1.0f : -1.0f};
    if (wantUvs) mapUvs(uvs, hit.hit.u, hit.hit.v);
    return front;
}

bool GroundSurface::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame,
                                UvSet& uvs, const RayHit& hit, const Instance& instance,
                                const Material*) const {
    const auto& r = hit.ray;
    const float t = (height - r.org[2]) / r.dir[2];
    const float x = r.org[0] + t * r.dir[0];
    const float y = r.org[1] + t * r.dir[1];
    const float3 p{x, y, height};
    // The hit is found in world space, and only the object point goes through the inverse matrix;
    // position, normals and frame stay in world space.
    const Mat4f& m = instance.inverseF;
    objectPoint = {m(0, 0) * x + m(0, 1) * y + m(0, 2) * height + m(0, 3),
                   m(1, 0) * x + m(1, 1) * y + m(1, 2) * height + m(1, 3),
                   m(2, 0) * x + m(2, 1) * y + m(2, 2) * height + m(2, 3)};
    // Turns the normal and both tangents towards the side the ray came from.
    const float w = r.dir[2] > 0 ? -1.0f : 1.0f;
    geometry.shadingNormal = geometry.geometricNormal = {0, 0, w};
    frame.normal = {0, 0, w};
    frame.tangent = {w, 0, 0};
    frame.bitangent = {0, w, 0};
    const float e = hitOffsetEpsilon(p, r.tfar);
    geometry.position = p;
    // `above` is on the ray's side, not always higher: for a ray going up with height 0 and e =
    // 0.001 it lies at z = -0.001.
    geometry.above = {x, y, height + w * e};
    geometry.below = {x, y, height - w * e};
    geometry.mode = 0;
    mapUvs(uvs, hit.hit.u, hit.hit.v);
    return r.dir[2] <= 0;
}

void GroundSurface::hitPoint(double point[3], const RayHitD&, const RayD& ray,
                             const Instance& instance) const {
    const double dz = ray.dir[2];
    // The substitute keeps the distance finite for a level ray; one starting exactly at `height`
    // gets distance 0.
    const double inv = std::fabs(dz) < 1e-24 ? 1e24 : 1.0 / dz;
    const double t = (height - ray.org[2]) * inv;
    const double p[3] = {ray.org[0] + t * ray.dir[0], ray.org[1] + t * ray.dir[1], height};
    const Mat4d& m = instance.transform;
    for (int r = 0; r < 3; ++r)
        point[r] = m(r, 0) * p[0] + m(r, 1) * p[1] + m(r, 2) * p[2] + m(r, 3);
}

// An infinite plane has no finite area to sample uniformly, so the density is 0.
double GroundSurface::areaPdf(uint32_t, const Instance&) const { return 0; }

void GroundSurface::hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t) const {
    mapUvs(uvs, u, v);
}

}  // namespace hl::korvel
