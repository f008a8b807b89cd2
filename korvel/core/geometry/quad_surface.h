#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The rectangle centred in the object xy plane, facing +z.
class QuadSurface : public AnalyticSurface {
public:
    QuadSurface() {
        hasSpreadTest = 1;
        emitsWhenNonUniform = 1;
    }

    float size[2] = {0, 0};
};

}  // namespace hl::korvel
