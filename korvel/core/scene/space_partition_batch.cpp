#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/scene/space_partition.h"

namespace hl::korvel {

void SpacePartition::intersectAll(KernelScene* scene, bool coherent, RayHit* records,
                                  uint32_t count) {
    if (count == 0) return;
    // One floating-point hold for the whole batch rather than one per ray.
    const FloatStateHold hold;
    for (uint32_t i = 0; i < count; ++i) kernelIntersect1Unguarded(scene, records[i], coherent);
}

}  // namespace hl::korvel
