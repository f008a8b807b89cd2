#include "korvel/core/reko/ray_spawn.h"

#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel::reko {

namespace {

// A directional light sits far outside the scene, where it was placed by the scene compile.
bool isFarLight(const Vertex& v) {
    return v.type == Vertex::kEmitter && v.instance && v.instance->lightRecord &&
           v.instance->lightRecord->isDirectional;
}

}  // namespace

RayD spawn(const Vertex& vertex, const ScatterRecord& record, const double3* origin) {
    const double3& d = record.direction;
    double3 start = vertex.position;
    if (vertex.type == Vertex::kEmitter || vertex.type == Vertex::kSurface) {
        if (origin) start = *origin;
        const float3& n = vertex.facingNormal;
        const float3 side = dot(n, d) < 0 ? -n : n;
        const double3 moved = offset(start, side);
        if (!origin && isFarLight(vertex)) {
            // There 256 units in the last place of each coordinate come to several scene units,
            // and unequal ones, so that moving that way would shift the ray sideways by as much:
            // the start moves along the ray instead, as far off the light's surface.
            const double3 step{moved.x - start.x, moved.y - start.y, moved.z - start.z};
            const double cosine = dot(side, d);
            const double along = cosine > 0 ? dot(side, step) / cosine : 0.0;
            start = {start.x + d.x * along, start.y + d.y * along, start.z + d.z * along};
        } else {
            start = moved;
        }
    }
    return RayD{{start.x, start.y, start.z}, {d.x, d.y, d.z}};
}

}  // namespace hl::korvel::reko
