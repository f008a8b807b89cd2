/*
 * Turns ray hits on curves into normals, frames and texture coordinates, and hands the curve
 * buffers to the kernel. The shading methods first carry the kernel's object-space normal to world
 * space and then split on `flat`: ribbons get a normal bent towards the viewer, while tubes keep
 * the kernel's and flip it to oppose the ray. The double-precision worldNormal makes the same
 * split but never flips. Since build shares the buffers, they have to outlive the kernel scene.
 */
#include "korvel/core/geometry/curve_set.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

double3 operator*(const double3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double3 cross(const double3& a, const double3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The negated comparison also sends a NaN length to the fallback, along with vectors shorter than
// 1e-8.
double3 normalizeOr(const double3& v, const double3& fallback) {
    const double l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(l2 >= 1e-16)) return fallback;
    return v * (1 / std::sqrt(l2));
}

// A ribbon's normal: the view direction with its part along the kernel normal `nt` removed, or
// the view direction itself when the two are parallel. `side` receives the unit nt x view.
template <class V>
bool ribbonNormal(V& normal, V& side, const V& nt, const V& view) {
    // With nt = (0, 0, 1) and view = (0.6, 0, 0.8) the cross product is (0, 0.6, 0), so side
    // becomes (0, 1, 0) and the normal (1, 0, 0).
    const V c = cross(nt, view);
    const auto len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    // On this path `side` stays unwritten, so a caller may read it only after a true result.
    if (len < 1e-6) {
        normal = view;
        return false;
    }
    side = c * (1 / len);
    normal = normalizeOr(cross(side, nt), view);
    return true;
}

float3 unitViewOf(const RayHit& hit) {
    return normalizeOr(float3{-hit.ray.dir[0], -hit.ray.dir[1], -hit.ray.dir[2]}, {0, 0, 1});
}

}  // namespace

// A Bezier curve stays within the hull of its control points, so growing each point by its own
// radius encloses the swept curve too. Without vertices the limits stay inverted, min above max.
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

void CurveSet::worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                           const math::MatT<4, double>& m) const {
    double3 nt{0, 0, 0};
    // Multiplying by the transposed world-to-object matrix keeps the normal perpendicular to the
    // surface under non-uniform scale.
    for (int j = 0; j < 3; ++j) {
        (&nt.x)[j] = m(0, j) * double(hit.normal[0]) + m(1, j) * double(hit.normal[1]) +
                     m(2, j) * double(hit.normal[2]);
    }
    nt = normalizeOr(nt, double3{0, 0, 1});
    double3 n = nt;
    if (flat) {
        const double3 view = normalizeOr(double3{-ray.dir[0], -ray.dir[1], -ray.dir[2]}, nt);
        double3 side;
        ribbonNormal(n, side, nt, view);
    }
    normal = {float(n.x), float(n.y), float(n.z)};
}

bool CurveSet::shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit,
                             const Instance& instance, bool wantUvs) const {
    const float3 nt = normalizeOr(normalToWorld(instance.inverseF, hit.hit.ng), {0, 0, 1});
    bool front = true;
    if (flat) {
        float3 side;
        ribbonNormal(normal, side, nt, unitViewOf(hit));
    } else {
        front = nt.x * hit.ray.dir[0] + nt.y * hit.ray.dir[1] + nt.z * hit.ray.dir[2] <= 0;
        normal = front ? nt : -nt;
    }
    if (wantUvs) hitUvs(uvs, normal, hit.hit.u, hit.hit.v, hit.hit.primId);
    return front;
}

bool CurveSet::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                           const RayHit& hit, const Instance& instance, const Material*) const {
    const float3 p = kernelHitPoint(hit);
    objectPoint = transformPoint(instance.inverseF, p);
    const float3 nt = normalizeOr(normalToWorld(instance.inverseF, hit.hit.ng), {0, 0, 1});
    float3 n;
    bool front = true;
    if (flat) {
        const float3 view = unitViewOf(hit);
        float3 side;
        // The ribbon's axes are already perpendicular and serve as the frame directly. When view
        // and kernel normal are parallel there is no side, and the frame comes from the normal
        // alone.
        if (ribbonNormal(n, side, nt, view)) {
            frame.normal = n;
            frame.tangent = nt;
            frame.bitangent = side;
        } else {
            frame.setFromNormal(n);
        }
    } else {
        front = nt.x * hit.ray.dir[0] + nt.y * hit.ray.dir[1] + nt.z * hit.ray.dir[2] <= 0;
        n = front ? nt : -nt;
        frame.fromNormalTangent(n, {1, 0, 0, 1});
    }
    setHitGeometry(geometry, p, n, hit.ray.tfar);
    hitUvs(uvs, n, hit.hit.u, hit.hit.v, hit.hit.primId);
    return front;
}

void CurveSet::build(KernelDevice* device) {
    releaseGeometry();
    kernelScene = kernelNewScene(device, SceneBuild::HighRobust);
    if (!kernelScene) return;
    // The kernel shares the buffers; the core arrays' spare bytes give it the padding it reads.
    if (curveStarts.size && controlVertices.size) {
        geometryId = kernelAttachCurves(device, kernelScene, flat != 0, &controlVertices.data->x,
                                        controlVertices.size, curveStarts.data, curveStarts.size);
    }
    // Committed even when no curve was attached, so an empty set still ends up with a scene to
    // trace.
    kernelCommitScene(kernelScene);
}

void CurveSet::hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t prim) const {
    if (curveUvs.size) {
        // Curves past the end of a short list take its first entry, which keeps the index in
        // range.
        const float2& c = curveUvs[prim < curveUvs.size ? prim : 0];
        fillUvs(uvs, c.x, c.y);
    } else if (flat) {
        fillUvs(uvs, 0.5f * v - 0.5f, 1.0f - u);
    } else {
        fillUvs(uvs, u, v);
    }
}

void CurveSet::tangent(float4& out, const RayHit&, const math::MatT<4, double>&, uint32_t) const {
    out = {1, 0, 0, 1};
}

}  // namespace hl::korvel
