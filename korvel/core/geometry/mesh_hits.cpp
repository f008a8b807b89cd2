#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel/core/geometry/mesh.h"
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

// Eight plain vector stores: a memset of this size becomes a string store, whose start-up costs
// more than the stores themselves, once per hit. Written out, so no loop turns back into one.
void clearUvs(UvSet& out) {
    static_assert(sizeof(UvSet) == 32 * sizeof(float));
    float* p = &out.uv[0][0];
    const __m128 zero = _mm_setzero_ps();
    _mm_storeu_ps(p + 0, zero);
    _mm_storeu_ps(p + 4, zero);
    _mm_storeu_ps(p + 8, zero);
    _mm_storeu_ps(p + 12, zero);
    _mm_storeu_ps(p + 16, zero);
    _mm_storeu_ps(p + 20, zero);
    _mm_storeu_ps(p + 24, zero);
    _mm_storeu_ps(p + 28, zero);
}

}  // namespace

void Mesh::hitUvs(UvSet& out, const float3& normal, float u, float v, uint32_t prim) const {
    if (delegate) return delegate->hitUvs(out, normal, u, v, prim);
    if (triangles.size)
        interpolateTriangleUvs(out, triangles[prim], u, v);
    else
        interpolateQuadUvs(out, polygons[prim], u, v);
}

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
    if (delegate)
        return delegate->evaluateHit(objectPoint, geometry, frame, out, hit, instance, material);
    const Mat4f& toObject = instance.inverseF;
    const Mat4f& toWorld = instance.transformF;
    float3 ng = normalizeSafe(normalToWorldV(toObject, kernelNormal(hit, settings.flipNormals)));
    const bool front = dot(ng, rayDirection(hit)) <= 0;
    if (!front) ng = -ng;

    const uint32_t prim = hit.hit.primId;
    const FaceWeights f = faceWeights(prim, hit.hit.u, hit.hit.v);
    const float3& pa = points[f.i[0]];
    const float3& pb = points[f.i[1]];
    const float3& pc = points[f.i[2]];
    const float3 local = pa * f.w[0] + pb * f.w[1] + pc * f.w[2];
    objectPoint = local;
    const float3 p = transformPoint(toWorld, local);

    // Shading normal: the interpolated vertex normal, else the face's.
    const bool smooth = !settings.flatNormals && normals.size;
    bool turned = false;  // the vertex normals face away from the viewer's side
    float3 ns;
    if (smooth) {
        const float3 n =
            normals[f.i[0]] * f.w[0] + normals[f.i[1]] * f.w[1] + normals[f.i[2]] * f.w[2];
        ns = normalizeSafe(normalToWorldV(toObject, n));
        if (dot(ns, ng) < 0) {
            ns = -ns;
            turned = true;
        }
    } else if (!triangles.size && polygons[prim].z != polygons[prim].w) {
        float3 q;
        quadGeometricNormal(q, polygons[prim]);
        ns = normalizeSafe(normalToWorldV(toObject, q));
        if (dot(ns, ng) < 0) ns = -ns;
    } else {
        ns = ng;
    }

    const float eps = hitOffsetEpsilon(p, hit.ray.tfar);
    geometry.position = p;
    geometry.shadingNormal = ns;
    geometry.geometricNormal = ng;
    geometry.mode = 0;
    bool offset = false;
    if (smooth && settings.smoothTerminator) {
        // Lift the point off the flat face toward the surface the vertex normals describe,
        // so smooth low-polygon shapes do not show the shadow terminator.
        const float3* pv[3] = {&pa, &pb, &pc};
        float3 vn[3];
        for (int k = 0; k < 3; ++k) vn[k] = turned ? -normals[f.i[k]] : normals[f.i[k]];
        constexpr float kConvex = 1.75e-05f;
        if (dot(pa - pb, vn[0]) >= kConvex && dot(pb - pc, vn[1]) >= kConvex &&
            dot(pc - pa, vn[2]) >= kConvex) {
            float3 up, down;
            for (int k = 0; k < 3; ++k) {
                const float t = dot(local - *pv[k], vn[k]);
                up = up + (*pv[k] - vn[k] * std::min(t, 0.0f)) * f.w[k];
                down = down + (*pv[k] + vn[k] * std::min(-t, 0.0f)) * f.w[k];
            }
            geometry.above = transformPoint(toWorld, up) + ng * eps;
            geometry.below = transformPoint(toWorld, down) - ng * eps;
            geometry.mode = 1;
            offset = true;
        }
    }
    if (!offset) {
        geometry.above = p + ng * eps;
        geometry.below = p - ng * eps;
    }

    if (uvs.size && settings.uvSetCount)
        weightedUvs(out, f);
    else
        clearUvs(out);  // the common case: a mesh without UV sets

    const uint64_t channels = settings.uvSetCount;
    if (!tangents.size || !channels) {
        // Its own call: the constant tangent folds into the frame's arithmetic.
        frame.fromNormalTangent(ns, {0, 0, 1, 1});
        return front;
    }
    float4 t{0, 0, 1, 1};
    uint32_t c = material ? uvChannelFor(instance, material->uvChannel, material->uvNode) : 0;
    if (c >= channels) c = 0;  // a channel the mesh does not have
    const float4& ta = tangents[f.i[0] * channels + c];
    const float4& tb = tangents[f.i[1] * channels + c];
    const float4& tc = tangents[f.i[2] * channels + c];
    const float3 local3{ta.x * f.w[0] + tb.x * f.w[1] + tc.x * f.w[2],
                        ta.y * f.w[0] + tb.y * f.w[1] + tc.y * f.w[2],
                        ta.z * f.w[0] + tb.z * f.w[1] + tc.z * f.w[2]};
    const float3 world = transformVector(toWorld, local3);
    const float len = length(world);
    if (len >= 1e-16f) {
        const float3 u = world * (1.0f / len);
        t = {u.x, u.y, u.z, ta.w * tb.w * tc.w};
    }
    frame.fromNormalTangent(ns, t);
    return front;
}

void Mesh::tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& m,
                   uint32_t channel) const {
    if (delegate) return delegate->tangent(out, hit, m, channel);
    out = {0, 0, 1, 1};
    const uint64_t channels = settings.uvSetCount;
    if (!tangents.size || !channels) return;
    if (channel >= channels) channel = 0;
    const FaceWeights f = faceWeights(hit.hit.primId, hit.hit.u, hit.hit.v);
    double t[3] = {0, 0, 0};
    float w = 1;
    for (int k = 0; k < 3; ++k) {
        const float4& v = tangents[f.i[k] * channels + channel];
        t[0] += double(v.x * f.w[k]);
        t[1] += double(v.y * f.w[k]);
        t[2] += double(v.z * f.w[k]);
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
        for (int j = 0; j < 3; ++j) r[j] = w(0, j) * n.x + w(1, j) * n.y + w(2, j) * n.z;
        const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        const double inv = len > 0 ? 1.0 / len : 0.0;
        return float3{float(r[0] * inv), float(r[1] * inv), float(r[2] * inv)};
    };
    const float s = settings.flipNormals ? -1.0f : 1.0f;
    geometric = carry({hit.normal[0] * s, hit.normal[1] * s, hit.normal[2] * s});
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
    float3 geometric;
    worldNormals(normal, geometric, hit, worldToObject);
}

}  // namespace hl::korvel
