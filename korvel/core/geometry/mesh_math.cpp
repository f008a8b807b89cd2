#include "korvel/core/geometry/mesh_math.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/hand_off.h"

namespace hl::korvel {

float3 dominantAxis(const float3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az) return {v.x >= 0 ? 1.0f : -1.0f, 0, 0};
    if (ay >= az) return {0, v.y >= 0 ? 1.0f : -1.0f, 0};
    return {0, 0, v.z >= 0 ? 1.0f : -1.0f};
}

namespace {

// A coordinate as an unsigned integer in the same order as the float (-0 taken as +0), so that
// the sort compares integers.
uint32_t coordinateKey(float v) {
    const float w = v + 0.0f;  // -0 becomes +0
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof(bits));
    // Negatives reverse their order: all bits flip; positives only gain the top bit.
    return bits ^ (uint32_t(int32_t(bits) >> 31) | 0x80000000u);
}

float keyCoordinate(uint32_t key) {
    const uint32_t bits = (key & 0x80000000u) ? key & 0x7FFFFFFFu : ~key;
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

struct KeyedPoint {
    uint64_t xy;  // x's key above y's
    uint32_t z;
    uint32_t index;
};

// "Differ" means one is less than the other, so +0 and -0 are the same coordinate.
bool differ(float a, float b) { return a < b || b < a; }

// The order on the floats, with NaN compared as floats compare it. Without NaNs the keys give
// every answer the same, so the sort makes the same permutation either way.
bool lessAsFloats(const KeyedPoint& a, const KeyedPoint& b) {
    const float ax = keyCoordinate(uint32_t(a.xy >> 32)), bx = keyCoordinate(uint32_t(b.xy >> 32));
    if (differ(ax, bx)) return ax < bx;
    const float ay = keyCoordinate(uint32_t(a.xy)), by = keyCoordinate(uint32_t(b.xy));
    if (differ(ay, by)) return ay < by;
    return keyCoordinate(a.z) < keyCoordinate(b.z);
}

struct LessKeyed {
    bool operator()(const KeyedPoint& a, const KeyedPoint& b) const {
        return a.xy < b.xy || (a.xy == b.xy && a.z < b.z);
    }
};

// LessKeyed with equal keys in increasing point index: the one order the sort can give.
struct LessKeyedThenIndex {
    bool operator()(const KeyedPoint& a, const KeyedPoint& b) const {
        return a.xy < b.xy || (a.xy == b.xy && (a.z < b.z || (a.z == b.z && a.index < b.index)));
    }
};

struct SameKeyed {
    bool operator()(const KeyedPoint& a, const KeyedPoint& b) const {
        return a.xy == b.xy && a.z == b.z;
    }
};

struct LessAsFloats {
    bool operator()(const KeyedPoint& a, const KeyedPoint& b) const { return lessAsFloats(a, b); }
};

struct SameAsFloats {
    bool operator()(const KeyedPoint& a, const KeyedPoint& b) const {
        return !lessAsFloats(a, b) && !lessAsFloats(b, a);
    }
};

// Sorts the records and numbers every point by its unique position, compacting each run's first
// record to the front; returns the number of unique positions.
template <class Less, class Same>
uint64_t numberSorted(Vector<KeyedPoint>& work, Vector<uint32_t>& vIndices) {
    const uint64_t n = work.size;
    parallelSort(work.begin(), work.end(), Less());
    const Same same;
    uint64_t unique = 0;
    vIndices[work[0].index] = 0;
    for (uint64_t i = 1; i < n; ++i) {
        if (!same(work[i], work[unique])) work[++unique] = work[i];
        vIndices[work[i].index] = static_cast<uint32_t>(unique);
    }
    return unique + 1;
}

// One record per point; false when an array cannot be allocated. `hasNan` tells whether a
// coordinate is NaN. `points` is not empty.
bool keyPoints(Vector<KeyedPoint>& work, bool& hasNan, const Vector<float3>& points) {
    const uint64_t n = points.size;
    if (!work.create(n)) {
        logDevError("vRemoveRepeatedPoints.create(%llu) failed", (unsigned long long)n);
        return false;
    }
    // The keys are filled in parallel: serially this costs as much as the sort saves.
    std::atomic<bool> nanSeen{false};
    parallelForHandedOff(tbb::blocked_range<uint64_t>(0, n, 16384),
                         [&](const tbb::blocked_range<uint64_t>& r) {
                             bool nan = false;
                             for (uint64_t i = r.begin(); i < r.end(); ++i) {
                                 const float3& p = points[i];
                                 nan |= std::isnan(p.x) | std::isnan(p.y) | std::isnan(p.z);
                                 work[i] = {uint64_t(coordinateKey(p.x)) << 32 | coordinateKey(p.y),
                                            coordinateKey(p.z), static_cast<uint32_t>(i)};
                             }
                             if (nan) nanSeen.store(true, std::memory_order_relaxed);
                         });
    hasNan = nanSeen.load();
    return true;
}

// Numbers the points by their unique positions and leaves `work` sorted with each position's
// first record at the front; returns the number of unique positions, 0 when an array cannot be
// allocated. `points` is not empty.
uint64_t numberPoints(Vector<KeyedPoint>& work, Vector<uint32_t>& vIndices,
                      const Vector<float3>& points) {
    bool hasNan = false;
    if (!keyPoints(work, hasNan, points)) return 0;
    if (!vIndices.create(points.size)) {
        logDevError("vIndices.create(%llu) failed", (unsigned long long)points.size);
        return 0;
    }
    return hasNan ? numberSorted<LessAsFloats, SameAsFloats>(work, vIndices)
                  : numberSorted<LessKeyed, SameKeyed>(work, vIndices);
}

// The points of each number in increasing index, the numbers in order (a counting sort).
bool groupNumbered(Vector<uint32_t>& order, Vector<uint32_t>& groupStart,
                   const Vector<uint32_t>& numbers, uint64_t groups) {
    const uint64_t n = numbers.size;
    Vector<uint32_t> cursor;
    if (!order.create(n) || !groupStart.create(groups + 1) || !cursor.create(groups)) return false;
    std::memset(groupStart.data, 0, (groups + 1) * sizeof(uint32_t));
    for (uint64_t i = 0; i < n; ++i) ++groupStart[numbers[i] + 1];
    for (uint64_t g = 0; g < groups; ++g) groupStart[g + 1] += groupStart[g];
    std::memcpy(cursor.data, groupStart.data, groups * sizeof(uint32_t));
    for (uint64_t i = 0; i < n; ++i) order[cursor[numbers[i]]++] = static_cast<uint32_t>(i);
    return true;
}

}  // namespace

bool Geometry::SearchRepeatedPoints(Vector<uint32_t>& vIndices, Vector<float3>& vPointsUnique,
                                    const Vector<float3>& points) {
    if (points.size == 0) {
        vIndices.release();
        vPointsUnique.release();
        return true;
    }
    Vector<KeyedPoint> work;
    const uint64_t unique = numberPoints(work, vIndices, points);
    if (unique == 0) return false;
    if (!vPointsUnique.create(unique)) {
        logDevError("vPointsUnique.create(%llu) failed", (unsigned long long)unique);
        return false;
    }
    // Each run's first point as given, the sign of a zero included.
    for (uint64_t i = 0; i < unique; ++i) vPointsUnique[i] = points[work[i].index];
    return true;
}

bool Geometry::numberRepeatedPoints(Vector<uint32_t>& vIndices, uint64_t& uniqueCount,
                                    const Vector<float3>& points) {
    uniqueCount = 0;
    if (points.size == 0) {
        vIndices.release();
        return true;
    }
    // The unique positions themselves are not copied out: only their count is wanted.
    Vector<KeyedPoint> work;
    uniqueCount = numberPoints(work, vIndices, points);
    if (uniqueCount == 0) {
        logDevError("SearchRepeatedPoints failed");
        return false;
    }
    return true;
}

bool Geometry::groupRepeatedPoints(Vector<uint32_t>& order, Vector<uint32_t>& groupStart,
                                   uint64_t& groupCount, const Vector<float3>& points) {
    groupCount = 0;
    order.release();
    groupStart.release();
    const uint64_t n = points.size;
    if (n == 0) return true;
    Vector<KeyedPoint> work;
    bool hasNan = false;
    if (!keyPoints(work, hasNan, points)) return false;
    if (hasNan) {
        // NaN keeps the float comparison of the numbering, which no key order reproduces.
        Vector<uint32_t> numbers;
        if (!numbers.create(n)) return false;
        groupCount = numberSorted<LessAsFloats, SameAsFloats>(work, numbers);
        work.release();
        if (groupNumbered(order, groupStart, numbers, groupCount)) return true;
        groupCount = 0;
        return false;
    }
    // Without NaN the keys order the points as their floats do, and the index settles ties: the
    // sorted records are the groups themselves.
    parallelSort(work.begin(), work.end(), LessKeyedThenIndex());
    if (!order.create(n) || !groupStart.create(n + 1)) return false;
    const SameKeyed same;
    uint64_t g = 0;
    groupStart[0] = 0;
    order[0] = work[0].index;
    for (uint64_t i = 1; i < n; ++i) {
        if (!same(work[i], work[i - 1])) groupStart[++g] = static_cast<uint32_t>(i);
        order[i] = work[i].index;
    }
    groupStart[++g] = static_cast<uint32_t>(n);
    groupStart.size = g + 1;
    groupCount = g;
    return true;
}

}  // namespace hl::korvel
