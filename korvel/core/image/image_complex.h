#pragma once

#include <cstddef>
#include <cstdint>

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// A complex image: a Vector2d of float2 (real part, imaginary part), rows one after another.
/// The 2-D transforms of the lens effects work on it in place. Not thread-safe.
class ImageComplex : public Vector2d<float2> {
public:
    ImageComplex() = default;
    ImageComplex(ImageComplex&&) noexcept = default;
    ImageComplex& operator=(ImageComplex&&) noexcept = default;

    uint2 size() const { return {width, height}; }
    uint64_t pixelCount() const { return uint64_t(width) * height; }
    float2& at(uint32_t x, uint32_t y) { return data[x + uint64_t(y) * width]; }
    const float2& at(uint32_t x, uint32_t y) const { return data[x + uint64_t(y) * width]; }

    /// Every pixel becomes (0, 0).
    void clear();
    /// In-place 2-D transform (rows, then columns) with `fft1d` on the calling thread: forward
    /// scaled by 1 / (width * height), inverse unscaled. False, unchanged, unless both sides are
    /// non-zero powers of two.
    bool transform(bool inverse);
    /// This image (already of the source's size) receives the source with its quadrants swapped
    /// diagonally, moving the zero frequency to (width / 2, height / 2). False unless both sides
    /// are non-zero powers of two and the sizes match.
    bool copyShifted(const ImageComplex& source);
};

/// Whether n is a non-zero power of two.
constexpr bool isPowerOfTwo(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

/// In-place radix-2 FFT of n complex values held as separate real and imaginary arrays, in
/// single precision: forward scaled by 1 / n, inverse unscaled. False, unchanged, unless n is a
/// non-zero power of two.
bool fft1d(float* re, float* im, size_t n, bool inverse);

}  // namespace hl::korvel
