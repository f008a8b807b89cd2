#pragma once

#include <cmath>

#include "korvel_sdk/vector2d.h"

// The arithmetic the cameras need on the core's small vector types (korvel_sdk/vector2d.h).
// The operators live in their own namespace; a camera source brings them in with a
// using-directive.
namespace hl::korvel {

namespace camera_math {

template <class V>
concept Vec3Like = requires(V v) {
    v.x + v.y + v.z;
};

template <Vec3Like V>
inline V operator+(const V& a, const V& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <Vec3Like V>
inline V operator-(const V& a, const V& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <Vec3Like V>
inline V operator-(const V& a) {
    return {-a.x, -a.y, -a.z};
}
template <Vec3Like V, class S>
inline V operator*(const V& a, S s) {
    return {a.x * s, a.y * s, a.z * s};
}
template <Vec3Like V>
inline auto dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <Vec3Like V>
inline V cross(const V& a, const V& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <Vec3Like V>
inline auto length(const V& a) {
    return std::sqrt(dot(a, a));
}
template <Vec3Like V>
inline V normalize(const V& a) {
    return a * (1 / length(a));
}

inline double3 toDouble(const float3& v) { return {v.x, v.y, v.z}; }
inline float3 toFloat(const double3& v) { return {float(v.x), float(v.y), float(v.z)}; }

}  // namespace camera_math
}  // namespace hl::korvel
