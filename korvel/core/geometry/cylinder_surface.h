#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

struct Cylinder {
    float radius = 0;
    float height = 0;
};

/// The closed cylinder about the object z axis.
class CylinderSurface : public AnalyticSurface, public Cylinder {};

}  // namespace hl::korvel
