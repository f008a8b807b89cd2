#include "korvel/core/reko/ray_spawn.h"

#include "korvel/core/util/vector_ops.h"

namespace hl::korvel::reko {

RayD spawn(const Vertex& vertex, const ScatterRecord& record, const double3* origin) {
    const double3& d = record.direction;
    double3 start = vertex.position;
    if (vertex.type == Vertex::kEmitter || vertex.type == Vertex::kSurface) {
        if (origin) start = *origin;
        const float3& n = vertex.facingNormal;
        start = offset(start, dot(n, d) < 0 ? -n : n);
    }
    return RayD{{start.x, start.y, start.z}, {d.x, d.y, d.z}};
}

}  // namespace hl::korvel::reko
