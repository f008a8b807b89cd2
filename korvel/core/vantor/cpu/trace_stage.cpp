#include <cmath>

#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

bool Solver::stageTrace(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    uint16_t batch[kBatchSize];
    const uint32_t n = pool.takeBatch(kRingTrace, flush, batch);
    if (n == 0) return false;

    // Camera rays of one batch start close together: the kernel traces them as a coherent group.
    bool coherent = true;
    for (uint32_t b = 0; b < n; ++b) coherent = coherent && pool.paths[batch[b]].bounce == 1;
    KernelScene* top = scene->spacePartition.topScene;
    if (top) {
        const FloatStateHold hold;
        for (uint32_t b = 0; b < n; ++b)
            kernelIntersect1Unguarded(top, pool.paths[batch[b]].ray, coherent);
    }

    const GroundSurface* ground = scene->spacePartition.groundSurface;
    const Instance* groundInstance = scene->spacePartition.groundInstance;
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t number = batch[b];
        PathState& path = pool.paths[number];
        RayHit& rh = path.ray;
        if (hitGroundPlane(rh, ground, groundInstance)) {
            pool.push(kRingHit, number);
        } else if (rh.hit.geomId != kInvalidId) {
            // A clipped hit keeps its geometry; the hit stage passes the ray through it.
            if (scene->clipPlanes.size &&
                clippedByPlanes(rh, scene->clipPlanes, path.rayKind() == kRayCamera))
                rh.hit.primId = kInvalidId;
            pool.push(kRingHit, number);
        } else if (path.media.participating()) {
            pool.push(kRingHit, number);
        } else {
            const Environment* role = scene->environment.roles[path.rayKind()];
            pool.push(scene->intersectPlanesF(rh, role) ? kRingHit : kRingMiss, number);
        }
    }
    return true;
}

}  // namespace hl::korvel::vantor::cpu
