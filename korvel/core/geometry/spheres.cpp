/*
 * Presents a list of sphere records to the ray kernel as one user geometry, a primitive's id being
 * its index in the list. The constructor sets the callbacks, build points them at the records and
 * commits a new scene, and evaluateHit uses the id to pick the sphere.
 */
#include "korvel/core/geometry/spheres.h"

#include <algorithm>

#include "korvel/core/geometry/surface_helpers.h"

namespace hl::korvel {

Spheres::Spheres() { m_geometry = {nullptr, sphereBounds, sphereIntersect}; }

void Spheres::updateBounds() {
    // Inverted start box: the first sphere replaces both corners, and an empty list leaves min
    // above max.
    Aabbf b{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    for (uint32_t i = 0; i < spheres.size; ++i) {
        float lower[3], upper[3];
        sphereBounds(spheres.data, i, lower, upper);
        for (int k = 0; k < 3; ++k) {
            b.min[k] = std::min(b.min[k], lower[k]);
            b.max[k] = std::max(b.max[k], upper[k]);
        }
    }
    bounds = b;
    dirty = 1;
}

bool Spheres::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                          const RayHit& hit, const Instance& instance, const Material*) const {
    const uint32_t i = hit.hit.primId < spheres.size ? hit.hit.primId : 0;
    // An empty list has no record 0 to fall back on, so this must precede the indexing.
    if (spheres.size == 0) {
        return analyticEvaluateHit(objectPoint, geometry, frame, uvs, hit, instance);
    }
    return evaluateSphereHit(objectPoint, geometry, frame, uvs, spheres[i], hit, instance);
}

void Spheres::build(KernelDevice* device) {
    releaseGeometry();
    // This is the list's raw address, so reallocating the list calls for another build.
    m_geometry.shape = spheres.data;
    kernelScene = kernelNewScene(device, SceneBuild::High);
    if (!kernelScene) return;
    geometryId = kernelAttachUserGeometry(device, kernelScene, &m_geometry,
                                          static_cast<uint32_t>(spheres.size));
    kernelCommitScene(kernelScene);
}

void Spheres::hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t) const {
    fillUvs(uvs, u, v);
}

}  // namespace hl::korvel
