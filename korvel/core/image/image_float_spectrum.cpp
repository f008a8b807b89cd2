/*
 * Moves the image into the frequency domain and turns a complex image back into power values. The
 * forward calls build on each other: fftConvolve() pads, toComplexPadded2() adds the transform,
 * and toComplexPadded() adds the shift. Each releases the destination on failure, so callers do
 * not find a half-finished result.
 */
#include "korvel/core/image/fft2d.h"
#include "korvel/core/image/image_complex.h"
#include "korvel/core/image/image_float.h"

namespace hl::korvel {

bool ImageFloat::fftConvolve(ImageComplex& destination, uint2 size) const {
    if (size.x < width || size.y < height || !destination.create(size) || !destination.data) {
        destination.release();
        return false;
    }
    // The loop below writes real parts within this image's area, so the imaginary parts and the
    // padding rely on this clear.
    destination.clear();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) destination.at(x, y).x = at(x, y);
    return true;
}

bool ImageFloat::toComplex(ImageComplex& destination, uint32_t threadCount) const {
    return toComplexPadded2(destination, size(), threadCount);
}

bool ImageFloat::toComplexPadded2(ImageComplex& destination, uint2 size,
                                  uint32_t threadCount) const {
    if (!fftConvolve(destination, size)) return false;
    if (Fft2d::transform(destination, threadCount)) return true;
    destination.release();
    return false;
}

bool ImageFloat::toComplexPadded(ImageComplex& destination, uint2 size,
                                 uint32_t threadCount) const {
    // The shift reads one buffer while writing another, so the transform is made in a local image
    // first.
    ImageComplex padded;
    if (!toComplexPadded2(padded, size, threadCount) || !destination.create(size) ||
        !destination.copyShifted(padded)) {
        destination.release();
        return false;
    }
    return true;
}

bool ImageFloat::fromComplexPower(const ImageComplex& source, float scale) {
    if (source.width != width || source.height != height || !source.data || !data) return false;
    const uint64_t n = pixelCount();
    for (uint64_t i = 0; i < n; ++i) {
        const float2 c = source.data[i];
        // A value of 3 + 4i with a scale of 0.5 gives 12.5.
        data[i] = (c.x * c.x + c.y * c.y) * scale;
    }
    return true;
}

}  // namespace hl::korvel
