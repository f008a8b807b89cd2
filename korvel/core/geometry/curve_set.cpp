#include "korvel/core/geometry/curve_set.h"

#include <algorithm>

namespace hl::korvel {

void CurveSet::computeBounds() {
    Aabbf box{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    for (const float4& v : controlVertices) {
        box.min.x = std::min(box.min.x, v.x - v.w);
        box.min.y = std::min(box.min.y, v.y - v.w);
        box.min.z = std::min(box.min.z, v.z - v.w);
        box.max.x = std::max(box.max.x, v.x + v.w);
        box.max.y = std::max(box.max.y, v.y + v.w);
        box.max.z = std::max(box.max.z, v.z + v.w);
    }
    bounds = box;
}

}  // namespace hl::korvel
