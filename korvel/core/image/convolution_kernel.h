#pragma once

#include <cstdint>

#include "korvel/core/image/image_complex.h"
#include "korvel/core/image/image_float.h"

namespace hl::korvel {

/// A convolution kernel image and its spectrum at the transform size of the images it is
/// applied to, kept so that one kernel serves many convolutions.
struct ConvolutionKernel {
    ImageFloat image;
    ImageComplex spectrum;

    /// Copies `kernel`, normalised to sum 1 when asked (and the sum is positive). False, with
    /// the image empty, when it cannot be allocated.
    bool setImage(const ImageFloat& kernel, bool normalize);
    /// The forward 2-D transform of the image zero-padded to `size` (the image at the origin).
    /// False, with the spectrum empty, when `size` is smaller than the image or not a power of
    /// two on a side.
    bool computeSpectrum(uint2 size, uint32_t workers);
};

/// The convolution of `image` with the kernel whose spectrum is `kernelSpectrum` (made by
/// `ConvolutionKernel::computeSpectrum`): result(x, y) = |conv(ox + x, oy + y)|, at the image's
/// size, indices wrapping at the transform size. With the kernel centre as the offset and a
/// transform at least image + kernel - 1 wide and high this is the linear convolution, centred.
/// False, with `result` untouched, when the spectrum is smaller than the image or a transform
/// fails.
bool convolveWithKernel(const ImageComplex& kernelSpectrum, const ImageFloat& image, uint2 offset,
                        uint32_t workers, ImageFloat& result);

}  // namespace hl::korvel
