// The analytic disks that rays leaving the scene test: the sun of the ray's role and the
// scene's list of disk emitters.
#include <cmath>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/plane.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

constexpr double kNoHit = 1.0000000138484279e24;  // the float 1e24

// The double test: the ray taken into the disk's frame by the world-to-local matrix.
bool hitDiskD(RayHitD& hit, const RayD& ray, const DiskSurface& disk, const Instance& instance) {
    const Mat4d& m = instance.inverse;
    RayD local;
    for (int i = 0; i < 3; ++i) {
        local.org[i] = m(i, 0) * ray.org[0] + m(i, 1) * ray.org[1] + m(i, 2) * ray.org[2] + m(i, 3);
        local.dir[i] = m(i, 0) * ray.dir[0] + m(i, 1) * ray.dir[1] + m(i, 2) * ray.dir[2];
    }
    const Plane plane{disk.radius};
    if (!plane.intersect(hit, local, 0.0)) return false;
    hit.instanceId = int32_t(instance.id);
    return true;
}

// The float test: the origin by the float world-to-local matrix, the direction by the
// transpose of the local-to-world rotation.
bool hitDiskF(RayHit& rh, const DiskSurface& disk, const Instance& instance) {
    const Mat4f& w2l = instance.inverseF;
    const Mat4f& l2w = instance.transformF;
    const float* o = rh.ray.org;
    const float* d = rh.ray.dir;
    float lo[3], ld[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = w2l(i, 0) * o[0] + w2l(i, 1) * o[1] + w2l(i, 2) * o[2] + w2l(i, 3);
        ld[i] = l2w(0, i) * d[0] + l2w(1, i) * d[1] + l2w(2, i) * d[2];
    }
    if (std::fabs(ld[2]) < 1e-16f) return false;
    const float t = -lo[2] / ld[2];
    if (!(t > 0.0f && t < rh.ray.tfar)) return false;
    const float x = lo[0] + t * ld[0], y = lo[1] + t * ld[1];
    const float r = disk.radius;
    if (x * x + y * y > r * r) return false;
    rh.ray.tfar = t;
    rh.hit.u = x * 0.5f / r + 0.5f;
    rh.hit.v = 0.5f - y * 0.5f / r;
    rh.hit.primId = 0;
    rh.hit.geomId = 0;
    rh.hit.instId[0] = instance.id;
    return true;
}

bool hasSun(const Environment* env) {
    return env && env->sunEmitter && env->sunDisc && env->sunInstance;
}

}  // namespace

void Scene::intersectPlanes(RayHitD& hit, const RayD& ray,
                            const Environment* roleEnvironment) const {
    hit.t = kNoHit;
    hit.primId = -1;
    hit.instanceId = -1;
    if (hasSun(roleEnvironment) &&
        hitDiskD(hit, ray, *roleEnvironment->sunDisc, *roleEnvironment->sunInstance)) {
        return;
    }
    for (const AnalyticDisk& entry : analyticDisks) {
        if (!entry.disk || !entry.instance) continue;
        // Rays heading down skip the projectors.
        if (ray.dir[2] < 0.0 && entry.emitter && entry.emitter->emissionConeCos() > 0.0f) {
            continue;
        }
        if (hitDiskD(hit, ray, *entry.disk, *entry.instance)) return;
    }
}

bool Scene::intersectPlanesF(RayHit& rayHit, const Environment* roleEnvironment) const {
    if (hasSun(roleEnvironment) &&
        hitDiskF(rayHit, *roleEnvironment->sunDisc, *roleEnvironment->sunInstance)) {
        return true;
    }
    for (const AnalyticDisk& entry : analyticDisks) {
        if (entry.disk && entry.instance && hitDiskF(rayHit, *entry.disk, *entry.instance)) {
            return true;
        }
    }
    return false;
}

}  // namespace hl::korvel
