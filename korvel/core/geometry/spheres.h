#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// A set of spheres, one element each.
class Spheres : public AnalyticSurface {};

}  // namespace hl::korvel
