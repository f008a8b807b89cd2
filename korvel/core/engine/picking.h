#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

class Camera;
class Instance;
class Material;
class Scene;

/// The closest hit of a pick: element all ones when nothing was hit.
struct PickHit {
    double distance = 0;
    uint32_t element = 0xFFFFFFFFu;
    uint32_t instance = 0xFFFFFFFFu;

    bool hit() const { return element != 0xFFFFFFFFu; }
};

/// A pixel as the pick queries take it: x in the low 32 bits, y in the high 32 bits (each
/// read as unsigned, so a negative coordinate lies far outside the raster).
inline uint64_t packPixel(int32_t x, int32_t y) {
    return uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32);
}

/// The camera ray through the centre of the pixel and of the lens; false when the camera gives
/// no ray there (the outputs are then left alone).
bool pixelRay(const Camera& camera, uint64_t pixel, float3& origin, float3& direction);

/// The material a hit on `element` of `instance` shows: the per-element one when the element
/// has an entry, else the instance's default material.
Material* hitMaterial(const Instance& instance, uint32_t element);

/// The closest hit of the camera ray through `pixel` in `scene` (element all ones on a miss);
/// false only when the camera gives no ray for the pixel (`hit` is then left alone).
bool pickHit(const Scene& scene, const Camera& camera, uint64_t pixel, PickHit& hit);
/// The instance a hit lands on; null on a miss.
Instance* hitInstance(const Scene& scene, const PickHit& hit);

/// The world bounds of the instances filed under `keys` in `scene` (unknown keys skipped);
/// the inverted box of the largest finite floats when none matched, the scene's bounds for no
/// keys at all.
Aabbf instancesBounds(const Scene& scene, const uint64_t* keys, uint64_t count);

/// The position along `axis` (in multiples of it) of the point nearest to the ray; 0 when the
/// ray runs parallel to the axis or that point lies behind the ray's origin.
float nearestAxisPosition(const float3& origin, const float3& direction, const float3& pivot,
                          const float3& axis);

}  // namespace hl::korvel
