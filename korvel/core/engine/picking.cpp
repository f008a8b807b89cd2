/*
 * Answers what lies under a pixel by tracing one camera ray through the scene's space partition.
 * The free functions do the work in steps: pixel to ray, ray to hit indices, indices to instance
 * and material. The solver's methods run those steps on its own scene and camera and turn a failed
 * ray and a miss into the same empty answer.
 */
#include "korvel/core/engine/picking.h"

#include <cmath>

#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

bool pixelRay(const Camera& camera, uint64_t pixel, float3& origin, float3& direction) {
    // Undoes `packPixel`: 0x0000000200000005 is x 5, y 2, and its centre is the raster point (5.5,
    // 2.5).
    const uint32_t x = uint32_t(pixel), y = uint32_t(pixel >> 32);
    const float2 raster{float(double(x) + 0.5), float(double(y) + 0.5)};
    float3 o, d;
    float weights[8];
    // No wavelengths: a dispersive lens then traces at its base index.
    const float w = camera.generateRay(&o, &d, weights, nullptr, raster, float2{0.5f, 0.5f}, 0);
    // Written as a negated comparison so that a NaN weight is turned away as well.
    if (!(w >= 1e-6f)) return false;
    origin = o;
    direction = d;
    return true;
}

Material* hitMaterial(const Instance& instance, uint32_t element) {
    if (element < instance.elementMaterials.size) return instance.elementMaterials[element];
    return instance.material;
}

Aabbf instancesBounds(const Scene& scene, const uint64_t* keys, uint64_t count) {
    if (count == 0) return scene.lighting.bounds;
    Aabbf box{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    for (uint64_t i = 0; i < count; ++i) {
        const auto* entry = scene.instancesByKey.find(keys[i]);
        // Skipped keys leave the box as it was, so if every key is skipped the caller gets the
        // inverted start box and must test for min above max.
        if (!entry || !entry->value) continue;
        const Aabbf b = entry->value->worldBounds();
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], b.min[k]);
            box.max[k] = std::max(box.max[k], b.max[k]);
        }
    }
    return box;
}

// Solves for the closest points of two lines, origin + t * direction and pivot + s * axis. Neither
// vector needs unit length. For origin (3, 0, 5), direction (0, 0, -1), pivot 0 and axis (1, 0,
// 0): r = -1, t = 5 and s = 3.
float nearestAxisPosition(const float3& origin, const float3& direction, const float3& pivot,
                          const float3& axis) {
    const float b = dot(direction, axis), a = dot(axis, axis), c = dot(direction, direction);
    const float r = b * b - a * c;
    // r is minus the squared length of the cross product of direction and axis, so it vanishes
    // when they are parallel or one is zero; the division below needs this exit.
    if (std::fabs(r) < 1e-24f) return 0;
    const float3 w = origin - pivot;
    const float d = dot(w, axis), e = dot(w, direction);
    const float inv = 1.0f / r;
    const float t = (e * a - d * b) * inv;
    const float s = (e * b - d * c) * inv;
    return t >= 1e-6f ? s : 0;
}

bool pickHit(const Scene& scene, const Camera& camera, uint64_t pixel, PickHit& hit) {
    float3 o, d;
    if (!pixelRay(camera, pixel, o, d)) return false;
    // Set to a miss before tracing; the distance also serves as the ray's far limit.
    hit.distance = double(1e24f);
    hit.element = 0xFFFFFFFFu;
    RayHitD h;
    h.t = hit.distance;
    const RayD ray{{o.x, o.y, o.z}, {d.x, d.y, d.z}};
    scene.spacePartition.intersectD(h, ray, 0.0f, false);
    if (h.primId < 0 || h.instanceId < 0) return true;
    hit.distance = h.t;
    hit.element = uint32_t(h.primId);
    hit.instance = uint32_t(h.instanceId);
    return true;
}

Instance* hitInstance(const Scene& scene, const PickHit& hit) {
    if (!hit.hit() || hit.instance >= scene.instances.size) return nullptr;
    return scene.instances[hit.instance];
}

// ---- The solver's picks: its render scene through its camera

bool SolverOld::pickHit(uint64_t pixel, PickHit& hit) const {
    if (!camera || !coreScene) return false;
    return hl::korvel::pickHit(*coreScene, *camera, pixel, hit);
}

float SolverOld::pickDistance(uint64_t pixel) const {
    PickHit hit;
    if (!pickHit(pixel, hit) || !hit.hit()) return -1.0f;
    return float(hit.distance);
}

Instance* SolverOld::pickInstance(uint64_t pixel) const {
    PickHit hit;
    return pickHit(pixel, hit) ? hitInstance(*coreScene, hit) : nullptr;
}

Material* SolverOld::pickMaterial(uint64_t pixel) const {
    Instance* instance = nullptr;
    Material* material = nullptr;
    pickInstanceAndMaterial(pixel, instance, material);
    return material;
}

void SolverOld::pickInstanceAndMaterial(uint64_t pixel, Instance*& instance,
                                        Material*& material) const {
    // Cleared first, so a failed ray or a miss leaves both outputs null.
    instance = nullptr;
    material = nullptr;
    PickHit hit;
    if (!pickHit(pixel, hit)) return;
    instance = hitInstance(*coreScene, hit);
    if (instance) material = hitMaterial(*instance, hit.element);
}

}  // namespace hl::korvel
