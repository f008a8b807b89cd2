#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

struct Cylinder {
    float radius = 0;
    float height = 0;

    /// The object-space box of the closed cylinder.
    void bounds(Aabbf& box) const;
};

/// The closed cylinder about the object z axis, -h/2 <= z <= h/2.
class CylinderSurface : public AnalyticSurface, public Cylinder {
public:
    CylinderSurface();

    /// New radius and height; updates the bounds and marks the shape for a rebuild on change.
    void set(float newRadius, float newHeight);

    void worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                     const math::MatT<4, double>& worldToObject) const override;
    bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                     const float u[2]) const override;
    void computeAreas(const Instance& instance) const override;
    void build(KernelDevice* device) override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;

private:
    UserGeometry m_geometry;
};

}  // namespace hl::korvel
