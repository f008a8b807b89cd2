/*
 * Convolves an image with a stored kernel by multiplying their spectra. The kernel image is set
 * first, because its spectrum is computed from it and does not follow later changes. The other
 * image is padded to the spectrum's size, multiplied, transformed back and read out through the
 * offset.
 */
#include "korvel/core/image/convolution_kernel.h"

#include <cmath>

#include "korvel/core/image/fft2d.h"

namespace hl::korvel {

bool ConvolutionKernel::setImage(const ImageFloat& kernel, bool normalize) {
    return image.assign(kernel, normalize);
}

bool ConvolutionKernel::computeSpectrum(uint2 size, uint32_t workers) {
    return image.toComplexPadded2(spectrum, size, workers);
}

bool convolveWithKernel(const ImageComplex& kernelSpectrum, const ImageFloat& image, uint2 offset,
                        uint32_t workers, ImageFloat& result) {
    const uint2 p = kernelSpectrum.size();
    if (!kernelSpectrum.data || !image.data) return false;
    ImageComplex f;
    if (!image.toComplexPadded2(f, p, workers)) return false;

    const uint64_t n = f.pixelCount();
    for (uint64_t i = 0; i < n; ++i) {
        const float2 a = f.data[i], b = kernelSpectrum.data[i];
        f.data[i] = {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
    }
    if (!Fft2d::transformComplex(f, Fft2d::Inverse, workers)) return false;

    ImageFloat r;
    if (!r.create(image.size()) || !r.data) return false;
    // Both forward transforms divided by Pw * Ph; one factor comes back here.
    const float scale = float(p.x) * float(p.y);
    for (uint32_t y = 0; y < r.height; ++y) {
        // The sum is taken in 64 bits so it cannot overflow before the modulo. With p.y = 8 and
        // offset.y = 6, y = 3 reads row 1.
        const uint32_t sy = uint32_t((uint64_t(offset.y) + y) % p.y);
        for (uint32_t x = 0; x < r.width; ++x) {
            const uint32_t sx = uint32_t((uint64_t(offset.x) + x) % p.x);
            r.at(x, y) = scale * std::fabs(f.at(sx, sy).x);
        }
    }
    // Moving only at the end lets `result` be the same object as `image`.
    result = std::move(r);
    return true;
}

}  // namespace hl::korvel
