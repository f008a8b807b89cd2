#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// A plane that clips what lies on or behind it; applied by the space partition.
class ClipPlane : public AnalyticSurface {};

}  // namespace hl::korvel
