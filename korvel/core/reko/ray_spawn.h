#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/reko/path_records.h"
#include "korvel_sdk/vector2d.h"

// Where the legacy solver's rays start: a little off the surface they leave, far enough that
// single-precision geometry does not find the surface again.
namespace hl::korvel::reko {

/// One coordinate moved off a surface along the normal's component `n`: beyond |p| = 32 by
/// int(256 n) units in the last place of p as a float, within it by n / 65536. The result is
/// a single-precision value.
inline double offsetComponent(double p, float n) {
    if (p > 32.0 || p < -32.0) {
        float f = static_cast<float>(p);
        int32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        const int32_t steps = static_cast<int32_t>(n * 256.0f);
        // The bit pattern grows with the magnitude: subtract for a negative coordinate.
        bits = p >= 0 ? bits + steps : bits - steps;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    return static_cast<float>(p + double(n) * (1.0 / 65536.0));
}

/// How near two faces must lie to meet a ray at one point: twice the largest move above.
inline double coincidence(const double3& p) {
    const double m = std::max(std::max(std::fabs(p.x), std::fabs(p.y)), std::fabs(p.z));
    return 2.0 * std::max(1.0 / 65536.0, m * (256.0 / 8388608.0));
}

/// Whether `deferred`, a face overridden on the segment that reached `vertex`, lies on the
/// vertex's point. Both distances run along that segment, the deferred one from the segment's
/// start, which may lie up to a coincidence behind the parent.
inline bool onSamePoint(const Vertex& vertex, const Vertex& deferred) {
    const Vertex* parent = vertex.effectiveParent();
    const double w = coincidence(vertex.position) + (parent ? coincidence(parent->position) : 0.0);
    return std::fabs(deferred.distance - vertex.distance) <= 2 * w;
}

/// The point of `ray` at distance `t`.
inline double3 pointOn(const RayD& ray, double t) {
    return {ray.org[0] + t * ray.dir[0], ray.org[1] + t * ray.dir[1], ray.org[2] + t * ray.dir[2]};
}

/// `position` moved off a surface along `normal`, each component rounded to single precision.
inline double3 offset(const double3& position, const float3& normal) {
    return {offsetComponent(position.x, normal.x), offsetComponent(position.y, normal.y),
            offsetComponent(position.z, normal.z)};
}

/// The continuation ray of `vertex` along `record`'s direction (near distance 0). A surface
/// vertex (an emitter or surface vertex that is not a camera root) starts from `origin` when
/// one is given, else from its position, moved off the surface to the side the ray leaves;
/// camera roots and medium vertices start exactly at their position.
RayD spawn(const Vertex& vertex, const ScatterRecord& record, const double3* origin = nullptr);

}  // namespace hl::korvel::reko
