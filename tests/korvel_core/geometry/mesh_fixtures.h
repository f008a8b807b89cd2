#pragma once

#include <cstring>
#include <initializer_list>

#include "korvel/core/geometry/mesh.h"

namespace korvel_test {

/// Fills a core array with the given elements (owned storage).
template <class T>
void fill(hl::korvel::Vector<T>& v, std::initializer_list<T> items) {
    v.create(items.size());
    if (items.size())
        std::memcpy(static_cast<void*>(v.data), items.begin(), sizeof(T) * items.size());
}

/// The cube [-1, 1]³ as 8 shared points and 6 outward quads; point i has x, y, z from its bits.
inline void makeCube8(hl::korvel::Mesh& m) {
    using hl::korvel::float3;
    hl::korvel::Vector<float3> p;
    p.create(8);
    for (uint32_t i = 0; i < 8; ++i)
        p[i] = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
    m.points = std::move(p);
    fill(m.polygons, {hl::math::Vec4u{0, 2, 3, 1},
                      {4, 5, 7, 6},
                      {0, 1, 5, 4},
                      {2, 6, 7, 3},
                      {0, 4, 6, 2},
                      {1, 3, 7, 5}});
}

/// The same cube with 4 points of its own per face (24 points).
inline void makeCube24(hl::korvel::Mesh& m) {
    hl::korvel::Mesh shared;
    makeCube8(shared);
    m.points.create(24);
    m.polygons.create(6);
    for (uint32_t f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            m.points[f * 4 + k] = shared.points[shared.polygons[f][k]];
            m.polygons[f][k] = f * 4 + k;
        }
    }
}

/// The unit square in z = 0 facing +z.
inline void makeSquare(hl::korvel::Mesh& m) {
    fill(m.points, {hl::korvel::float3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    fill(m.polygons, {hl::math::Vec4u{0, 1, 2, 3}});
}

}  // namespace korvel_test
