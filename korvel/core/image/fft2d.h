#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "korvel/core/image/image_complex.h"

namespace hl::korvel {

/// One worker's transform objects and line buffers (defined with the transform library).
struct FftContext;

/// The threaded two-dimensional FFT of the lens effects: 1-D transforms of every row, then of
/// every column, each pass split into contiguous bands over `threadCount` threads (at most one
/// per line). Forward transforms are scaled by 1 / n per line, so a forward 2-D transform
/// carries 1 / (width * height) and an inverse one is unscaled: forward then inverse gives the
/// input back. Every call returns false, with the image unchanged and no thread started, when a
/// side is not a non-zero power of two. A worker that cannot be started is not fatal: its band
/// and the ones after it run on the calling thread.
class Fft2d {
public:
    static constexpr int32_t Forward = 0;
    static constexpr int32_t Inverse = 1;

    /// In-place 2-D transform of the complex image in `direction`; threadCount 0 counts as 1.
    static bool transformComplex(ImageComplex& image, int32_t direction, uint32_t threadCount);
    /// In-place forward 2-D transform of the real parts (imaginary parts are ignored); the
    /// result is the full complex spectrum.
    static bool transform(ImageComplex& image, uint32_t threadCount);
    /// One 1-D complex transform with the conventions above; `output` must have the input's size.
    static bool transform1d(FftContext& context, std::vector<std::complex<float>>& output,
                            const std::vector<std::complex<float>>& input, int32_t direction);
};

}  // namespace hl::korvel
