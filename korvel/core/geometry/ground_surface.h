#pragma once

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The infinite horizontal ground plane z = `height`. It has no kernel geometry: the space
/// partition tests it after every kernel query.
class GroundSurface : public Surface {
public:
    GroundSurface();

    /// Double-precision plane test: a crossing strictly between `tMin` and the hit's current
    /// distance becomes the hit (u, v = the world x and y of the point, primitive 0).
    bool intersectPlane(RayHitD& hit, const RayD& ray, double tMin) const;
    /// The ground's UV mapping of a hit's world (x, y), into all 16 channels.
    void mapUvs(UvSet& uvs, float u, float v) const;

    uint32_t elementCount() const override { return 1; }
    void worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                     const math::MatT<4, double>& worldToObject) const override;
    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override;
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    void hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                  const Instance& instance) const override;
    double areaPdf(uint32_t element, const Instance& instance) const override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;

    float height = 0;
    float uvRepeat[2] = {1, 1};
    float uvOffset[2] = {0, 0};
    float uvRotationSin = 0;
    float uvRotationCos = 0;
};

}  // namespace hl::korvel
