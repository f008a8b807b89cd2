#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// A triangle or quad mesh.
class Mesh : public AnalyticSurface {
public:
    Mesh() {
        valid = 0;
        emitsWhenNonUniform = 1;
    }
};

}  // namespace hl::korvel
