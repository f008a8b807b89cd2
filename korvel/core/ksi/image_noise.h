#pragma once

#include <cstdint>

#include "korvel/core/ksi/reconstruction_filters.h"

// Simulated sensor noise on a finished display image: Gaussian noise per channel, of constant
// deviation or growing with the square root of the value. Pixel streams of the seed make the
// result independent of how the pixels are shared among workers.
namespace hl::korvel {

/// The noise a sample buffer asks for; `type` 0 none, 1 "gaussian", 2 "poisson".
struct ImageNoiseParams {
    float sigma = 0;
    float poissonScale = 0;
    float chromaticity = 0;
    int32_t type = 0;
};

/// The sensor-noise generator of one sample buffer; keeps the parameters of its last run.
class ImageNoise {
public:
    /// Writes the noisy `input` into `output` (same size) for types 1 and 2; any other type
    /// leaves the output. False, after one error line and with the output left, when the
    /// workers cannot be started or the sizes differ.
    bool apply(ImageFloat3& output, const ImageFloat3& input, uint32_t seed,
               const ImageNoiseParams& params);
    /// The per-pixel bodies of the two types over the whole input.
    bool gaussian(ImageFloat3& output, const ImageFloat3& input, uint32_t seed);
    bool poisson(ImageFloat3& output, const ImageFloat3& input, uint32_t seed);

    float sigma = 0;
    float poissonScale = 0;
    float chromaticity = 0;
    int32_t type = 0;
};

}  // namespace hl::korvel
