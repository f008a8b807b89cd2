#pragma once

#include <cstdint>

#include "hl/random.h"
#include "korvel/core/color/color_maps.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/image_float.h"
#include "korvel/core/runtime/region_pool.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {
class Tonemapping;
}

// Noise-driven pixel stopping of the adaptive production phase: after every iteration each
// still-sampled pixel is judged against the perceptual noise threshold, climbs one level per
// update while it and its neighbourhood stay converged, and stops at level 6; noise next to a
// stopped pixel brings it back.
namespace hl::korvel::vantor::cpu::guiding {

using RegionPool = ThreadRegionPoolT<ThreadRegion>;

/// Level byte layout: bits 3 to 5 the level, bits 0 to 2 the converged counter (level 0) or a
/// copy of the level (5 for a pixel brought back).
inline constexpr uint8_t levelByte(uint32_t level, uint32_t low) {
    return uint8_t((level << 3) | low);
}
inline constexpr uint32_t levelOf(uint8_t byte) { return (byte >> 3) & 7u; }
inline constexpr uint32_t lowBitsOf(uint8_t byte) { return byte & 7u; }

/// Stops and returns handled per update.
inline constexpr uint32_t kMaxListChanges = 4096;

class SensorNoise {
public:
    /// One noise update over the alive pixels: judges each (pass 1), moves levels by their
    /// neighbourhoods (pass 2), removes stopped pixels from `alivePixels` and brings back
    /// stopped neighbours of new noise. `statistics` points at eight float images at twice the
    /// full size. False, after one error line, when the images do not match the full size or the
    /// pool cannot run.
    bool update(RegionPool& pool, Vector<uint32_t>& alivePixels, const Vector2d<float3>& radiance,
                const ImageFloat* statistics, const Vector2d<uint32_t>& sampleCounts,
                const Tonemapping& tonemapping, float exposure);

    /// Debug image of the levels: level 5 black, level l the gradient at 1 - 0.25 l.
    bool generateLevelsImage(RegionPool& pool, Vector2d<float3>& out,
                             const ColorGradient& gradient) const;
    /// Debug image of a value in [0, 1] per pixel, gamma 1 / 2.2.
    bool generateGiniImage(RegionPool& pool, Vector2d<float3>& out, const ImageFloat& source,
                           const ColorGradient& gradient) const;

    Vector2d<uint8_t> levels;
    Vector<uint32_t> stopList;   ///< positions in the alive list
    Vector<uint32_t> relaxList;  ///< full-image pixel indices
    float thresholds[16] = {};
    uint64_t activeSamples = 0;
    uint2 regionOrigin;
    uint2 regionSize;
    uint32_t activeCount = 0;
    uint32_t changesSinceSort = 0;
    uint32_t sampleLimit = 0;  ///< set by the update loop
    uint32_t updateCount = 0;
    uint32_t targetNoise = 0;  ///< set by the update loop
    float threshold = 0;       ///< set by the update loop: thresholds[targetNoise]
    float meanMetric = 0;
};

/// One record per 8 x 8 block or per pixel, for the render threads' scheduler.
struct SchedulerRecord {
    uint32_t words[4];
};

/// The alive pixels, the noise state and the random tables of the block scheduler.
struct SamplingState {
    /// Every pixel of the region alive at level 0, fresh tables. `perBlock` or `blocksOnly`
    /// make the block records, `perPixel` the pixel records. The generator continues its
    /// sequence. False, after one error line, when memory cannot be had.
    bool create(uint2 fullSize, uint2 origin, uint2 size, uint32_t emitters, bool perBlock,
                bool perPixel, bool blocksOnly);

    Vector<uint32_t> alivePixels;  ///< y * full width + x
    SensorNoise sensorNoise;
    PcgRng rng;
    Vector<uint8_t> blockPermutations;  ///< 65536 permutations of 0..7, eight bytes each
    Vector<uint16_t> pixelRandom;
    Vector<SchedulerRecord> pixelRecords;
    Vector<SchedulerRecord> blockRecords;
    uint2 blockCount;
    uint2 fullSize;
    uint32_t emitterCount = 0;
    uint32_t flags = 0;
};

struct Viewport {
    /// The largest per-pixel sample count.
    static uint32_t ComputeMaxTotalSamples(RegionPool& pool, const Vector2d<uint32_t>& counts);
    /// Debug image of the sample counts relative to `maximum` (0: the largest count).
    static bool GenerateTotalSamplesImage(RegionPool& pool, Vector2d<float3>& out,
                                          const Vector2d<uint32_t>& counts,
                                          const ColorGradient& gradient, uint32_t maximum);
};

/// Ascending sort.
void sortUint32(uint32_t* values, uint64_t count);
/// Sorts pixel indices by the Morton code of (index mod width, index div width).
void sortPixelsMorton(uint32_t* pixels, uint64_t count, uint32_t width);

}  // namespace hl::korvel::vantor::cpu::guiding
