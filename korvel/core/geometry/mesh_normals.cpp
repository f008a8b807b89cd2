#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

using ull = unsigned long long;

bool isTriangle(const math::Vec4u& q) { return q.z == q.w; }

bool isZero(const float3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

bool sameVector(const float3& a, const float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Copies `bytes` bytes; large copies go over the cores, each core first touching pages of its
// own.
void copyBytes(void* to, const void* from, uint64_t bytes) {
    constexpr uint64_t kBlock = uint64_t(256) << 10;
    if (bytes < 4 * kBlock) {
        if (bytes) std::memcpy(to, from, bytes);
        return;
    }
    parallelForHandedOff(tbb::blocked_range<uint64_t>(0, (bytes + kBlock - 1) / kBlock, 1),
                         [&](const tbb::blocked_range<uint64_t>& r) {
                             const uint64_t begin = r.begin() * kBlock;
                             const uint64_t end = std::min(bytes, r.end() * kBlock);
                             std::memcpy(static_cast<uint8_t*>(to) + begin,
                                         static_cast<const uint8_t*>(from) + begin, end - begin);
                         });
}

// Copies `count` records per point, zero-filling what a short source lacks.
template <class T>
void copyPerPoint(Vector<T>& to, const Vector<T>& from, uint64_t count) {
    const uint64_t kept = std::min(from.size, count);
    copyBytes(static_cast<void*>(to.data), from.data, kept * sizeof(T));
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

// Runs `body(i)` for i in [0, n); each i writes only its own records, so large counts spread
// over the cores in blocks of `grain`.
template <class Body>
void forEachIndex(uint64_t n, uint64_t grain, const Body& body) {
    if (n < 2 * grain) {
        for (uint64_t i = 0; i < n; ++i) body(i);
        return;
    }
    parallelForHandedOff(tbb::blocked_range<uint64_t>(0, n, grain),
                         [&](const tbb::blocked_range<uint64_t>& r) {
                             for (uint64_t i = r.begin(); i < r.end(); ++i) body(i);
                         });
}

template <class Body>
void forEachFace(uint64_t faces, const Body& body) {
    forEachIndex(faces, 4096, body);
}

// Positions share nothing: no two of them hold the same point.
template <class Body>
void forEachPosition(uint64_t positions, const Body& body) {
    forEachIndex(positions, 2048, body);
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
    // Corner k's edges run to corners k + 1 and k - 1 around the face, so each edge serves two
    // corners, once each way. A scaled edge of finite length, reversed, is the negated unit
    // edge; that gives the same arc cosine as cornerAngle (only the sign of a zero component
    // can differ). Any other edge is normalised both ways as cornerAngle does it.
    forEachFace(faces, [&](uint64_t f) {
        const math::Vec4u& q = polygons[f];
        const uint32_t n = isTriangle(q) ? 3 : 4;
        float3 ahead[4], behind[4];
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t next = k + 1 == n ? 0 : k + 1;
            const float3& from = points[q[int(k)]];
            const float3& to = points[q[int(next)]];
            const float3 d = to - from;
            const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (len2 >= 1.1754944e-38f && len2 <= kFloatMax) {
                const float inv = 1.0f / std::sqrt(len2);
                ahead[k] = {d.x * inv, d.y * inv, d.z * inv};
                behind[next] = {-ahead[k].x, -ahead[k].y, -ahead[k].z};
            } else {
                ahead[k] = normalizeSafe(d);
                behind[next] = normalizeSafe(from - to);
            }
        }
        float angles[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < n; ++k)
            angles[k] = std::acos(std::clamp(dot(ahead[k], behind[k]), -1.0f, 1.0f));
        vFaceAngles[f] = {angles[0], angles[1], angles[2], angles[3]};
    });
    return true;
}

void Mesh::addCornerToNormalSets(uint32_t* setFirst, uint32_t& setCount,
                                 Vector<uint32_t>& nextCorner, const Vector<float3>& vFaceNormals,
                                 uint32_t face, uint32_t corner, float minCosine) const {
    const float3& n = vFaceNormals[face];
    const uint32_t added = face * 4 + corner;
    for (uint32_t s = 0; s < setCount; ++s) {
        for (uint32_t c = setFirst[s]; c != kNone; c = nextCorner[c]) {
            // Outside [-1, 1] acos gives NaN, which counts as within the angle, as does NaN.
            const float d = dot(n, vFaceNormals[c / 4]);
            if (!(d >= -1.0f && d < minCosine)) {
                nextCorner[added] = nextCorner[c];
                nextCorner[c] = added;
                return;
            }
        }
    }
    setFirst[setCount++] = added;
    nextCorner[added] = kNone;
}

namespace {

// The corners of every unique position, each position's run in ascending corner order (the
// order in which the faces list them).
struct CornerGroups {
    Vector<uint32_t> start;    // U + 1 offsets into `corners`
    Vector<uint32_t> corners;  // face × 4 + corner

    bool build(const Vector<math::Vec4u>& polygons, const Vector<uint32_t>& vIndices, uint64_t U) {
        const uint64_t F = polygons.size;
        if (!start.create(U + 1)) {
            logDevError("vCornerGroups.create(%llu) failed.", ull(U + 1));
            return false;
        }
        std::memset(static_cast<void*>(start.data), 0, (U + 1) * sizeof(uint32_t));
        const auto cornersOf = [&](uint64_t f) { return isTriangle(polygons[f]) ? 3u : 4u; };
        // Counted, then placed, from any number of threads; each run is then put in corner
        // order, which no placement order changes.
        forEachFace(F, [&](uint64_t f) {
            const math::Vec4u& q = polygons[f];
            for (uint32_t k = 0; k < cornersOf(f); ++k)
                std::atomic_ref<uint32_t>(start[vIndices[q[int(k)]] + 1])
                    .fetch_add(1, std::memory_order_relaxed);
        });
        for (uint64_t u = 0; u < U; ++u) start[u + 1] += start[u];
        const uint64_t total = start[U];
        if (!corners.create(total)) {
            logDevError("vCornerGroups.create(%llu) failed.", ull(total));
            return false;
        }
        // Filled through `start` shifted by one, which ends as the offsets again.
        for (uint64_t u = U; u > 0; --u) start[u] = start[u - 1];
        start[0] = 0;
        forEachFace(F, [&](uint64_t f) {
            const math::Vec4u& q = polygons[f];
            for (uint32_t k = 0; k < cornersOf(f); ++k) {
                const uint32_t at = std::atomic_ref<uint32_t>(start[vIndices[q[int(k)]] + 1])
                                        .fetch_add(1, std::memory_order_relaxed);
                corners[at] = uint32_t(f * 4 + k);
            }
        });
        forEachPosition(U, [&](uint64_t u) {
            std::sort(corners.data + start[u], corners.data + start[u + 1]);
        });
        return true;
    }
    uint64_t count() const { return corners.size; }
};

}  // namespace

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

    CornerGroups groups;
    if (!groups.build(polygons, vIndices, U)) return false;
    vIndices.release();
    const uint64_t C = groups.count();
    // The sets of a position live in its own run of `setFirst` (a run has as many entries as
    // the position has corners, the most sets it can get).
    Vector<uint32_t> setFirst;
    if (!setFirst.create(C)) {
        logDevError("vNormalSetsPerUniqueVertex.create(%llu, %llu) failed.", ull(U), ull(4 * F));
        return false;
    }
    Vector<uint32_t> nextCorner;
    if (!nextCorner.create(4 * F)) {
        logDevError("vNextCompatibleNormalVertices.create(%llu) failed.", ull(4 * F));
        return false;
    }
    Vector<uint8_t> splits;     // per corner: it needs a point of its own
    Vector<uint32_t> newCount;  // per position: new points, then their first index
    if (!splits.create(4 * F) || !newCount.create(U)) {
        logDevError("vSplitMarks.create(%llu) failed.", ull(4 * F));
        return false;
    }

    Vector<float3> faceNormals;
    if (!computePerFaceNormals(faceNormals)) {
        logDevError("computePerFaceNormals failed.");
        return false;
    }
    Vector<float4> faceAngles;
    if (!computePerFaceAngles(faceAngles)) return false;

    const float minCosine = smoothingCosine(angle);
    const auto setNormal = [&](uint32_t first) {
        float3 sum;
        for (uint32_t c = first; c != kNone; c = nextCorner[c]) {
            const float4& a = faceAngles[c / 4];
            const float w = (&a.x)[c % 4];
            sum = sum + faceNormals[c / 4] * w;
        }
        return normalizeSafe(sum);
    };
    // Whether `w` is among the first `n` sources noted in `seen`.
    const auto noted = [](const uint32_t* seen, uint32_t n, uint32_t w) {
        for (uint32_t k = 0; k < n; ++k)
            if (seen[k] == w) return true;
        return false;
    };

    // Every position on its own: its corners into sets (in face order, as one pass over the
    // faces would put them), each set's angle-weighted normal onto the points, and a mark on
    // each corner whose point already holds another normal. A point belongs to one position,
    // so no two positions write the same normal.
    forEachPosition(U, [&](uint64_t u) {
        const uint32_t begin = groups.start[u], end = groups.start[u + 1];
        uint32_t* sets = setFirst.data + begin;
        uint32_t setCount = 0;
        for (uint32_t i = begin; i < end; ++i) {
            const uint32_t c = groups.corners[i];
            addCornerToNormalSets(sets, setCount, nextCorner, faceNormals, c / 4, c % 4, minCosine);
        }
        if (setCount < end - begin) sets[setCount] = kNone;  // ends the run's sets
        // The position's run of `corners` is free now: it notes the sources of a set's new
        // points. Corners of one set on one point share the new point.
        uint32_t* seen = groups.corners.data + begin;
        uint32_t created = 0;
        for (uint32_t s = 0; s < setCount; ++s) {
            const float3 n = setNormal(sets[s]);
            uint32_t seenCount = 0;
            for (uint32_t c = sets[s]; c != kNone; c = nextCorner[c]) {
                const uint32_t w = polygons[c / 4][int(c % 4)];
                splits[c] = 0;
                if (isZero(normals[w]) || sameVector(normals[w], n)) {
                    normals[w] = n;
                    continue;
                }
                splits[c] = 1;
                if (!noted(seen, seenCount, w)) seen[seenCount++] = w;
            }
            created += seenCount;
        }
        newCount[u] = created;
    });

    uint64_t wanted = 0;
    for (uint64_t u = 0; u < U; ++u) {
        const uint32_t n = newCount[u];
        newCount[u] = uint32_t(wanted);
        wanted += n;
    }
    if (wanted == 0) return true;

    // New points are numbered by position, set and chain order, from P on; indices from
    // kNone on do not exist, and such corners keep their points.
    const uint64_t newPoints = P >= kNone ? 0 : std::min<uint64_t>(wanted, kNone - P);
    Vector<uint32_t> splitSource;
    Vector<float3> splitNormal;
    Vector<uint32_t> target;  // per marked corner: its new point
    if (newPoints == 0 || !splitSource.create(newPoints) || !splitNormal.create(newPoints) ||
        !target.create(4 * F)) {
        return true;  // without the split lists every corner keeps its point
    }
    forEachPosition(U, [&](uint64_t u) {
        const uint32_t first = newCount[u];
        if ((u + 1 < U ? newCount[u + 1] : wanted) == first) return;
        const uint32_t begin = groups.start[u], end = groups.start[u + 1];
        const uint32_t* sets = setFirst.data + begin;
        uint32_t* seen = groups.corners.data + begin;
        uint64_t next = first;
        for (uint32_t s = 0; s < end - begin && sets[s] != kNone; ++s) {
            bool normalMade = false;
            float3 n;
            const uint64_t setStart = next;
            for (uint32_t c = sets[s]; c != kNone; c = nextCorner[c]) {
                if (!splits[c]) continue;
                if (!normalMade) n = setNormal(sets[s]), normalMade = true;
                const uint32_t w = polygons[c / 4][int(c % 4)];
                uint64_t k = setStart;
                while (k < next && seen[k - first] != w) ++k;
                if (k == next) {
                    seen[next - first] = w;
                    ++next;
                }
                if (k >= newPoints) {
                    splits[c] = 0;
                    continue;
                }
                splitSource[k] = w;
                splitNormal[k] = n;
                target[c] = uint32_t(P + k);
            }
        }
    });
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
    // Face indices change: borrowed faces are written to a copy of their own, in the same pass
    // that gives the split corners their new points.
    const math::Vec4u* faces = polygons.data;
    if (polygons.borrowed && !vQuads.create(F)) {
        logDevError("vQuads.create(%llu) failed.", ull(F));
        return false;
    }
    math::Vec4u* rewritten = polygons.borrowed ? vQuads.data : polygons.data;

    copyPerPoint(vVertices, points, P);
    copyPerPoint(vNormals, normals, P);
    if (hasUvs) copyPerPoint(vUVs, uvs, channels * P);
    if (hasTangents) copyPerPoint(vTangents, tangents, channels * P);
    // Sources are points from before the split: the new points read nothing another writes.
    forEachIndex(newPoints, 4096, [&](uint64_t k) {
        const uint64_t to = P + k, from = splitSource[k];
        vVertices[to] = points[from];
        vNormals[to] = splitNormal[k];
        for (uint64_t c = 0; c < channels; ++c) {
            if (hasUvs) vUVs[to * channels + c] = vUVs[from * channels + c];
            if (hasTangents) vTangents[to * channels + c] = vTangents[from * channels + c];
        }
    });
    forEachFace(F, [&](uint64_t f) {
        math::Vec4u q = faces[f];
        const bool triangle = isTriangle(q);
        for (uint32_t k = 0; k < (triangle ? 3u : 4u); ++k) {
            if (!splits[f * 4 + k]) continue;
            q[int(k)] = target[f * 4 + k];
            if (triangle && k == 2) q.w = q.z;
        }
        rewritten[f] = q;
    });
    if (polygons.borrowed) polygons = std::move(vQuads);
    points = std::move(vVertices);
    normals = std::move(vNormals);
    if (hasUvs) uvs = std::move(vUVs);
    if (hasTangents) tangents = std::move(vTangents);
    return true;
}

}  // namespace hl::korvel
