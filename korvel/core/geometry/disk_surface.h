#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/round_flat_surface.h"

namespace hl::korvel {

struct Disk {
    float radius = 0;
};

/// Kernel callbacks of a disk record.
void diskBounds(const void* disk, uint32_t primId, float lower[3], float upper[3]);
bool diskIntersect(const void* disk, uint32_t primId, const UserRay& ray, UserHit& hit);

/// The flat disk of radius r in the object xy plane, facing +z.
class DiskSurface : public RoundFlatSurface<DiskSurface>, public Disk {
public:
    DiskSurface();

    /// A new radius; updates the bounds and marks the shape for a rebuild on change.
    void setRadius(float r);

    void hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                  const Instance& instance) const override;
    bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                     const float u[2]) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleEmission(LightSample& sample, const Instance& instance, const HitGeometry& at,
                        float choice, const float u[2]) const override;
    void build(KernelDevice* device) override;

private:
    UserGeometry m_geometry;
};

}  // namespace hl::korvel
