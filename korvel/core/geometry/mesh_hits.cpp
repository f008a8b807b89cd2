/*
 * Answers questions about a ray hit on a mesh: its normals, its UV sets and its tangent. Where a
 * query checks for a delegate mesh it does so first, and that mesh then gives the whole answer.
 * Otherwise the hit's primitive id and its u and v select and blend the mesh's own data, from
 * triangles when there are some and from polygons when not. Normals are carried to world space
 * with the inverse of the object transform, which keeps them perpendicular to the surface under
 * uneven scaling.
 */
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_hit_inline.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

float3 normalToWorldV(const Mat4f& inverse, const float3& n) {
    return normalToWorld(inverse, &n.x);
}

float3 kernelNormal(const RayHit& hit, bool flip) {
    const float s = flip ? -1.0f : 1.0f;
    return {hit.hit.ng[0] * s, hit.hit.ng[1] * s, hit.hit.ng[2] * s};
}

float3 rayDirection(const RayHit& hit) { return {hit.ray.dir[0], hit.ray.dir[1], hit.ray.dir[2]}; }

}  // namespace

void Mesh::hitUvs(UvSet& out, const float3& normal, float u, float v, uint32_t prim) const {
    if (delegate) return delegate->hitUvs(out, normal, u, v, prim);
    if (triangles.size)
        interpolateTriangleUvs(out, triangles[prim], u, v);
    else
        interpolateQuadUvs(out, polygons[prim], u, v);
}

// Returns whether the ray meets the front, and turns the normal against the ray in either case.
// With flipNormals the returned side changes but the normal does not: for a dot product of 0.5 the
// unflipped normal is negated as a back hit, and the flipped one, at -0.5, is already that same
// vector.
bool Mesh::shadingNormal(float3& normal, UvSet& out, const RayHit& hit, const Instance& instance,
                         bool wantUvs) const {
    if (delegate) return delegate->shadingNormal(normal, out, hit, instance, wantUvs);
    float3 ng =
        normalizeSafe(normalToWorldV(instance.inverseF, kernelNormal(hit, settings.flipNormals)));
    const bool front = dot(ng, rayDirection(hit)) <= 0;
    normal = front ? ng : -ng;
    if (wantUvs) hitUvs(out, normal, hit.hit.u, hit.hit.v, hit.hit.primId);
    return front;
}

// Blends the vertex normals by the face weights unless the mesh is flat or has none. The result is
// turned neither by flipNormals nor towards the ray.
void Mesh::facingNormal(float3& normal, const RayHit& hit, const Instance& instance) const {
    if (delegate) return delegate->facingNormal(normal, hit, instance);
    float3 n;
    if (!settings.flatNormals && normals.size) {
        const FaceWeights f = faceWeights(hit.hit.primId, hit.hit.u, hit.hit.v);
        n = normals[f.i[0]] * f.w[0] + normals[f.i[1]] * f.w[1] + normals[f.i[2]] * f.w[2];
    } else {
        n = kernelNormal(hit, false);
    }
    normal = normalizeSafe(normalToWorldV(instance.inverseF, n));
}

bool Mesh::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& out,
                       const RayHit& hit, const Instance& instance,
                       const Material* material) const {
    return evaluateHitInline(objectPoint, geometry, frame, out, hit, instance, material);
}

void Mesh::tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& m,
                   uint32_t channel) const {
    if (delegate) return delegate->tangent(out, hit, m, channel);
    // This default stays in place when the mesh has no tangents or UV sets, or when the blended
    // tangent vanishes.
    out = {0, 0, 1, 1};
    const uint64_t channels = settings.uvSetCount;
    if (!tangents.size || !channels) return;
    if (channel >= channels) channel = 0;
    const FaceWeights f = faceWeights(hit.hit.primId, hit.hit.u, hit.hit.v);
    double t[3] = {0, 0, 0};
    float w = 1;
    for (int k = 0; k < 3; ++k) {
        // Tangents are stored vertex by vertex, one per UV set: with 2 sets, set 1 of vertex 5 is
        // at 5 * 2 + 1 = 11.
        const float4& v = tangents[f.i[k] * channels + channel];
        t[0] += double(v.x * f.w[k]);
        t[1] += double(v.y * f.w[k]);
        t[2] += double(v.z * f.w[k]);
        // When the three corners agree on a sign of 1 or -1, the product keeps it: -1 * -1 * -1 =
        // -1.
        w *= v.w;
    }
    double world[3];
    for (int i = 0; i < 3; ++i) world[i] = m(i, 0) * t[0] + m(i, 1) * t[1] + m(i, 2) * t[2];
    const double len = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
    if (len < 1e-16) return;
    out = {float(world[0] / len), float(world[1] / len), float(world[2] / len), w};
}

void Mesh::worldNormals(float3& shading, float3& geometric, const RayHitD& hit,
                        const math::MatT<4, double>& w) const {
    auto carry = [&](const float3& n) {
        double r[3];
        // The matrix is read by columns, so this multiplies by the transpose of world-to-object,
        // as a normal needs.
        for (int j = 0; j < 3; ++j) r[j] = w(0, j) * n.x + w(1, j) * n.y + w(2, j) * n.z;
        const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // A zero normal stays zero instead of becoming NaN.
        const double inv = len > 0 ? 1.0 / len : 0.0;
        return float3{float(r[0] * inv), float(r[1] * inv), float(r[2] * inv)};
    };
    const float s = settings.flipNormals ? -1.0f : 1.0f;
    geometric = carry({hit.normal[0] * s, hit.normal[1] * s, hit.normal[2] * s});
    // A negative primitive id cannot index a face, so such a hit shades with its geometric normal.
    if (!settings.flatNormals && normals.size && hit.primId >= 0) {
        float3 n;
        if (triangles.size)
            interpolateTriangleNormal(n, triangles[uint32_t(hit.primId)], hit.u, hit.v);
        else
            interpolateQuadNormal(n, polygons[uint32_t(hit.primId)], hit.u, hit.v);
        shading = carry(n);
    } else {
        shading = geometric;
    }
}

void Mesh::worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                       const math::MatT<4, double>& worldToObject) const {
    if (delegate) return delegate->worldNormal(normal, ray, hit, worldToObject);
    // The face's own normal: side tests, offsets and connection cosines need the surface as it
    // lies, not as its interpolated normals shade it.
    float3 shading;
    worldNormals(shading, normal, hit, worldToObject);
}

}  // namespace hl::korvel
