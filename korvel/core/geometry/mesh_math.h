#pragma once

#include <cstdint>

#include "hl/math.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// v / |v|, or, when |v|² is below the smallest normal float, the signed unit axis of v's
/// largest component (x before y before z on ties; a zero vector gives (1, 0, 0)).
float3 normalizeSafe(const float3& v);

/// Wᵀ·n with W the linear part of a world-to-object matrix (translation in column 3): an
/// object-space normal in world space, not normalised.
inline float3 normalToWorld(const math::MatT<4, float>& w, const float3& n) {
    return {w(0, 0) * n.x + w(1, 0) * n.y + w(2, 0) * n.z,
            w(0, 1) * n.x + w(1, 1) * n.y + w(2, 1) * n.z,
            w(0, 2) * n.x + w(1, 2) * n.y + w(2, 2) * n.z};
}

/// M·p for an object-to-world matrix M.
inline float3 pointToWorld(const math::MatT<4, float>& m, const float3& p) {
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
            m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
            m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

/// The linear part of M applied to a direction.
inline float3 vectorToWorld(const math::MatT<4, float>& m, const float3& v) {
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

/// Mesh processing that works on bare point arrays.
class Geometry {
public:
    /// One sort record: a position and where it came from.
    struct RemoveRepeated {
        float x, y, z;
        uint32_t index;
    };

    /// Finds exactly coincident points (+0 and -0 coincide; no tolerance). `vIndices` gets, per
    /// input point, the number of its unique point; `vPointsUnique` the unique points in
    /// ascending (x, y, z) order. False only when an array cannot be allocated.
    static bool SearchRepeatedPoints(Vector<uint32_t>& vIndices, Vector<float3>& vPointsUnique,
                                     const Vector<float3>& points);
};

}  // namespace hl::korvel
