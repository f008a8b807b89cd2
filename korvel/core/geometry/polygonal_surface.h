#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The regular polygon inscribed in a circle of radius r in the object xy plane, facing +z.
class PolygonalSurface : public AnalyticSurface {
public:
    float radius = 0;
    float angleStep = 0;
    uint32_t sides = 0;
};

}  // namespace hl::korvel
