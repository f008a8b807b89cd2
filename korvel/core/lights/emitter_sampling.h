#pragma once

#include <cmath>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/geometry/frame.h"
#include "korvel_sdk/vector2d.h"

// Double-precision vector steps shared by the emitters' light-tracing operations.
namespace hl::korvel::emitter_math {

inline double3 add(const double3& a, const double3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline double3 sub(const double3& a, const double3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double3 scale(const double3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot3(const double3& a, const double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double dot3(const float3& a, const double3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
inline double3 widen(const float3& a) { return {a.x, a.y, a.z}; }

/// Tangent and bitangent around a unit normal, by the same rule as `Frame::setFromNormal`.
struct FrameD {
    double3 normal, tangent, bitangent;
    explicit FrameD(const double3& n) : normal(n) {
        if (std::fabs(n.x) >= std::fabs(n.y)) {
            const double inv = 1.0 / std::sqrt(n.x * n.x + n.z * n.z);
            tangent = {n.z * inv, 0.0, -n.x * inv};
        } else {
            const double inv = 1.0 / std::sqrt(n.y * n.y + n.z * n.z);
            tangent = {0.0, n.z * inv, -n.y * inv};
        }
        bitangent = {n.y * tangent.z - n.z * tangent.y, n.z * tangent.x - n.x * tangent.z,
                     n.x * tangent.y - n.y * tangent.x};
    }
};

/// Light tracing toward the scene: aims from `x` (frame `f` on the light) at a uniform point y of
/// the disk of radius `diskRadius` through `centre`, perpendicular to the line from x. The ray
/// starts `backOff` before y. Returns (a . w) |y - x|^2 / (pi diskRadius^2), or 0 when w leaves
/// below the light's surface; the weight is (w . n) / density.
double sampleTowardDisk(Spectral8& weight, double3& origin, double3& direction, const double3& x,
                        const Frame& f, const double3& centre, double diskRadius, double backOff,
                        double u0, double u1);

}  // namespace hl::korvel::emitter_math
