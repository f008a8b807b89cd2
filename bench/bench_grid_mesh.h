#pragma once

// A mesh node of a grid of quads, each split into two triangles, for the benches that build or
// place large meshes.

#include <cstdint>
#include <vector>

#include "korvel/core/geometry/intersector.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_bench {

/// The two triangles of every cell of a grid of `cellsX` by `cellsY` cells whose
/// (cellsX + 1) x (cellsY + 1) points are stored row by row.
inline std::vector<hl::math::Vec4u> gridTriangles(uint32_t cellsX, uint32_t cellsY) {
    std::vector<hl::math::Vec4u> polygons;
    polygons.reserve(size_t(cellsX) * cellsY * 2);
    const uint32_t vx = cellsX + 1;
    for (uint32_t y = 0; y < cellsY; ++y) {
        for (uint32_t x = 0; x < cellsX; ++x) {
            const uint32_t a = y * vx + x, b = a + 1, c = a + vx, d = c + 1;
            polygons.push_back({a, b, d, d});
            polygons.push_back({a, d, c, c});
        }
    }
    return polygons;
}

/// Copies the polygons and the first step's points into a mesh node.
inline void setMeshBuffers(hl::korvel_sdk::Node mesh,
                           const std::vector<hl::math::Vec4u>& polygons,
                           const std::vector<hl::korvel::float3>& points) {
    hl::BufRef p;
    p.ptr = const_cast<hl::math::Vec4u*>(polygons.data());
    p.type = hl::DataType::Vec4u;
    p.count = polygons.size();
    mesh["polygons"].setBuffer(p);
    hl::BufRef q;
    q.ptr = const_cast<hl::korvel::float3*>(points.data());
    q.type = hl::DataType::Pos3f;
    q.count = points.size();
    hl::korvel_sdk::Input steps = mesh["steps"];
    hl::korvel_sdk::Input step =
        steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    (step.hasInput("points") ? step.input("points")
                             : step.createInput("points", hl::korvel_sdk::AttrType::Buffer))
        .setBuffer(q);
}

}  // namespace korvel_bench
