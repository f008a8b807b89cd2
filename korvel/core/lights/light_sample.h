#pragma once

#include <cmath>
#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

class Instance;
class Emitter;
struct EvalRecord;

/// A connection from a shading point to a point (or direction) chosen on a light. The light's
/// sampling fills it through one of the `setFrom...` operations, which pick the side of the
/// shading surface the connection leaves from and reject what the point cannot receive.
struct LightSample {
    /// `flags` bits.
    enum : uint32_t {
        kNoSurface = 0x1,      ///< the shading point lies on no surface (mode 2)
        kAreaPdf = 0x2,        ///< pdf per unit area; geometryFactor converts it
        kWantUv = 0x4,         ///< set by the caller: the light's (u, v) are wanted
        kFrontSide = 0x8,      ///< set by the caller: the point receives light on its front
        kBackSide = 0x10,      ///< set by the caller: the point receives light on its back
        kLightInFront = 0x20,  ///< the shadow ray leaves from the point above
        kAtInfinity = 0x40,    ///< the light is at infinity
        kPointLight = 0x80,    ///< the light is a point: no other sampling could reach it
    };

    // The light's own fields, set by the caller.
    const Instance* instance = nullptr;
    const Emitter* emitter = nullptr;
    const void* lightRecord = nullptr;
    EvalRecord* evalCtx = nullptr;  ///< the caller's record for the light's connected inputs

    float3 position;     ///< the sampled point (for a direction: the point at `distance`)
    float3 lightNormal;  ///< unit normal at the sampled point, facing the emitted direction
    float3 direction;    ///< unit direction from the shading point toward the light
    float uv[2] = {0, 0};
    float pdf = 0;
    float geometryFactor = 0;  ///< cos(theta at the light) / distance²
    float distance = 0;
    uint32_t element = 0;
    uint32_t flags = 0;

    /// A point on a light; false when the light is on a side the point cannot receive, closer
    /// than 1e-24 or facing away.
    bool setFromPoint(const HitGeometry& hit, const float3& lightPoint, const float3& normal,
                      const float uvIn[2], float pdfIn, uint32_t elementIn);
    /// A point on a mesh light given as a unit direction and distance; may re-aim `dir` from the
    /// point below. Leaves `geometryFactor` to the caller.
    bool setFromMeshPoint(const HitGeometry& hit, float3& dir, const float3& normal,
                          const float uvIn[2], float dist, float pdfIn, uint32_t elementIn);
    /// A direction of the image-based environment; false when no side of the point receives it,
    /// when the distance is below 1e-24 or when the light normal does not face the direction.
    bool setFromIbl(const HitGeometry& hit, const float3& dir, const float3& normal,
                    const float uvIn[2], float dist, float pdfIn, uint32_t elementIn);

    /// The shadow ray toward the sample, from the side the connection leaves.
    void shadowRay(RayHit& out, const HitGeometry& hit) const;
    /// The shadow ray toward `position` (a light with a fixed position) from a shading position
    /// moved by epsilon against `normal`; a light within 8 epsilon gives a ray that finds
    /// nothing.
    void rayToPoint(RayHit& out, const float3& shadingPosition, const float3& normal,
                    float epsilon) const;
};

/// The normal a hit's sides are tested with: the geometric one in mode 1, else the shading one.
inline const float3& sideNormal(const HitGeometry& hit) {
    return hit.mode == 1 ? hit.geometricNormal : hit.shadingNormal;
}

/// A new ray from `origin` along `dir` over (smallest normal float, `tfar`), with no hit.
inline void fillLightRay(RayHit& out, const float3& origin, const float3& dir, float tfar) {
    out.ray.org[0] = origin.x;
    out.ray.org[1] = origin.y;
    out.ray.org[2] = origin.z;
    out.ray.tnear = 1.1754944e-38f;
    out.ray.dir[0] = dir.x;
    out.ray.dir[1] = dir.y;
    out.ray.dir[2] = dir.z;
    out.ray.time = 1.0f;
    out.ray.tfar = tfar;
    out.ray.mask = 1;
    out.ray.id = 0;
    out.ray.flags = 0;
    out.hit.geomId = kInvalidId;
}

// Inline: every light sample's shadow ray starts here.
inline void LightSample::shadowRay(RayHit& out, const HitGeometry& hit) const {
    // A point in a medium ends its ray at the light as well: a point light has no surface to
    // stop it, and the medium beyond the light would dim it.
    const float3& origin =
        (flags & kNoSurface) ? hit.position : ((flags & kLightInFront) ? hit.above : hit.below);
    fillLightRay(out, origin, direction, (flags & kAtInfinity) ? 1e24f : distance);
}

// Inline: the mesh and point lights finish every sample with it.
inline bool LightSample::setFromPoint(const HitGeometry& hit, const float3& lightPoint,
                                      const float3& normal, const float uvIn[2], float pdfIn,
                                      uint32_t elementIn) {
    float3 v;
    if (hit.mode == 2) {
        flags |= kNoSurface;
        v = lightPoint - hit.position;
    } else {
        const float3& origin = (flags & kFrontSide) ? hit.above : hit.below;
        v = lightPoint - origin;
        // A light in the tangent plane counts as behind.
        if (dot(v, sideNormal(hit)) > 0.0f) {
            if (!(flags & kFrontSide)) return false;
            flags |= kLightInFront;
        } else {
            if (!(flags & kBackSide)) return false;
            flags &= ~kLightInFront;
        }
    }
    const float d = std::sqrt(dot(v, v));
    if (d < 1e-24f) return false;
    lightNormal = normal;
    position = lightPoint;
    direction = {v.x / d, v.y / d, v.z / d};
    distance = d;
    element = elementIn;
    const float c = -dot(direction, lightNormal);
    if (c < 1e-6f) return false;  // the light faces away
    uv[0] = uvIn[0];
    uv[1] = uvIn[1];
    pdf = pdfIn;
    geometryFactor = c / (d * d);
    return true;
}

}  // namespace hl::korvel
