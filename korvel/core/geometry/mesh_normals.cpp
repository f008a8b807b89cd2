#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

using ull = unsigned long long;

bool isTriangle(const math::Vec4u& q) { return q.z == q.w; }

bool isZero(const float3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

bool sameVector(const float3& a, const float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Copies `count` records per point, zero-filling what a short source lacks.
template <class T>
void copyPerPoint(Vector<T>& to, const Vector<T>& from, uint64_t count) {
    const uint64_t kept = std::min(from.size, count);
    if (kept) std::memcpy(static_cast<void*>(to.data), from.data, kept * sizeof(T));
    for (uint64_t i = kept; i < count; ++i) to[i] = T{};
}

// Floats in their numeric order as integers (both zeros apart, -0 first), and back.
int32_t orderKey(float x) {
    int32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return bits < 0 ? -(bits & 0x7FFFFFFF) - 1 : bits;
}

float fromOrderKey(int32_t key) {
    const int32_t bits = key < 0 ? (-(key + 1)) | int32_t(0x80000000u) : key;
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}

// The smallest cosine d in [-1, 1] with !(acos(d) > angle), or the float above 1 when there is
// none. acos falls monotonically, so for d in [-1, 1] "acos(d) > angle" is "d < this", which
// spares an acos per compared pair of faces and gives the same answer for every d.
float smoothingCosine(float angle) {
    int32_t lo = orderKey(-1.0f);
    int32_t hi = orderKey(1.0f) + 1;  // where the predicate is false by definition
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (std::acos(fromOrderKey(mid)) > angle) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return fromOrderKey(lo);
}

// Runs `body` for every face; each face writes only its own record, so large meshes spread
// over the cores.
template <class Body>
void forEachFace(uint64_t faces, const Body& body) {
    constexpr uint64_t kGrain = 4096;
    if (faces < 2 * kGrain) {
        for (uint64_t f = 0; f < faces; ++f) body(f);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, faces, kGrain),
                      [&](const tbb::blocked_range<uint64_t>& r) {
                          for (uint64_t f = r.begin(); f < r.end(); ++f) body(f);
                      });
}

}  // namespace

bool Mesh::computePerFaceNormals(Vector<float3>& vFaceNormals) const {
    const uint64_t faces = polygons.size;
    if (!vFaceNormals.create(faces)) {
        logDevError("vFaceNormals.create(%llu) failed", ull(faces));
        return false;
    }
    forEachFace(faces, [&](uint64_t f) {
        const math::Vec4u& q = polygons[f];
        const float3 p0 = points[q.x], e1 = points[q.y] - p0, e2 = points[q.z] - p0;
        float3 n = cross(e1, e2);
        if (!isTriangle(q)) n = n + cross(e2, points[q.w] - p0);
        // A degenerate face gets a zero normal: it then adds nothing to the smoothing sums.
        const float len2 = dot(n, n);
        vFaceNormals[f] = len2 >= 1.1754944e-38f ? n * (1.0f / std::sqrt(len2)) : float3{};
    });
    return true;
}

float Mesh::cornerAngle(uint32_t face, uint32_t corner) const {
    const math::Vec4u& q = polygons[face];
    const uint32_t last = isTriangle(q) ? 2 : 3;
    uint32_t a, b;
    switch (corner) {
        case 0:
            a = 1, b = last;
            break;
        case 1:
            a = 2, b = 0;
            break;
        case 2:
            a = last == 2 ? 0 : 3, b = 1;
            break;
        default:
            a = 0, b = 2;
            break;
    }
    const float3& p = points[q[int(corner)]];
    const float3 ea = normalizeSafe(points[q[int(a)]] - p);
    const float3 eb = normalizeSafe(points[q[int(b)]] - p);
    // Rounding can push the cosine of nearly parallel edges past 1.
    return std::acos(std::clamp(dot(ea, eb), -1.0f, 1.0f));
}

bool Mesh::computePerFaceAngles(Vector<float4>& vFaceAngles) const {
    const uint64_t faces = polygons.size;
    if (!vFaceAngles.create(faces)) {
        logDevError("vFaceAngles.create(%llu) failed", ull(faces));
        logDevError("computePerFaceAngles(%llu) failed.", ull(faces));
        return false;
    }
    forEachFace(faces, [&](uint64_t f) {
        const uint32_t face = uint32_t(f);
        vFaceAngles[f] = {cornerAngle(face, 0), cornerAngle(face, 1), cornerAngle(face, 2),
                          isTriangle(polygons[f]) ? 0.0f : cornerAngle(face, 3)};
    });
    return true;
}

void Mesh::addCornerToNormalSets(Vector<uint2>& sets, uint64_t& nextFree,
                                 Vector<uint32_t>& nextCorner, const Vector<uint32_t>& vIndices,
                                 const Vector<float3>& vFaceNormals, uint32_t face, uint32_t corner,
                                 float minCosine) const {
    const uint32_t u = vIndices[polygons[face][int(corner)]];
    const float3& n = vFaceNormals[face];
    const uint32_t added = face * 4 + corner;
    for (uint32_t s = sets[u].x; s != kNone; s = sets[s].y) {
        for (uint32_t c = sets[s].x; c != kNone; c = nextCorner[c]) {
            // Outside [-1, 1] acos gives NaN, which counts as within the angle, as does NaN.
            const float d = dot(n, vFaceNormals[c / 4]);
            if (!(d >= -1.0f && d < minCosine)) {
                nextCorner[added] = nextCorner[c];
                nextCorner[c] = added;
                return;
            }
        }
    }
    const uint32_t s = uint32_t(nextFree++);
    sets[s] = {added, kNone};
    if (sets[u].x == kNone) {
        sets[u] = {s, s};
    } else {
        sets[sets[u].y].y = s;
        sets[u].y = s;
    }
}

bool Mesh::updateSmoothNormals(float angle) {
    logDev("---> Mesh::updateSmoothNormals");
    const uint64_t P = points.size;
    const uint64_t F = polygons.size;
    if (!normals.create(P)) {
        logDevError("_vNormals.create(%llu) failed.", ull(P));
        return false;
    }
    for (float3& n : normals) n = {};

    Vector<uint32_t> vIndices;
    uint64_t U = 0;
    if (!Geometry::numberRepeatedPoints(vIndices, U, points)) return false;

    Vector<uint2> sets;
    if (!sets.create(U + 4 * F)) {
        logDevError("vNormalSetsPerUniqueVertex.create(%llu, %llu) failed.", ull(U), ull(4 * F));
        return false;
    }
    for (uint64_t i = 0; i < U; ++i) sets[i] = {kNone, kNone};
    uint64_t nextFree = U;
    Vector<uint32_t> nextCorner;
    if (!nextCorner.create(4 * F)) {
        logDevError("vNextCompatibleNormalVertices.create(%llu) failed.", ull(4 * F));
        return false;
    }
    for (uint32_t& c : nextCorner) c = kNone;

    Vector<float3> faceNormals;
    if (!computePerFaceNormals(faceNormals)) {
        logDevError("computePerFaceNormals failed.");
        return false;
    }
    Vector<float4> faceAngles;
    if (!computePerFaceAngles(faceAngles)) return false;

    const float minCosine = smoothingCosine(angle);
    for (uint32_t f = 0; f < F; ++f) {
        const uint32_t corners = isTriangle(polygons[f]) ? 3 : 4;
        for (uint32_t k = 0; k < corners; ++k)
            addCornerToNormalSets(sets, nextFree, nextCorner, vIndices, faceNormals, f, k,
                                  minCosine);
    }

    // Every set gets its angle-weighted normal. A corner whose point already holds another
    // normal is moved to a new point; the faces are re-pointed only once every new array
    // exists, so a failed allocation leaves the mesh consistent.
    Vector<uint32_t> splitSource;
    Vector<float3> splitNormal;
    Vector<uint2> splitCorner;  // (corner, new point)
    uint64_t splitCorners = 0;
    uint64_t newPoints = 0;
    for (uint64_t u = 0; u < U; ++u) {
        for (uint32_t s = sets[u].x; s != kNone; s = sets[s].y) {
            float3 sum;
            for (uint32_t c = sets[s].x; c != kNone; c = nextCorner[c]) {
                const float4& a = faceAngles[c / 4];
                const float w = (&a.x)[c % 4];
                sum = sum + faceNormals[c / 4] * w;
            }
            const float3 n = normalizeSafe(sum);
            const uint64_t setStart = splitCorners;
            for (uint32_t c = sets[s].x; c != kNone; c = nextCorner[c]) {
                const uint32_t w = polygons[c / 4][int(c % 4)];
                if (isZero(normals[w]) || sameVector(normals[w], n)) {
                    normals[w] = n;
                    continue;
                }
                if (!splitCorner.data) {
                    if (!splitSource.create(4 * F) || !splitNormal.create(4 * F) ||
                        !splitCorner.create(4 * F)) {
                        splitSource.release();
                        splitNormal.release();
                        splitCorner.release();
                        continue;  // this corner keeps its point; try again at the next split
                    }
                }
                // Corners of one set on one point share the new point.
                uint32_t target = kNone;
                for (uint64_t k = setStart; k < splitCorners; ++k) {
                    if (splitSource[splitCorner[k].y - P] == w) {
                        target = splitCorner[k].y;
                        break;
                    }
                }
                if (target == kNone) {
                    if (P + newPoints >= kNone) continue;  // no index left for a new point
                    target = uint32_t(P + newPoints);
                    splitSource[newPoints] = w;
                    splitNormal[newPoints] = n;
                    ++newPoints;
                }
                splitCorner[splitCorners++] = {c, target};
            }
        }
    }
    if (newPoints == 0) return true;

    const uint64_t total = P + newPoints;
    const uint64_t channels = settings.uvSetCount;
    const bool hasUvs = channels != 0 && uvs.size != 0;
    const bool hasTangents = channels != 0 && tangents.size != 0;
    Vector<float3> vVertices, vNormals;
    Vector<float2> vUVs;
    Vector<float4> vTangents;
    Vector<math::Vec4u> vQuads;
    if (!vVertices.create(total)) {
        logDevError("vVertices.create(%llu) failed.", ull(total));
        return false;
    }
    if (!vNormals.create(total)) {
        logDevError("vNormals.create(%llu) failed.", ull(total));
        return false;
    }
    if (hasUvs && !vUVs.create(channels * total)) {
        logDevError("vUVs.create(%llu) failed.", ull(channels * total));
        return false;
    }
    if (hasTangents && !vTangents.create(channels * total)) {
        logDevError("_vTangents.create(%llu) failed.", ull(channels * total));
        return false;
    }
    // Face indices change: borrowed faces are copied first.
    if (polygons.borrowed) {
        if (!vQuads.create(F)) {
            logDevError("vQuads.create(%llu) failed.", ull(F));
            return false;
        }
        std::memcpy(static_cast<void*>(vQuads.data), polygons.data, F * sizeof(math::Vec4u));
        polygons = std::move(vQuads);
    }

    copyPerPoint(vVertices, points, P);
    copyPerPoint(vNormals, normals, P);
    if (hasUvs) copyPerPoint(vUVs, uvs, channels * P);
    if (hasTangents) copyPerPoint(vTangents, tangents, channels * P);
    for (uint64_t k = 0; k < newPoints; ++k) {
        const uint64_t to = P + k, from = splitSource[k];
        vVertices[to] = points[from];
        vNormals[to] = splitNormal[k];
        for (uint64_t c = 0; c < channels; ++c) {
            if (hasUvs) vUVs[to * channels + c] = vUVs[from * channels + c];
            if (hasTangents) vTangents[to * channels + c] = vTangents[from * channels + c];
        }
    }
    for (uint64_t k = 0; k < splitCorners; ++k) {
        const uint32_t c = splitCorner[k].x;
        math::Vec4u& q = polygons[c / 4];
        const bool triangle = isTriangle(q);
        q[int(c % 4)] = splitCorner[k].y;
        if (triangle && c % 4 == 2) q.w = splitCorner[k].y;
    }
    points = std::move(vVertices);
    normals = std::move(vNormals);
    if (hasUvs) uvs = std::move(vUVs);
    if (hasTangents) tangents = std::move(vTangents);
    return true;
}

}  // namespace hl::korvel
