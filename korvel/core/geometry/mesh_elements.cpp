/*
 * Interpolates, measures and samples single mesh faces from the untransformed arrays.
 * Interpolation takes its corner weights from quadWeights or triangleWeights, so UVs and normals
 * agree at a given (u, v). The quad sampling methods read the polygon list, while the area method
 * uses the triangles when there are any. Missing normals or UVs give fixed defaults.
 */
#include <cmath>
#include <cstring>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/obb.h"

namespace hl::korvel {

namespace {

// A face without area has a zero cross product; +Z replaces it and avoids a division by zero.
float3 unitOr001(const float3& n) {
    const float len = length(n);
    return len < 1e-24f ? float3{0, 0, 1} : n * (1.0f / len);
}

void interpolateUvs(UvSet& out, const FaceWeights& w, const Vector<float2>& uvs, uint64_t channels,
                    bool flipU, bool flipV) {
    if (!uvs.size || channels == 0) {
        out = UvSet{};  // the common case: a mesh without UV sets
        return;
    }
    uint64_t c = 0;
    for (; c < channels && c < 16; ++c) {
        float s = 0, t = 0;
        for (int k = 0; k < 3; ++k) {
            // Points are the outer index: with 2 channels, channel 1 of point 3 is element 7.
            const float2& p = uvs[uint64_t(w.i[k]) * channels + c];
            // V is inverted by default and flipV keeps the stored value, the reverse of flipU. The
            // weights sum to 1, so flipping each corner equals flipping the result.
            s += w.w[k] * (flipU ? 1.0f - p.x : p.x);
            t += w.w[k] * (flipV ? p.y : 1.0f - p.y);
        }
        out.uv[c][0] = s;
        out.uv[c][1] = t;
    }
    // The sets the mesh does not have read as zero.
    if (c < 16) std::memset(out.uv[c], 0, (16 - c) * sizeof(out.uv[0]));
}

void interpolateNormal(float3& n, const FaceWeights& w, const Vector<float3>& normals) {
    if (!normals.size) {
        n = {0, 0, 1};
        return;
    }
    // Not normalised: blending unit normals that differ gives a vector shorter than 1.
    n = normals[w.i[0]] * w.w[0] + normals[w.i[1]] * w.w[1] + normals[w.i[2]] * w.w[2];
}

}  // namespace

void Mesh::interpolateQuadUvs(UvSet& out, const math::Vec4u& quad, float u, float v) const {
    interpolateUvs(out, quadWeights(quad, u, v), uvs, settings.uvSetCount, settings.flipU,
                   settings.flipV);
}

void Mesh::interpolateTriangleUvs(UvSet& out, const math::Vec3u& tri, float u, float v) const {
    interpolateUvs(out, triangleWeights(tri, u, v), uvs, settings.uvSetCount, settings.flipU,
                   settings.flipV);
}

void Mesh::weightedUvs(UvSet& out, const FaceWeights& f) const {
    interpolateUvs(out, f, uvs, settings.uvSetCount, settings.flipU, settings.flipV);
}

void Mesh::interpolateQuadNormal(float3& n, const math::Vec4u& quad, float u, float v) const {
    interpolateNormal(n, quadWeights(quad, u, v), normals);
}

void Mesh::interpolateTriangleNormal(float3& n, const math::Vec3u& tri, float u, float v) const {
    interpolateNormal(n, triangleWeights(tri, u, v), normals);
}

// Sums the cross products of the two triangles beside the x-z diagonal, without normalising. When
// w equals z the second product is zero, so triangles work too. quadWeights splits along the other
// diagonal, so on a bent quad the halves it interpolates can face elsewhere.
void Mesh::quadGeometricNormal(float3& n, const math::Vec4u& q) const {
    const float3 p0 = points[q.x], e2 = points[q.z] - p0;
    n = cross(points[q.y] - p0, e2) + cross(e2, points[q.w] - p0);
}

float Mesh::computeElementAreas(Vector<float>& areas) const {
    const uint32_t faces = faceCount();
    if (faces == 0 || !areas.create(faces)) return 0;
    float total = 0;
    for (uint32_t f = 0; f < faces; ++f) {
        float area;
        if (triangles.size) {
            const math::Vec3u& t = triangles[f];
            area = 0.5f * length(cross(points[t.y] - points[t.x], points[t.z] - points[t.x]));
        } else {
            const math::Vec4u& q = polygons[f];
            const float3 p0 = points[q.x], e2 = points[q.z] - p0;
            // Each cross product is twice a triangle's area: a unit square gives 1 + 1, halved to
            // 1.
            area = length(cross(points[q.y] - p0, e2));
            if (q.z != q.w) area += length(cross(e2, points[q.w] - p0));
            area *= 0.5f;
        }
        areas[f] = area;
        total += area;
    }
    return total;
}

float3 Mesh::sampleQuadElementPosition(float params[2], float3& point, float u1, float u2,
                                       uint32_t element) const {
    const math::Vec4u& q = polygons[element];
    if (q.z == q.w) {
        // The square root spreads samples evenly over the triangle. For u1 = 0.25 and u2 = 0.5, r
        // is 0.5 and the corners weigh 0.5, 0.25 and 0.25.
        const float r = std::sqrt(u1);
        const float b1 = r * (1.0f - u2), b2 = r * u2;
        point = points[q.x] * (1.0f - b1 - b2) + points[q.y] * b1 + points[q.z] * b2;
        params[0] = b1;
        params[1] = b2;
        return point;
    }
    // Each half of the quad receives half of the samples, whatever its area.
    const FaceWeights w = quadWeights(q, u1, u2);
    point = points[w.i[0]] * w.w[0] + points[w.i[1]] * w.w[1] + points[w.i[2]] * w.w[2];
    params[0] = u1;
    params[1] = u2;
    return point;
}

float3 Mesh::sampleQuadElement(float params[2], float3& point, float3& normal, float u1, float u2,
                               uint32_t element) const {
    sampleQuadElementPosition(params, point, u1, u2, element);
    const math::Vec4u& q = polygons[element];
    const float3 &p0 = points[q.x], &p1 = points[q.y], &p2 = points[q.z], &p3 = points[q.w];
    // The half is chosen by the same test as in quadWeights; if the two differed, the normal could
    // belong to the half the point is not on.
    if (q.z == q.w)
        normal = unitOr001(cross(p1 - p0, p2 - p0));
    else if (1.0f - u1 - u2 >= 0)
        normal = unitOr001(cross(p1 - p0, p3 - p0));
    else
        normal = unitOr001(cross(p3 - p2, p1 - p2));
    return point;
}

void Mesh::fitOrientedBox(const hl::BufRef& buffer, math::Mat4& frame, math::Vec3& size) const {
    const math::Obb box = korvel_sdk::computeObb(buffer, 128);
    frame = box.frame;
    size = box.extent;
}

}  // namespace hl::korvel
