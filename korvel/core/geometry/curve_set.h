#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/runtime/core_vector.h"

namespace hl::korvel {

/// Bezier curves with a radius, one element each: the buffers its build hands to the kernel.
class CurveSet : public AnalyticSurface {
public:
    uint32_t elementCount() const override { return static_cast<uint32_t>(curveStarts.size); }

    /// The box over every control point grown by its radius; empty without control points.
    void computeBounds();

    Vector<uint32_t> curveStarts;    // first control vertex of each curve
    Vector<float4> controlVertices;  // position and radius
    Vector<float4> flatVertices;     // the further per-vertex buffer of flat curves
    Vector<float2> curveUvs;         // one (u, v) per curve
    uint8_t flat = 0;
};

/// Grass blades grown on a mesh.
class Grass : public CurveSet {};

}  // namespace hl::korvel
