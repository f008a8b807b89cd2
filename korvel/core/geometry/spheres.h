#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/runtime/core_vector.h"

namespace hl::korvel {

/// A set of spheres, one element each.
class Spheres : public AnalyticSurface {
public:
    Spheres();

    /// The bounds over every sphere (empty without spheres); marks the shape for a rebuild.
    void updateBounds();
    /// Rebuilds the hair patch of a "spheres" node: seven spheres per hair from root to tip.
    /// Always true; no hairs are built when their list cannot be allocated.
    bool update(const korvel_sdk::Node& node);
    /// Sizes the list for `count` spheres plus two zeroed spare ones; false, with the list
    /// empty, when memory runs out.
    bool resizeSpheres(uint64_t count);

    uint32_t elementCount() const override { return static_cast<uint32_t>(spheres.size); }
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    void build(KernelDevice* device) override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;

    Vector<SphereRecord> spheres;

private:
    UserGeometry m_geometry;
};

}  // namespace hl::korvel
