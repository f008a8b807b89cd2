#pragma once

#include <complex>
#include <memory>

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// The render core's single-channel float image: a Vector2d of float (rows one after another).
/// Not thread-safe.
class ImageFloat : public Vector2d<float> {
public:
    ImageFloat() = default;

    /// Sum of all pixels, added in double precision; 0 for an empty image.
    double sum() const;
    /// Scales the pixels to sum 1 when their sum is above 0; otherwise leaves them.
    void normalize();
    /// Becomes a copy of `other`, normalised when asked. False, with this image empty, when the
    /// pixels cannot be allocated.
    bool assign(const ImageFloat& other, bool normalizeAfter);
    /// Becomes size.x x size.y pixels of 0. False, with this image empty, when the pixels cannot
    /// be allocated.
    bool resizeZeroed(uint2 size);
    /// Becomes a Gaussian of deviation `sigma` (in pixels) centred on the image, normalised to
    /// sum 1: centred on the middle pixel of an odd side, between the two middle pixels of an
    /// even one. False for a zero side (or when the pixels cannot be allocated).
    bool gaussianKernel(uint2 size, float sigma);
};

/// What an FFT convolution keeps between its passes: two float images and six complex
/// transform buffers, all empty at first; the buffers go before the images.
struct ConvolutionKernel {
    ImageFloat images[2];
    std::unique_ptr<std::complex<float>[]> transforms[6];
};

}  // namespace hl::korvel
