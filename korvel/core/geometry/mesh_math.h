#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// v / |v|, or, when |v|² is below the smallest normal float, the signed unit axis of v's
/// largest component (x before y before z on ties; a zero vector gives (1, 0, 0)).
float3 normalizeSafe(const float3& v);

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
    /// As SearchRepeatedPoints keeping only the numbering; `uniqueCount` gets the number of
    /// unique points. Logs "SearchRepeatedPoints failed" and returns false when memory runs out.
    static bool numberRepeatedPoints(Vector<uint32_t>& vIndices, uint64_t& uniqueCount,
                                     const Vector<float3>& points);
};

}  // namespace hl::korvel
