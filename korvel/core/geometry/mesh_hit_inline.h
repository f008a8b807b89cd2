#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/util/vector_ops.h"

// A mesh hit's evaluation, inline so that the hit stage evaluates every mesh hit without a call;
// the virtual `Mesh::evaluateHit` runs the same code.
namespace hl::korvel {

namespace mesh_hit_simd {

// Eight plain vector stores: a memset of this size becomes a string store, whose start-up costs
// more than the stores themselves, once per hit. Written out, so no loop turns back into one.
inline void clearUvs(UvSet& out) {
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

// The hit's vectors live in SSE lanes (x, y, z, -): every lane sees the operations of the
// scalar formulas in their order, so the results are the same to the bit, without the moves
// between lanes and the stack that the scalar form compiles to.
using V = __m128;

inline V load3(const float* p) {
    // movlps: the points are only 4-byte aligned, which a load typed as double would not allow.
    const V xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
}
inline V load3(const float3& p) { return load3(&p.x); }
inline void store3(float3& out, V v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
    _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}
inline float3 toFloat3(V v) {
    float3 r;
    store3(r, v);
    return r;
}
template <int k>
inline V lane(V v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}
// The correctly rounded root without the library call's error branch: a sum of squares is never
// negative.
inline float sqrtOf(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }
inline V negate(V v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
// (a.x b.x + a.y b.y) + a.z b.z, the order of `dot`.
inline float dot3(V a, V b) {
    const V m = _mm_mul_ps(a, b);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(m, lane<1>(m)), _mm_movehl_ps(m, m)));
}
inline V normalizeSafeV(V v) {
    const float len2 = dot3(v, v);
    if (len2 >= 1.1754944e-38f) return _mm_mul_ps(v, _mm_set1_ps(1.0f / sqrtOf(len2)));
    return load3(dominantAxis(toFloat3(v)));
}
// As `normalToWorld`.
inline V normalToWorldV(const Mat4f& inverse, V n) {
    const V r0 = _mm_mul_ps(_mm_loadu_ps(&inverse.m[0]), lane<0>(n));
    const V r1 = _mm_mul_ps(_mm_loadu_ps(&inverse.m[4]), lane<1>(n));
    const V r2 = _mm_mul_ps(_mm_loadu_ps(&inverse.m[8]), lane<2>(n));
    return _mm_add_ps(_mm_add_ps(r0, r1), r2);
}
// As `transformPoint`, from the matrix's columns.
inline V transformPointV(const Mat4f& columns, V p) {
    const V s = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&columns.m[0]), lane<0>(p)),
                           _mm_mul_ps(_mm_loadu_ps(&columns.m[4]), lane<1>(p)));
    return _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(&columns.m[8]), lane<2>(p))),
                      _mm_loadu_ps(&columns.m[12]));
}
// As `hitOffsetEpsilon`: the four magnitudes are never NaN, so their largest is the same in any
// order.
inline float offsetEpsilon(V p, float distance) {
    const V a = _mm_andnot_ps(_mm_set1_ps(-0.0f), p);
    const V m = _mm_max_ss(_mm_max_ss(a, lane<1>(a)), _mm_movehl_ps(a, a));
    return std::max(3.814688e-6f * std::max(_mm_cvtss_f32(m), distance), 1e-12f);
}
// a w0 + b w1 + c w2.
inline V weighted(V a, V b, V c, const FaceWeights& f) {
    const V s = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(f.w[0])), _mm_mul_ps(b, _mm_set1_ps(f.w[1])));
    return _mm_add_ps(s, _mm_mul_ps(c, _mm_set1_ps(f.w[2])));
}
// a.yzx b.zxy - a.zxy b.yzx, the order of `frameCross`.
inline V crossV(V a, V b) {
    const V ayzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const V azxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const V byzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const V bzxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    return _mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx));
}

// The record in five overlapping 16-byte stores, in field order, each covering the next field's
// first lane before that field's own store.
inline void storeHitGeometry(HitGeometry& g, V p, V above, V below, V ns, V ng, uint32_t mode) {
    static_assert(offsetof(HitGeometry, above) == 12 && offsetof(HitGeometry, below) == 24 &&
                  offsetof(HitGeometry, shadingNormal) == 36 &&
                  offsetof(HitGeometry, geometricNormal) == 48 &&
                  offsetof(HitGeometry, mode) == 60);
    float* base = &g.position.x;
    _mm_storeu_ps(base, p);
    _mm_storeu_ps(base + 3, above);
    _mm_storeu_ps(base + 6, below);
    _mm_storeu_ps(base + 9, ns);
    _mm_storeu_ps(base + 12, ng);
    g.mode = mode;
}

// `Frame::fromNormalTangent` with the tangent (0, 0, 1) and handedness 1 (the product with 1
// changes no bit, so it is left out).
inline void frameAboutZ(Frame& frame, V n) {
    const V b = crossV(_mm_setr_ps(0, 0, 1, 0), n);
    const float len = sqrtOf(dot3(b, b));
    if (!(len >= 1e-6f)) {
        frame.setFromNormal(toFloat3(n));
        return;
    }
    const V bitangent = _mm_mul_ps(b, _mm_set1_ps(1.0f / len));
    store3(frame.normal, n);
    store3(frame.tangent, crossV(n, bitangent));
    store3(frame.bitangent, bitangent);
}

}  // namespace mesh_hit_simd

// Always inline: a function that only loads and prefetches counts as pure, and a call to it whose
// result goes unused is dropped.
[[gnu::always_inline]] inline const uint32_t* Mesh::prefetchFace(uint32_t prim) const {
    // A small mesh's arrays stay in the cache between its hits: asking is wasted work there.
    constexpr uint32_t kCachedFaces = 4096;
    const uint32_t count = faceCount();
    if (count < kCachedFaces || prim >= count) return nullptr;
    const uint32_t* face = triangles.size ? &triangles[prim][0] : &polygons[prim][0];
    _mm_prefetch(reinterpret_cast<const char*>(face), _MM_HINT_T0);
    return face;
}

// All corners of a quad: choosing the three a hit weights would cost more than the fourth's fetch,
// which mostly shares a cache line with another corner.
[[gnu::always_inline]] inline void Mesh::prefetchCorners(const uint32_t* face) const {
    const int corners = triangles.size ? 3 : 4;
    const bool smooth = !settings.flatNormals && normals.size;
    for (int k = 0; k < corners; ++k) {
        _mm_prefetch(reinterpret_cast<const char*>(&points[face[k]]), _MM_HINT_T0);
        if (smooth) _mm_prefetch(reinterpret_cast<const char*>(&normals[face[k]]), _MM_HINT_T0);
    }
}

[[gnu::always_inline]] inline bool Mesh::evaluateHitInline(float3& objectPoint,
                                                           HitGeometry& geometry, Frame& frame,
                                                           UvSet& out, const RayHit& hit,
                                                           const Instance& instance,
                                                           const Material* material) const {
    using namespace mesh_hit_simd;
    if (delegate)
        return delegate->evaluateHit(objectPoint, geometry, frame, out, hit, instance, material);
    const Mat4f& toObject = instance.inverseF;
    const Mat4f& toWorld = instance.transformF;

    // The face's indices first: their load is the longest wait of the hit.
    const uint32_t prim = hit.hit.primId;
    const FaceWeights f = faceWeights(prim, hit.hit.u, hit.hit.v);

    V ng = load3(hit.hit.ng);
    if (settings.flipNormals) ng = negate(ng);
    ng = normalizeSafeV(normalToWorldV(toObject, ng));
    const bool front = dot3(ng, load3(hit.ray.dir)) <= 0;
    if (!front) ng = negate(ng);

    const float3& pa = points[f.i[0]];
    const float3& pb = points[f.i[1]];
    const float3& pc = points[f.i[2]];
    const V local = weighted(load3(pa), load3(pb), load3(pc), f);
    store3(objectPoint, local);
    const V p = transformPointV(instance.transformColumnsF, local);

    // Shading normal: the interpolated vertex normal, else the face's.
    const bool smooth = !settings.flatNormals && normals.size;
    bool turned = false;  // the vertex normals face away from the viewer's side
    V ns = ng;
    if (smooth) {
        const V n =
            weighted(load3(normals[f.i[0]]), load3(normals[f.i[1]]), load3(normals[f.i[2]]), f);
        ns = normalizeSafeV(normalToWorldV(toObject, n));
        if (dot3(ns, ng) < 0) {
            ns = negate(ns);
            turned = true;
        }
    } else if (!triangles.size && polygons[prim].z != polygons[prim].w) {
        float3 q;
        quadGeometricNormal(q, polygons[prim]);
        ns = normalizeSafeV(normalToWorldV(toObject, load3(q)));
        if (dot3(ns, ng) < 0) ns = negate(ns);
    }

    const V eps = _mm_set1_ps(offsetEpsilon(p, hit.ray.tfar));
    V above = _mm_add_ps(p, _mm_mul_ps(ng, eps));
    V below = _mm_sub_ps(p, _mm_mul_ps(ng, eps));
    uint32_t mode = 0;
    if (smooth && settings.smoothTerminator) {
        // Lift the point off the flat face toward the surface the vertex normals describe,
        // so smooth low-polygon shapes do not show the shadow terminator.
        const float3* pv[3] = {&pa, &pb, &pc};
        float3 vn[3];
        for (int k = 0; k < 3; ++k) vn[k] = turned ? -normals[f.i[k]] : normals[f.i[k]];
        constexpr float kConvex = 1.75e-05f;
        if (dot(pa - pb, vn[0]) >= kConvex && dot(pb - pc, vn[1]) >= kConvex &&
            dot(pc - pa, vn[2]) >= kConvex) {
            const float3 l = toFloat3(local);
            float3 up, down;
            for (int k = 0; k < 3; ++k) {
                const float t = dot(l - *pv[k], vn[k]);
                up = up + (*pv[k] - vn[k] * std::min(t, 0.0f)) * f.w[k];
                down = down + (*pv[k] + vn[k] * std::min(-t, 0.0f)) * f.w[k];
            }
            above = _mm_add_ps(load3(transformPoint(toWorld, up)), _mm_mul_ps(ng, eps));
            below = _mm_sub_ps(load3(transformPoint(toWorld, down)), _mm_mul_ps(ng, eps));
            mode = 1;
        }
    }
    storeHitGeometry(geometry, p, above, below, ns, ng, mode);

    if (uvs.size && settings.uvSetCount)
        weightedUvs(out, f);
    else
        clearUvs(out);  // the common case: a mesh without UV sets

    const uint64_t channels = settings.uvSetCount;
    if (!tangents.size || !channels) {
        frameAboutZ(frame, ns);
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
    frame.fromNormalTangent(toFloat3(ns), t);
    return front;
}

}  // namespace hl::korvel
