#pragma once

#include <algorithm>
#include <cmath>

#include "korvel/core/materials/material_layer.h"
#include "korvel/core/util/vector_ops.h"

// Small vector and spectrum helpers the layered material's sampling and light connections
// share.
namespace hl::korvel::layer_connect {

/// Directions and densities below this count as none.
constexpr double kEps = double(1e-6f);

inline double3 operator-(const double3& a) { return {-a.x, -a.y, -a.z}; }
inline float3 narrowed(const double3& v) { return {float(v.x), float(v.y), float(v.z)}; }
inline double3 widened(const float3& v) { return {v.x, v.y, v.z}; }
inline double3 normalized(const double3& v) {
    const double k = 1 / std::sqrt(dot(v, v));
    return {v.x * k, v.y * k, v.z * k};
}
inline double3 directionOf(const LobeSample& s) {
    return {s.direction[0], s.direction[1], s.direction[2]};
}
inline float largest(const float2& r) { return std::max(r.x, r.y); }
inline bool isRough(const MsaLobe& lobe) { return largest(lobe.roughness) > 0.005f; }

inline float meanOf(const Spectral8& x) {
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += x[i];
    return sum * 0.125f;
}

inline Spectral8 atMostOne(const Spectral8& x) {
    Spectral8 out;
    for (int i = 0; i < 8; ++i) out.set(i, std::min(x[i], 1.0f));
    return out;
}

/// A scatter in the medium carries no cosine toward the camera's side: the camera's value of a
/// scatter from a toward b is its phase density, f cos(b) = P. A light path crossing the same
/// scatter the other way takes that f times the cosine it leaves by: P |cos(b)| / |cos(a)|,
/// with b the direction it leaves toward the camera and a the one it came by. Capped, as a
/// grazing arrival would otherwise bring a weight without bound.
inline double lightSideScatter(bool lightSide, double leaving, double arriving) {
    if (!lightSide) return 1;
    const double a = std::fabs(arriving);
    return a > 0 ? std::min(std::fabs(leaving) / a, 16.0) : 16.0;
}

}  // namespace hl::korvel::layer_connect
