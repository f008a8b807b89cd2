#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel::reko {

/// A single-precision copy of a double-precision hit, for the surface queries that take one.
inline RayHit singleHit(const RayD& ray, const RayHitD& hit) {
    RayHit rh;
    for (int k = 0; k < 3; ++k) {
        rh.ray.org[k] = static_cast<float>(ray.org[k]);
        rh.ray.dir[k] = static_cast<float>(ray.dir[k]);
        rh.hit.ng[k] = hit.normal[k];
    }
    rh.ray.tnear = 0;
    rh.ray.time = 1;
    rh.ray.tfar = static_cast<float>(hit.t);
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    rh.hit.u = hit.u;
    rh.hit.v = hit.v;
    rh.hit.primId = static_cast<uint32_t>(hit.primId);
    rh.hit.geomId = 0;
    rh.hit.instId[0] = static_cast<uint32_t>(hit.instanceId);
    return rh;
}

}  // namespace hl::korvel::reko
