#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The box with rounded edges and corners.
class BevelBoxSurface : public AnalyticSurface {
public:
    BevelBoxSurface() { cannotEmit = 1; }
};

}  // namespace hl::korvel
