#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The shape of point and IES lights: a point without kernel geometry.
class PointSurface : public AnalyticSurface {
public:
    PointSurface() { emitsWhenNonUniform = 1; }
};

}  // namespace hl::korvel
