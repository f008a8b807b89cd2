#pragma once

#include <cstdint>

#include "hl/string.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

class ImageComplex;

/// The render core's single-channel float image: a Vector2d of float (rows one after another,
/// pixel (x, y) at x + y * width). Resampling addresses the image with normalised coordinates:
/// u in [0, 1] is the continuous position width * u - 0.5, so pixel centres lie at half-integers
/// and u = 0 and u = 1 are the outer edges; lookups outside clamp to the closest edge pixel.
/// Failed allocations leave the image empty; operations on an empty image do nothing.
/// Not thread-safe (only `median` uses threads, its own).
class ImageFloat : public Vector2d<float> {
public:
    ImageFloat() = default;
    /// Same size and pixels; empty when the pixels cannot be allocated.
    ImageFloat(const ImageFloat& other);
    ImageFloat(ImageFloat&&) noexcept = default;
    ImageFloat& operator=(ImageFloat&&) noexcept = default;

    uint2 size() const { return {width, height}; }
    uint64_t pixelCount() const { return uint64_t(width) * height; }
    float& at(uint32_t x, uint32_t y) { return data[x + uint64_t(y) * width]; }
    float at(uint32_t x, uint32_t y) const { return data[x + uint64_t(y) * width]; }

    // Whole-image arithmetic and reductions.

    /// Becomes a copy of `other`, normalised when asked. False, with this image empty, when the
    /// pixels cannot be allocated.
    bool assign(const ImageFloat& other, bool normalizeAfter);
    /// assign without normalising.
    bool copy(const ImageFloat& source) { return assign(source, false); }
    /// Becomes size.x x size.y pixels of 0. False, with this image empty, when the pixels cannot
    /// be allocated.
    bool resizeZeroed(uint2 size);
    void fill(float value);
    /// this += other per pixel over this image's size; `other` must be at least as large.
    void addImage(const ImageFloat& other);
    /// this *= other per pixel over this image's size; `other` must be at least as large.
    void multiplyImage(const ImageFloat& other);
    void multiply(float factor);
    /// Sum of all pixels, added in double precision; 0 for an empty image.
    double sum() const;
    /// Scales the pixels to sum 1 when their sum is above 0; otherwise leaves them.
    void normalize();
    /// The largest pixel, never below the smallest positive normal float.
    float maxValue() const;

    // Regions.

    /// Replaces the image by the inclusive rectangle between the corners (clamped into the
    /// image; corners in the wrong order give an empty image).
    void crop(int2 corner1, int2 corner2);
    /// Writes that rectangle of this image into `destination`.
    void copyRegion(ImageFloat& destination, int2 corner1, int2 corner2) const;
    /// Copies the size.x x size.y block at `sourceOrigin` of `source` to `destinationOrigin` of
    /// this image, skipping pixels outside either image.
    void paste(int2 destinationOrigin, int2 sourceOrigin, uint2 size, const ImageFloat& source);
    /// destination = `size` filled with `value`, this image pasted at (0, 0).
    void padTo(ImageFloat& destination, uint2 size, float value) const;
    /// Peels border rings whose pixels are all at or below the threshold (NaN stops the
    /// peeling) and returns the inclusive rectangle that remains. False, with the image
    /// emptied, when the peeling runs out of pixels.
    bool trimBounds(float threshold, uint2& minCorner, uint2& maxCorner);

    // Resampling.

    float sampleBilinear(float u, float v) const;
    float sampleCatmullRom(float u, float v) const;
    /// Bilinear resampling; the first and last output pixels sample the outer edges. A side of
    /// 1 samples the centre.
    void resize(uint2 size);
    /// Catmull-Rom resampling; with clampNegative, results not above 0 become 0.
    void resizeFiltered(uint2 size, bool clampNegative);
    /// Box average to ceil(width / fx) x ceil(height / fy); factors below 1 do nothing.
    void downsampleBox(uint2 factors);
    /// Box average by whole factors, then bilinear to the exact size; never enlarges.
    void downsample(uint2 size);
    void resizeToSquare(uint32_t side);
    /// Rotation about the image centre by `angle` radians, nearest source pixel, 0 outside.
    void rotate(float angle);

    // Filters.

    /// Becomes a Gaussian of deviation `sigma` (in pixels) centred on the image, normalised to
    /// sum 1: centred on the middle pixel of an odd side, between the two middle pixels of an
    /// even one. False for a zero side (or when the pixels cannot be allocated).
    bool gaussianKernel(uint2 size, float sigma);
    /// Blur by a kernelSize Gaussian, edge pixels repeated. sigma not above 0 leaves the image
    /// unchanged; a kernel with a zero side makes every pixel 0.
    void convolveGaussian(uint2 kernelSize, float sigma);
    /// 3 x 3 median on a pool of `threads` workers (0: one per logical processor), so that a
    /// render's filter keeps to the render's thread count; neighbours outside the image are left
    /// out (the mean of the middle two for an even count).
    void median(uint32_t threads = 0);

    // Frequency domain (forward transforms scaled by 1 / (width * height)).

    /// destination = this image as complex values (imaginary parts 0) zero-padded to `size`, this
    /// image top left: the input of an FFT convolution. False, with the destination empty, when
    /// `size` is smaller than the image or cannot be allocated.
    bool fftConvolve(ImageComplex& destination, uint2 size) const;
    /// destination = this image as complex values, then its forward 2-D transform. False, with
    /// the destination empty, when a side is not a power of two.
    bool toComplex(ImageComplex& destination, uint32_t threadCount) const;
    /// The same after zero-padding to `size` (this image top left); false when `size` is
    /// smaller than the image.
    bool toComplexPadded2(ImageComplex& destination, uint2 size, uint32_t threadCount) const;
    /// toComplexPadded2 with the zero frequency moved to (width / 2, height / 2).
    bool toComplexPadded(ImageComplex& destination, uint2 size, uint32_t threadCount) const;
    /// Every pixel = (re^2 + im^2) * scale; false unless the sizes match.
    bool fromComplexPower(const ImageComplex& source, float scale);

    // Diagnostics.

    /// Writes the image as an 8-bit grey picture (scale * value, clamped to [0, 255], NaN as 0)
    /// to `name`, or with inUserFolder to "//debug_images//" + name under the user folder.
    /// Failures are ignored.
    void saveDebugImage(const hl::String& name, float scale, bool inUserFolder) const;
};

}  // namespace hl::korvel
