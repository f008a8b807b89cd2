#pragma once

#include <cmath>
#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// The signed unit axis of v's largest component (x before y before z on ties; a zero vector
/// gives (1, 0, 0)).
float3 dominantAxis(const float3& v);

/// v / |v|, or, when |v|² is below the smallest normal float, `dominantAxis(v)`. Inline: it runs
/// several times per ray hit.
inline float3 normalizeSafe(const float3& v) {
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (len2 >= 1.1754944e-38f) {
        const float inv = 1.0f / std::sqrt(len2);
        return {v.x * inv, v.y * inv, v.z * inv};
    }
    return dominantAxis(v);
}

/// Mesh processing that works on bare point arrays.
class Geometry {
public:
    /// Finds exactly coincident points (+0 and -0 coincide; no tolerance). `vIndices` gets, per
    /// input point, the number of its unique point; `vPointsUnique` the unique points in
    /// ascending (x, y, z) order. False only when an array cannot be allocated.
    static bool SearchRepeatedPoints(Vector<uint32_t>& vIndices, Vector<float3>& vPointsUnique,
                                     const Vector<float3>& points);
    /// As SearchRepeatedPoints keeping only the numbering; `uniqueCount` gets the number of
    /// unique points. Logs "SearchRepeatedPoints failed" and returns false when memory runs out.
    static bool numberRepeatedPoints(Vector<uint32_t>& vIndices, uint64_t& uniqueCount,
                                     const Vector<float3>& points);
};

}  // namespace hl::korvel
