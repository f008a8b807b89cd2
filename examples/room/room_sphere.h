#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "hl/math.h"

namespace korvel_room {

constexpr uint32_t kSphereColumns = 512;
constexpr uint32_t kSphereRows = 256;

/// The room's sphere, shared by the room program and the render bench: radius 1, centre one unit
/// above the floor, 512 x 256 quads each split in two as (a, b, c, c): 262,144 triangles (those
/// at the poles are degenerate, as in the comparison renderers' input). `place(x, y, z)` turns a
/// y-up point into the caller's point type and frame.
template <class Point, class Place>
void appendSphere(std::vector<Point>& points, std::vector<hl::math::Vec4u>& faces, Place place) {
    constexpr double kPi = 3.14159265358979323846;
    const auto base = static_cast<uint32_t>(points.size());
    for (uint32_t row = 0; row <= kSphereRows; ++row) {
        const double theta = kPi * row / kSphereRows;
        for (uint32_t col = 0; col < kSphereColumns; ++col) {
            const double phi = 2 * kPi * col / kSphereColumns;
            points.push_back(place(float(std::sin(theta) * std::cos(phi)),
                                   float(1 + std::cos(theta)),
                                   float(std::sin(theta) * std::sin(phi))));
        }
    }
    for (uint32_t row = 0; row < kSphereRows; ++row) {
        for (uint32_t col = 0; col < kSphereColumns; ++col) {
            const uint32_t next = (col + 1) % kSphereColumns;
            const uint32_t a = base + row * kSphereColumns + col;
            const uint32_t b = base + row * kSphereColumns + next;
            const uint32_t c = a + kSphereColumns, d = b + kSphereColumns;
            faces.push_back({a, b, d, d});
            faces.push_back({a, d, c, c});
        }
    }
}

}  // namespace korvel_room
