#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// Bezier curves with a radius, one element each.
class CurveSet : public AnalyticSurface {
public:
    uint32_t elementCount() const override { return curveCount; }

    uint32_t curveCount = 0;
};

/// Grass blades grown on a mesh.
class Grass : public CurveSet {};

}  // namespace hl::korvel
