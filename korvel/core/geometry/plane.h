#pragma once

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// An analytic flat disk of radius `radius` in the local xy plane (the environment's sun disc
/// and the legacy solver's analytic discs).
struct Plane {
    float radius = 0;

    /// The double-precision ray test of a ray already in the disk's local frame. A hit at t in
    /// (tMin, hit.t) on or inside the rim sets t, primId 0 and the (u, v) texture coordinates.
    bool intersect(RayHitD& hit, const RayD& ray, double tMin) const;
};

}  // namespace hl::korvel
