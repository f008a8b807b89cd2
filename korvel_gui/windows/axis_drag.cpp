/*
 * Turns a camera ray into a point on a drag axis by solving for the closest points of two lines,
 * so a selection can slide along that axis.
 */
#include "korvel_gui/windows/axis_drag.h"

#include <cmath>

namespace hl::gui {

namespace {

using V3 = hl::math::VecT<3, float>;

float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

std::optional<V3> axisDragPoint(V3 rayOrigin, V3 rayDirection, V3 origin, V3 axis, float offset) {
    // Closest points of two lines: ray O + s R and axis P + t D.
    const V3 w{rayOrigin.x - origin.x, rayOrigin.y - origin.y, rayOrigin.z - origin.z};
    const float a = dot(rayDirection, rayDirection);
    const float b = dot(rayDirection, axis);
    const float c = dot(axis, axis);
    const float d = dot(w, axis);
    const float e = dot(w, rayDirection);
    // det is at most 0 and reaches 0 when the lines are parallel or a direction has zero length;
    // both divisions below need it nonzero.
    const float det = b * b - c * a;
    if (std::fabs(det) < 1e-24f) return std::nullopt;
    const float s = (e * c - d * b) / det;
    if (s < 1e-6f) return std::nullopt;
    // t counts axis lengths, not units: with an axis of length 2, t = 3 lies 6 units from origin.
    const float t = (e * b - d * a) / det - offset;
    return V3{origin.x + t * axis.x, origin.y + t * axis.y, origin.z + t * axis.z};
}

}  // namespace hl::gui
