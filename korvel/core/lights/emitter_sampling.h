#pragma once

#include <cmath>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/geometry/frame.h"
#include "korvel_sdk/vector2d.h"

// Double-precision vector steps shared by the emitters' light-tracing operations.
namespace hl::korvel::emitter_math {

/// Below this cosine with the light's normal a direction is never emitted (the float 1e-6).
inline constexpr double kMinLeavingCosine = 9.999999974752427e-7;

inline double3 add(const double3& a, const double3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline double3 sub(const double3& a, const double3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double3 scale(const double3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot3(const double3& a, const double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double dot3(const float3& a, const double3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
inline double3 widen(const float3& a) { return {a.x, a.y, a.z}; }

/// A frame around a unit normal in double precision, built by `tangentsAround` as the float one.
struct FrameD {
    double3 normal, tangent, bitangent;
    explicit FrameD(const double3& n) : normal(n) { tangentsAround(n, tangent, bitangent); }
};

/// Light tracing toward the scene: aims from `x` (frame `f` on the light) at a uniform point y of
/// the disk of radius `diskRadius` through `centre`, perpendicular to the line from x. The ray
/// starts `backOff` before y. Returns the solid-angle density of w, |y - x|^2 / ((a . w) pi
/// diskRadius^2) with a the unit axis from x to the centre, or 0 when w leaves below the light's
/// surface; the weight is (w . n) / density.
double sampleTowardDisk(Spectral8& weight, double3& origin, double3& direction, const double3& x,
                        const Frame& f, const double3& centre, double diskRadius, double backOff,
                        double u0, double u1);

/// The density with which `sampleTowardDisk` (from `x`, toward the disk of radius `diskRadius`
/// through `centre`) draws the unit direction `w`: 0 when w misses the disk.
double towardDiskDensity(const double3& w, const double3& x, const double3& centre,
                         double diskRadius);

/// A direction given in `f`'s local coordinates (z along the normal), in world space.
inline double3 worldFromLocal(const Frame& f, const double3& local) {
    return add(add(scale(widen(f.tangent), local.x), scale(widen(f.bitangent), local.y)),
               scale(widen(f.normal), local.z));
}

}  // namespace hl::korvel::emitter_math
