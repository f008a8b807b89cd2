#pragma once

#include <cstdint>
#include <memory>

#include "hl/random.h"
#include "korvel/core/ksi/reconstruction_filters.h"
#include "korvel/core/runtime/image_float.h"

// Photographic film grain on a finished display image: the Boolean grain model, where a pixel's
// value is the covered fraction of randomly placed opaque discs. Every random value comes from
// PCG32 streams of the seed, the tile, the worker and the pixel, so the same input, parameters
// and worker count always give the same bytes.
namespace hl::korvel {

/// What the sample buffer asks for: mean grain radius in pixels, deviation relative to it,
/// and how much of each channel's own grain survives (0: luminance grain only).
struct FilmGrainParams {
    float meanRadius = 0;
    float relativeDeviation = 0;
    float chromaticity = 0;
};

/// The grain generator of one sample buffer; keeps its distribution and coverage table between
/// runs. Not thread-safe; `apply` runs its own worker threads and blocks until they end.
class FilmGrain {
public:
    /// Writes the grained `input` into `output` (created at the input's size when it differs).
    /// A mean radius below 0.005 copies the input. False, after one error line and with the
    /// output a copy of the input, when memory or a worker thread cannot be had.
    bool apply(ImageFloat3& output, const ImageFloat3& input, uint32_t seed, uint32_t workers,
               const FilmGrainParams& params);

    float chromaticity = 0;
    int32_t tileBudget = 1024;  ///< cells of a nominal tile's grain grid, in units of 2^20
    int32_t zoom = 32;          ///< grain-grid cells per pixel side
    float meanRadius = 0.025f;
    float radiusDeviation = 0;
    float pixelwiseLimit = 0.03f;  ///< below it per pixel table look-ups; else the smallest grain
    std::unique_ptr<float[]> coverage;  ///< entry k: covered fraction after k + 1 grains
    float radiusCap = 0;                ///< 99.9th percentile of the radius
    float logMean = 0;
    float logDeviation = 0;
    uint32_t maxGrains = 0;  ///< entries of `coverage`
    bool pixelwise = true;

private:
    // One channel of one tile into `result`; false when a grid or a thread cannot be had.
    bool grainTile(const ImageFloat& plane, ImageFloat& result, uint2 origin, uint2 size,
                   uint32_t tileSeed, uint32_t workers) const;
    bool buildCoverage(hl::PcgRng& stream);
    float density(float u) const;
};

/// A Poisson-distributed count of mean `lambda` (the normal approximation from 60 up).
uint32_t poissonDraw(hl::PcgRng& rng, float lambda);

/// Scales every pixel's luminance so that the mean luminance of `output` matches `input`'s;
/// an all-black output stays.
void matchMeanLuminance(ImageFloat3& output, const ImageFloat3& input);

/// Pulls a pixel's per-channel changes towards their common luminance change: with
/// chromaticity 0 every channel moves by the same amount. `base` is the value the changes are
/// measured from.
float3 mixChromaticity(const float3& base, const float3& changed, float chromaticity);

}  // namespace hl::korvel
