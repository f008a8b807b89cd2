#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

struct Sphere {
    float radius = 0;
    float radiusSquared = 0;
};

/// The sphere about the object origin.
class SphereSurface : public AnalyticSurface, public Sphere {};

}  // namespace hl::korvel
