/*
 * Turns weights into cumulative tables and searches them, so that a uniform number selects an
 * index in proportion to its weight. Cdf stores normalised sums padded to a power of two, while
 * Distribution keeps raw float sums and adds a tree of range ends above them. Either search looks
 * for the first entry above the scaled number, which steps over cells of zero weight. A build with
 * a positive sum must come before sampling, which only reads the tables.
 */
#include "korvel/core/materials/distribution.h"

#include <cmath>
#include <limits>

#include "hl/log.h"

namespace hl::korvel {

namespace {

uint64_t powerOfTwoAtLeast(uint64_t n) {
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

template <class W>
double sumOf(const W* w, uint64_t n) {
    double s[4] = {0, 0, 0, 0};
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) s[k] += double(w[i + k]);
    for (; i < n; ++i) s[0] += double(w[i]);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

template <class W>
float buildCdf(Cdf& out, const W* w, uint64_t n, uint64_t padded) {
    if (n == 0 || !out.cdf.create(padded)) {
        out.cdf.release();
        out.scale = 0;
        out.inverseTotal = 0;
        return 0;
    }
    const double sum = sumOf(w, n);
    double t = 0;
    if (sum >= 1e-64) {
        // The running sum stays in double and is rounded only on storing. Weights 1, 1, 2 give
        // 0.25, 0.5, 1, and the padding repeats the 1.
        for (uint64_t i = 0; i < n; ++i) {
            t += double(w[i]) / sum;
            out.cdf[i] = float(t);
        }
    } else {
        // All weights zero: a defined table of zeros (callers do not sample it).
        for (uint64_t i = 0; i < n; ++i) out.cdf[i] = 0;
    }
    for (uint64_t i = n; i < padded; ++i) out.cdf[i] = float(t);
    const float last = out.cdf[padded - 1];
    // For x below 1, scale * x stays under the last entry, so sample stops at a real index:
    // padding repeats the last sum and is never the first entry above it.
    out.scale = last > 0 ? std::nextafter(last, 0.0f) : last;
    out.inverseTotal = 1.0 / double(last);
    return last;
}

}  // namespace

float Cdf::build(const Vector<float>& weights) {
    return buildCdf(*this, weights.data, weights.size, powerOfTwoAtLeast(weights.size));
}

float Cdf::buildFromDoubles(const Vector<double>& weights) {
    const uint64_t n = weights.size;
    uint64_t padded = 0;
    if (n >= 8) {
        const uint64_t step = n / 8;
        // Rounds n up to a multiple of step: 16 stays 16, but 17 gives 18, which the test below
        // replaces by 32.
        padded = (n - 1 + step) / step * step;
    }
    // The coarse search needs a power of two; other paddings would stride past the end.
    if (padded == 0 || (padded & (padded - 1)) != 0) padded = powerOfTwoAtLeast(n);
    return buildCdf(*this, weights.data, n, padded);
}

float Cdf::sample(float x, uint32_t& index) const {
    const float b = scale * x;
    const uint64_t n = cdf.size;
    uint64_t c = 0;
    if (n >= 16) {
        // For 1024 entries the strides are 128, 16 and 2, then single steps. Each stride tests the
        // last entry of its block and skips the block if b is not below it.
        for (uint64_t s = n / 8;; s /= 8) {
            while (b >= std::fabs(cdf[c + s - 1])) c += s;
            if (s < 16) break;
        }
    }
    while (c + 1 < n && b >= cdf[c]) ++c;
    index = uint32_t(c);
    const float mass = c == 0 ? cdf[0] : cdf[c] - cdf[c - 1];
    return float(n) * mass;
}

float Distribution::build(const Vector<double>& weights) {
    // Cleared first, so an early return leaves both at 0.
    total = cellScale = 0;
    if (weights.size != kCells) {
        logError("Distribution needs %u weights, got %llu.", kCells,
                 (unsigned long long)weights.size);
        return 0;
    }
    if (!cdf.create(kCells) || !tree.create(kTreeSize)) {
        cdf.release();
        tree.release();
        return 0;
    }
    float c = 0;
    for (uint32_t i = 0; i < kCells; ++i) {
        const float w = float(weights[i]);
        if (w != 0) {
            float next = c + w;
            // Keep one float step for a weight below the sum's precision.
            if (next == c) next = std::nextafter(next, std::numeric_limits<float>::infinity());
            c = next;
        }
        cdf[i] = c;
    }
    float* level = tree.data;
    for (uint32_t l = 0; l < kLevels; ++l) {
        const uint32_t entries = 8u << (3 * l);
        const uint32_t span = kCells / entries;
        // Entry k holds the sum at the end of its range: on level 0 a range is 262144 cells, on
        // the last level 8.
        for (uint32_t k = 0; k < entries; ++k) level[k] = cdf[(k + 1) * span - 1];
        level += entries;
    }
    total = c;
    cellScale = c > 0 ? float(kCells) / c : 0;
    return cellScale;
}

float Distribution::sampleIndex(float x, uint32_t& index) const {
    const float y = x * total;
    uint32_t i = 0;
    const float* level = tree.data;
    for (uint32_t l = 0; l <= kLevels; ++l) {
        // Levels 0..5 of the tree, then the cumulative table itself.
        const float* group = (l < kLevels ? level : cdf.data) + i * 8;
        uint32_t d = 0;
        while (d < 7 && group[d] <= y) ++d;
        // Each level appends three bits: child 3 of level 0 makes the next group start at entry
        // 24. The eighth child needs no comparison, so i stays in range even if y rounds up to
        // total.
        i = i * 8 + d;
        if (l < kLevels) level += 8u << (3 * l);
    }
    index = i;
    return (i == 0 ? cdf[0] : cdf[i] - cdf[i - 1]) * cellScale;
}

}  // namespace hl::korvel
