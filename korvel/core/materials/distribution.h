#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"

// Tabulated discrete distributions: a uniform number in, an index with probability proportional
// to its weight out.
namespace hl::korvel {

/// A normalised cumulative table searched with coarse strides of an eighth, then linearly.
/// The table is padded to a power of two with copies of its last sum, so every stride stays inside.
/// Built once, then read by any number of threads.
struct Cdf {
    Vector<float> cdf;
    double inverseTotal = 0;
    float scale = 0;  ///< the largest float strictly below the last entry

    /// Builds from float weights; returns the last entry (1 within rounding, 0 when every weight
    /// is 0: such a table holds zeros and must not be sampled). False-like 0 also when the
    /// allocation fails or there are no weights.
    float build(const Vector<float>& weights);
    /// The same from double weights.
    float buildFromDoubles(const Vector<double>& weights);
    /// The index for uniform x in [0, 1); returns N * its probability, N the padded size.
    float sample(float x, uint32_t& index) const;
};

/// A distribution over exactly 2^21 cells (an environment importance map), searched through an
/// eight-way tree of six levels: a fixed seven groups of at most seven comparisons per sample.
struct Distribution {
    static constexpr uint32_t kCellBits = 21;
    static constexpr uint32_t kCells = 1u << kCellBits;
    static constexpr uint32_t kLevels = 6;
    static constexpr uint32_t kTreeSize = 8 + 64 + 512 + 4096 + 32768 + 262144;

    Vector<float, 32> cdf;   ///< running (not normalised) sums
    Vector<float, 32> tree;  ///< per level the last sum of each sub-range, level 0 first
    float total = 0;
    float cellScale = 0;  ///< kCells / total

    /// Builds from kCells weights; returns `cellScale` (0 when the weights are not kCells long,
    /// sum to 0 or the allocation fails).
    float build(const Vector<double>& weights);
    /// The cell for uniform x in [0, 1); returns its weight times `cellScale`.
    float sampleIndex(float x, uint32_t& index) const;
};

}  // namespace hl::korvel
