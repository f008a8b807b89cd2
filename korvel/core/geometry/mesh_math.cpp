#include "korvel/core/geometry/mesh_math.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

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
                                 nan |= int(std::isnan(p.x)) | int(std::isnan(p.y)) |
                                        int(std::isnan(p.z));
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

// ---- Numbering without sorting every point ----
// Meshes handed over as separate corners repeat each position several times, mostly close
// together in the list. A small table of the positions seen last finds most repeats in one
// pass; only the positions it takes for new (a few of them still repeats) are sorted, with a
// radix sort, and their ranks number the points. The ranks are those of the full sort.

constexpr uint64_t kNumberedBySortBelow = 4096;  // the full sort is cheaper than the set-up
constexpr uint32_t kRecentBits = 15;             // 32768 recent positions, 512 KiB
constexpr uint32_t kRadixBits = 11, kRadixBuckets = 1u << kRadixBits, kRadixPasses = 9;

// Bucket of pass d: z, then y, then x, each in pieces of 11, 11 and 10 bits, lowest first.
uint32_t radixDigit(const KeyedPoint& k, uint32_t d) {
    const uint32_t word = d / 3 == 0 ? k.z : d / 3 == 1 ? uint32_t(k.xy) : uint32_t(k.xy >> 32);
    return (word >> (kRadixBits * (d % 3))) & (kRadixBuckets - 1);
}

// Sorts `a` by (xy, z) through `tmp` (as long as `a`); `counts` has kRadixPasses *
// kRadixBuckets entries. A pass in which every record falls in one bucket is skipped.
void radixSortKeys(KeyedPoint* a, KeyedPoint* tmp, uint64_t n, uint32_t* counts) {
    std::memset(counts, 0, sizeof(uint32_t) * kRadixPasses * kRadixBuckets);
    for (uint64_t i = 0; i < n; ++i)
        for (uint32_t d = 0; d < kRadixPasses; ++d)
            ++counts[d * kRadixBuckets + radixDigit(a[i], d)];
    KeyedPoint* from = a;
    KeyedPoint* to = tmp;
    for (uint32_t d = 0; d < kRadixPasses; ++d) {
        uint32_t* start = counts + d * kRadixBuckets;
        if (start[radixDigit(from[0], d)] == n) continue;
        uint32_t sum = 0;
        for (uint32_t b = 0; b < kRadixBuckets; ++b) sum += std::exchange(start[b], sum);
        for (uint64_t i = 0; i < n; ++i) to[start[radixDigit(from[i], d)]++] = from[i];
        std::swap(from, to);
    }
    if (from != a) std::memcpy(static_cast<void*>(a), from, n * sizeof(KeyedPoint));
}

enum class Numbered { Done, NotWorth, NoMemory };

// Numbers the points as numberSorted does with LessKeyed; NotWorth (nothing numbered) when a
// coordinate is NaN or more than half the points are new to the table.
Numbered numberThroughRecent(Vector<uint32_t>& vIndices, uint64_t& uniqueCount,
                             const Vector<float3>& points) {
    const uint64_t n = points.size;
    const uint64_t limit = n / 2;
    constexpr uint64_t recent = uint64_t(1) << kRecentBits;
    constexpr uint64_t countRecords =
        (sizeof(uint32_t) * kRadixPasses * kRadixBuckets + sizeof(KeyedPoint) - 1) /
        sizeof(KeyedPoint);
    // The table, the new positions, the sort's second half and its counts, in one block.
    Vector<KeyedPoint> block;
    if (!block.create(recent + 2 * limit + countRecords)) return Numbered::NoMemory;
    KeyedPoint* table = block.data;
    KeyedPoint* fresh = table + recent;
    KeyedPoint* spare = fresh + limit;
    // An empty slot holds the key of a NaN, which no point that gets this far has.
    for (uint64_t s = 0; s < recent; ++s) table[s] = {~uint64_t(0), ~0u, 0};

    uint64_t r = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const float3& p = points[i];
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return Numbered::NotWorth;
        const uint64_t xy = uint64_t(coordinateKey(p.x)) << 32 | coordinateKey(p.y);
        const uint32_t z = coordinateKey(p.z);
        KeyedPoint& slot =
            table[(xy * 0x9E3779B97F4A7C15ull + z * 0xC2B2AE3D27D4EB4Full) >> (64 - kRecentBits)];
        if (slot.xy != xy || slot.z != z) {
            if (r == limit) return Numbered::NotWorth;
            slot = fresh[r] = {xy, z, static_cast<uint32_t>(r)};
            ++r;
        }
        vIndices[i] = slot.index;
    }

    radixSortKeys(fresh, spare, r, reinterpret_cast<uint32_t*>(spare + limit));
    // The rank of each new position, in the sort's second half.
    uint32_t* rank = reinterpret_cast<uint32_t*>(spare);
    const SameKeyed same;
    uint32_t unique = 0;
    rank[fresh[0].index] = 0;
    for (uint64_t k = 1; k < r; ++k) {
        if (!same(fresh[k], fresh[k - 1])) ++unique;
        rank[fresh[k].index] = unique;
    }
    for (uint64_t i = 0; i < n; ++i) vIndices[i] = rank[vIndices[i]];
    uniqueCount = uint64_t(unique) + 1;
    return Numbered::Done;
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
    if (points.size >= kNumberedBySortBelow) {
        if (!vIndices.create(points.size)) {
            logDevError("vIndices.create(%llu) failed", (unsigned long long)points.size);
            logDevError("SearchRepeatedPoints failed");
            return false;
        }
        const Numbered numbered = numberThroughRecent(vIndices, uniqueCount, points);
        if (numbered == Numbered::Done) return true;
        if (numbered == Numbered::NoMemory) {
            logDevError("SearchRepeatedPoints failed");
            return false;
        }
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

}  // namespace hl::korvel
