/*
 * Transforms complex images on the calling thread with its own radix-2 FFT, and rearranges spectra
 * by quadrant. The 2-D transform copies each row, then each column, into separate real and
 * imaginary scratch arrays, runs the 1-D routine on them and writes the line back. The quadrant
 * swap works from one image into another and needs both allocated beforehand.
 */
#include "korvel/core/image/image_complex.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace hl::korvel {

bool fft1d(float* re, float* im, size_t n, bool inverse) {
    if (!isPowerOfTwo(n)) return false;
    // The number of stages, log2(n): 3 for n = 8.
    const uint32_t m = static_cast<uint32_t>(std::countr_zero(n));

    // Bit-reversal permutation.
    for (size_t i = 1, j = 0; i < n; ++i) {
        // Adds one to j from the top bit downwards, so j runs through the bit-reversed values of
        // i. For n = 8, i = 1, 2, 3 gives j = 4, 2, 6.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        // Swaps each pair once; without the test, i = 4 with j = 1 would undo the swap made at i =
        // 1.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    // Butterflies; the twiddle step (c1, c2) is halved in angle at each stage by the half-angle
    // formulas, so no sine or cosine is called.
    float c1 = -1.0f, c2 = 0.0f;
    size_t l2 = 1;
    for (uint32_t stage = 0; stage < m; ++stage) {
        const size_t l1 = l2;
        l2 <<= 1;
        float u1 = 1.0f, u2 = 0.0f;
        for (size_t j = 0; j < l1; ++j) {
            for (size_t i = j; i < n; i += l2) {
                const size_t i1 = i + l1;
                const float t1 = u1 * re[i1] - u2 * im[i1];
                const float t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] += t1;
                im[i] += t2;
            }
            // Turns the twiddle (u1, u2) by one step, a complex multiplication by (c1, c2). z
            // keeps the new real part aside because u2 still needs the old u1.
            const float z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // c2 must be updated before c1, as both formulas use the old c1. After the first stage c1
        // = -1 gives c2 = 1, negated for a forward transform, and c1 = 0, which is the quarter
        // turn the 4-point stage needs.
        c2 = std::sqrt((1.0f - c1) / 2.0f);
        if (!inverse) c2 = -c2;
        c1 = std::sqrt((1.0f + c1) / 2.0f);
    }

    if (!inverse) {
        const float s = static_cast<float>(n);
        for (size_t i = 0; i < n; ++i) {
            re[i] /= s;
            im[i] /= s;
        }
    }
    return true;
}

void ImageComplex::clear() {
    if (data) std::memset(static_cast<void*>(data), 0, pixelCount() * sizeof(float2));
}

bool ImageComplex::transform(bool inverse) {
    if (!data || !isPowerOfTwo(width) || !isPowerOfTwo(height)) return false;
    const uint32_t longest = width > height ? width : height;
    // One block holds both arrays, each as long as the longer side. The non-throwing form turns a
    // failed allocation into false before any pixel has changed.
    std::unique_ptr<float[]> scratch(new (std::nothrow) float[2 * size_t(longest)]);
    if (!scratch) return false;
    float* re = scratch.get();
    float* im = re + longest;

    for (uint32_t y = 0; y < height; ++y) {
        float2* row = data + uint64_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) re[x] = row[x].x, im[x] = row[x].y;
        fft1d(re, im, width, inverse);
        for (uint32_t x = 0; x < width; ++x) row[x] = {re[x], im[x]};
    }
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 0; y < height; ++y) re[y] = at(x, y).x, im[y] = at(x, y).y;
        fft1d(re, im, height, inverse);
        for (uint32_t y = 0; y < height; ++y) at(x, y) = {re[y], im[y]};
    }
    return true;
}

bool ImageComplex::copyShifted(const ImageComplex& source) {
    if (!source.data || !data || width != source.width || height != source.height) return false;
    // Copying onto itself is refused because the swap reads `source` after this image has been
    // partly overwritten.
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height) || this == &source) return false;
    const uint32_t hw = width / 2, hh = height / 2;
    std::memcpy(static_cast<void*>(data), source.data, pixelCount() * sizeof(float2));
    // Sides of 1 have nothing to swap along that axis.
    for (uint32_t j = 0; j < hh; ++j) {
        for (uint32_t i = 0; i < hw; ++i) {
            // In a 4 x 4 image, source pixel (0, 0) goes to (2, 2) and (3, 0) goes to (1, 2).
            at(i + hw, j + hh) = source.at(i, j);
            at(i, j) = source.at(i + hw, j + hh);
            at(i + hw, j) = source.at(i, j + hh);
            at(i, j + hh) = source.at(i + hw, j);
        }
    }
    return true;
}

}  // namespace hl::korvel
