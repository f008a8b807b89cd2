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
    pool.tallies[kRays] += n;

    // One stream for the batch, marked coherent when every ray is a camera ray: those start
    // close together and are traced in packets. A mixed batch goes whole as one incoherent
    // stream; split in two, each part would fill its own partial packets.
    // The paths' addresses are worked out once, for both passes.
    PathState* paths[kBatchSize];
    for (uint32_t b = 0; b < n; ++b) paths[b] = &pool.paths[batch[b]];
    KernelScene* top = scene->spacePartition.topScene;
    if (top) {
        RayHit* rays[kBatchSize];
        bool allCamera = true;
        for (uint32_t b = 0; b < n; ++b) {
            allCamera &= paths[b]->bounce == 1;
            rays[b] = &paths[b]->ray;
        }
        const FloatStateHold hold;
        kernelIntersectStreamUnguarded(top, rays, n, allCamera);
    }

    // Both are fixed for the render: most scenes have neither, and their rays skip the calls.
    const GroundSurface* ground = scene->spacePartition.groundSurface;
    const Instance* groundInstance = scene->spacePartition.groundInstance;
    const bool groundPlane = ground && groundInstance;
    const bool clipping = scene->clipPlanes.size != 0;
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t number = batch[b];
        PathState& path = *paths[b];
        RayHit& rh = path.ray;
        if (groundPlane && hitGroundPlane(rh, ground, groundInstance)) {
            ++pool.tallies[kHits];
            pool.push(kRingHit, number);
        } else if (rh.hit.geomId != kInvalidId) {
            ++pool.tallies[kHits];
            // A clipped hit keeps its geometry; the hit stage passes the ray through it.
            if (clipping && clippedByPlanes(rh, scene->clipPlanes, path.rayKind() == kRayCamera))
                rh.hit.primId = kInvalidId;
            pool.push(kRingHit, number);
        } else if (path.media.participating()) {
            pool.push(kRingHit, number);
        } else {
            const Environment* role = scene->environment.roles[path.rayKind()];
            if (scene->intersectPlanesF(rh, role)) {
                ++pool.tallies[kHits];
                pool.push(kRingHit, number);
                continue;
            }
            ++pool.tallies[kMisses];
            // The miss stage ends most of these paths soon: the places their samples are added
            // to are asked for now, so that those cache misses overlap the work until then.
            prefetchSampleTargets(path);
            pool.push(kRingMiss, number);
        }
    }
    return true;
}

}  // namespace hl::korvel::vantor::cpu
