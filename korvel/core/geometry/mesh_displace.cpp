/*
 * Moves a mesh's points by a displacement input that is evaluated once per distinct position, so
 * points split at a seam stay together. Points are first grouped by position into linked lists;
 * each group's normals are summed into one evaluation frame, and the result is written to every
 * point of the group. The new positions fill a separate array that replaces the old one only after
 * the last evaluation. Smoothing reads the moved points, so it has to come last.
 */
#include <cstring>

#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFFu;
using ull = unsigned long long;

}  // namespace

bool Mesh::displace(const korvel_sdk::Path& path, bool& normalsDone) {
    logDev("---> Mesh::displace");
    normalsDone = false;
    if (!settings.displacementOn) return false;
    // The bounds are handed to the evaluation binding below, so they must describe the points
    // before they move.
    updateBounds();

    const uint64_t P = points.size;
    Vector<uint32_t> vIndices;
    uint64_t U = 0;
    if (!Geometry::numberRepeatedPoints(vIndices, U, points)) return false;

    // Entries below U: (first node, last node) of each position's list; entry U + p: (p, next).
    Vector<uint2> lists;
    if (!lists.create(U + P)) {
        logDevError("listRepeatedVertices.create(%llu, %llu)", ull(U), ull(P));
        return false;
    }
    for (uint64_t u = 0; u < U; ++u) lists[u] = {kEnd, kEnd};
    // Appending through the stored last node keeps each list in point order without walking it.
    // With vIndices {0, 1, 0}, U is 2 and point 2 gets node 4: entry 0 ends as (2, 4) and entry 2
    // as (0, 4).
    for (uint64_t p = 0; p < P; ++p) {
        const uint32_t node = uint32_t(U + p);
        lists[node] = {uint32_t(p), kEnd};
        uint2& head = lists[vIndices[p]];
        if (head.x == kEnd)
            head.x = node;
        else
            lists[head.y].y = node;
        head.y = node;
    }
    Vector<float3> vBuildVertices;
    if (!vBuildVertices.create(P)) {
        logDevError("vBuildVertices.create(%llu)", ull(P));
        return false;
    }

    // Without a normal per point, each point takes the normal of the last face using it.
    Vector<float3> pointNormals;
    if (normals.size < P) {
        Vector<float3> faceNormals;
        if (!computePerFaceNormals(faceNormals)) {
            logDevError("computePerFaceNormals failed.");
        } else if (pointNormals.create(P)) {
            // Points no face uses stay at zero rather than reading stale memory.
            std::memset(static_cast<void*>(pointNormals.data), 0, P * sizeof(float3));
            for (uint64_t f = 0; f < polygons.size; ++f) {
                const math::Vec4u& q = polygons[f];
                const int n = q.z == q.w ? 3 : 4;
                for (int k = 0; k < n; ++k) pointNormals[q[k]] = faceNormals[f];
            }
        }
    }

    EvalRecord bound, record;
    bindEvalInputMesh(bound, path, settings.displacementInput, nullptr, Frame(), bounds);
    // UvSet holds 16 channels, so further ones are dropped, but the index below still strides by
    // the full uvSetCount.
    const uint64_t C = settings.uvSetCount < 16 ? settings.uvSetCount : 16;
    UvSet uvSet;
    for (uint64_t u = 0; u < U; ++u) {
        std::memset(&uvSet, 0, sizeof(uvSet));
        float3 sum{};
        for (uint32_t node = lists[u].x; node != kEnd; node = lists[node].y) {
            const uint32_t p = lists[node].x;
            // Normals add up over the group, while each point overwrites the UVs, so the last
            // point in the list decides them.
            for (uint64_t c = 0; c < C; ++c) {
                const float2& uv = uvs[p * settings.uvSetCount + c];
                uvSet.uv[c][0] = settings.flipU ? 1 - uv.x : uv.x;
                uvSet.uv[c][1] = settings.flipV ? uv.y : 1 - uv.y;
            }
            if (pointNormals.size)
                sum = sum + pointNormals[p];
            else if (p < normals.size)
                sum = sum + normals[p];
            else
                sum = sum + float3{0, 0, 1};
        }
        if (settings.flipNormals) sum = -sum;
        const Frame frame(normalizeSafe(sum));
        const float3 position = points[lists[lists[u].x].x];
        copyEvalCtxForDisplacement(bound, record, &uvSet, position, frame);
        const float3 moved = position + evalVec3(record);
        for (uint32_t node = lists[u].x; node != kEnd; node = lists[node].y)
            vBuildVertices[lists[node].x] = moved;
    }

    points = std::move(vBuildVertices);
    // Without normals to smooth, or with flat shading, the move alone counts as success and
    // normalsDone stays false.
    if (settings.flatNormals == 1 || normals.size == 0) return true;
    normalsDone = updateSmoothNormals(settings.smoothAngle);
    return normalsDone;
}

}  // namespace hl::korvel
