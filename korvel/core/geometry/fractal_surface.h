#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The quaternion Julia fractal.
class FractalSurface : public AnalyticSurface {};

}  // namespace hl::korvel
