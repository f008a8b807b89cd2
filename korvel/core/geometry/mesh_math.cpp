#include "korvel/core/geometry/mesh_math.h"

#include <tbb/parallel_sort.h>

#include <cmath>

#include "korvel/core/runtime/dev_log.h"

namespace hl::korvel {

float3 dominantAxis(const float3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az) return {v.x >= 0 ? 1.0f : -1.0f, 0, 0};
    if (ay >= az) return {0, v.y >= 0 ? 1.0f : -1.0f, 0};
    return {0, 0, v.z >= 0 ? 1.0f : -1.0f};
}

namespace {

// "Differ" means one is less than the other, so +0 and -0 are the same coordinate.
bool differ(float a, float b) { return a < b || b < a; }

bool samePosition(const Geometry::RemoveRepeated& a, const Geometry::RemoveRepeated& b) {
    return !differ(a.x, b.x) && !differ(a.y, b.y) && !differ(a.z, b.z);
}

}  // namespace

bool Geometry::SearchRepeatedPoints(Vector<uint32_t>& vIndices, Vector<float3>& vPointsUnique,
                                    const Vector<float3>& points) {
    const uint64_t n = points.size;
    if (n == 0) {
        vIndices.release();
        vPointsUnique.release();
        return true;
    }
    Vector<RemoveRepeated> work;
    if (!work.create(n)) {
        logDevError("vRemoveRepeatedPoints.create(%llu) failed", (unsigned long long)n);
        return false;
    }
    if (!vIndices.create(n)) {
        logDevError("vIndices.create(%llu) failed", (unsigned long long)n);
        return false;
    }
    for (uint64_t i = 0; i < n; ++i)
        work[i] = {points[i].x, points[i].y, points[i].z, static_cast<uint32_t>(i)};

    tbb::parallel_sort(work.begin(), work.end(),
                       [](const RemoveRepeated& a, const RemoveRepeated& b) {
                           if (differ(a.x, b.x)) return a.x < b.x;
                           if (differ(a.y, b.y)) return a.y < b.y;
                           return a.z < b.z;
                       });

    // Compact the unique positions to the front of the work array while numbering the points.
    uint64_t unique = 0;
    vIndices[work[0].index] = 0;
    for (uint64_t i = 1; i < n; ++i) {
        if (!samePosition(work[i], work[unique])) work[++unique] = work[i];
        vIndices[work[i].index] = static_cast<uint32_t>(unique);
    }
    ++unique;
    if (!vPointsUnique.create(unique)) {
        logDevError("vPointsUnique.create(%llu) failed", (unsigned long long)unique);
        return false;
    }
    for (uint64_t i = 0; i < unique; ++i) vPointsUnique[i] = {work[i].x, work[i].y, work[i].z};
    return true;
}

bool Geometry::numberRepeatedPoints(Vector<uint32_t>& vIndices, uint64_t& uniqueCount,
                                    const Vector<float3>& points) {
    Vector<float3> unique;
    if (!SearchRepeatedPoints(vIndices, unique, points)) {
        logDevError("SearchRepeatedPoints failed");
        return false;
    }
    uniqueCount = unique.size;
    return true;
}

}  // namespace hl::korvel
