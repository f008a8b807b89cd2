#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/round_flat_surface.h"

namespace hl::korvel {

/// Kernel callbacks of a polygon; the shape is the `PolygonalSurface` itself.
void polygonBounds(const void* polygon, uint32_t primId, float lower[3], float upper[3]);
bool polygonIntersect(const void* polygon, uint32_t primId, const UserRay& ray, UserHit& hit);

/// The regular polygon inscribed in a circle of radius r in the object xy plane, facing +z;
/// vertex 0 lies on +x. Fewer than 3 sides make it a disk of that radius.
class PolygonalSurface : public RoundFlatSurface<PolygonalSurface> {
public:
    PolygonalSurface();

    /// New sides and circumradius; updates the bounds and marks the shape for a rebuild on
    /// change.
    void set(uint32_t newSides, float newRadius);

    bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                     const float u[2]) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleEmission(LightSample& sample, const Instance& instance, const HitGeometry& at,
                        float choice, const float u[2]) const override;
    void build(KernelDevice* device) override;

    float radius = 0;
    float angleStep = 0;
    uint32_t sides = 0;

private:
    // The object-space point of a sample: wedge chosen by `choice`, uniform inside it;
    // `bary` gets the weights of the wedge's two rim vertices.
    float3 samplePlanar(float choice, const float u[2], float bary[2]) const;

    UserGeometry m_geometry;
};

}  // namespace hl::korvel
