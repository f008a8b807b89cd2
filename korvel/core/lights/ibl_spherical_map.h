#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The image light's spherical map: sampled, never hit (it has no kernel geometry).
class IblSphericalMap : public Intersector {
public:
    uint32_t elementCount() const override { return 1; }
    void worldNormal(float3& normal, const RayD&, const RayHitD&,
                     const math::MatT<4, double>&) const override {
        normal = {0, 0, 1};
    }
    bool shadingNormal(float3& normal, UvSet&, const RayHit&, const Instance&,
                       bool) const override {
        normal = {0, 0, 1};
        return true;
    }
    bool evaluateHit(float3&, HitGeometry&, Frame&, UvSet&, const RayHit&, const Instance&,
                     const Material*) const override {
        return false;
    }
};

}  // namespace hl::korvel
