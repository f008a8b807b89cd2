/*
 * Builds Gaussian kernels, blurs with them by direct summation, and takes 3 x 3 medians. Both
 * filters keep the pixels they read apart from the ones they write, since a pixel overwritten
 * early would leak into its neighbours' results. convolveGaussian() takes its weights from
 * gaussianKernel() and repeats edge pixels through clampIndex(), while median() shares the pixels
 * out to pool workers and falls back to the calling thread.
 */
#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/runtime/region_pool.h"

namespace hl::korvel {

namespace {

inline uint32_t clampIndex(int64_t i, uint32_t side) {
    return uint32_t(std::clamp<int64_t>(i, 0, int64_t(side) - 1));
}

inline void sort2(float& a, float& b) {
    // The minimum is held in `lo` because b is overwritten before a, and both results need the two
    // original values.
    const float lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// The fifth smallest of nine values by a fixed network of 19 compare-exchanges.
inline float median9(float* p) {
    // The order of these pairs is part of the network, so they cannot be rearranged freely. The
    // values are reordered in place, which is why medianAt() passes its own local array.
    sort2(p[1], p[2]), sort2(p[4], p[5]), sort2(p[7], p[8]);
    sort2(p[0], p[1]), sort2(p[3], p[4]), sort2(p[6], p[7]);
    sort2(p[1], p[2]), sort2(p[4], p[5]), sort2(p[7], p[8]);
    sort2(p[0], p[3]), sort2(p[5], p[8]), sort2(p[4], p[7]);
    sort2(p[3], p[6]), sort2(p[1], p[4]), sort2(p[2], p[5]);
    sort2(p[4], p[7]), sort2(p[4], p[2]), sort2(p[6], p[4]);
    sort2(p[4], p[2]);
    return p[4];
}

// The 3 x 3 median at (x, y), neighbours outside the image left out.
float medianAt(const ImageFloat& img, uint32_t x, uint32_t y) {
    float v[9];
    uint32_t n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const int64_t yy = int64_t(y) + dy;
        if (yy < 0 || yy >= img.height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t xx = int64_t(x) + dx;
            if (xx < 0 || xx >= img.width) continue;
            v[n++] = img.at(uint32_t(xx), uint32_t(yy));
        }
    }
    if (n == 9) return median9(v);
    // Edges and corners: at most six values, sorted in place.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
    // n is at least 1, because (x, y) itself is inside the image. A corner with the values 1, 2,
    // 5, 9 gives (2 + 5) * 0.5 = 3.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5f;
}

}  // namespace

bool ImageFloat::gaussianKernel(uint2 size, float sigma) {
    if (size.x == 0 || size.y == 0) return false;
    if (!resizeZeroed(size)) return false;
    // The centre is in pixel indices: 2 for a side of 5, 1.5 for a side of 4, so the weights
    // mirror about it.
    const float cx = (static_cast<float>(size.x) - 1.0f) * 0.5f;
    const float cy = (static_cast<float>(size.y) - 1.0f) * 0.5f;
    const float sigma2 = sigma * sigma;
    for (uint32_t i = 0; i < size.y; ++i) {
        const float y = static_cast<float>(i) - cy;
        for (uint32_t j = 0; j < size.x; ++j) {
            const float x = static_cast<float>(j) - cx;
            data[j + uint64_t(i) * size.x] = std::exp((y * y * -0.5f - x * x * 0.5f) / sigma2);
        }
    }
    // Dividing by the actual sum stands in for the Gaussian's constant factor, and also makes up
    // for the tails cut off by the kernel's finite size.
    normalize();
    return true;
}

void ImageFloat::convolveGaussian(uint2 kernelSize, float sigma) {
    // The negated test also turns away a NaN sigma, and keeps 0 out of the division by sigma
    // squared.
    if (!data || width == 0 || height == 0 || !(sigma > 0.0f)) return;
    ImageFloat kernel;
    kernel.gaussianKernel(kernelSize, sigma);
    const ImageFloat source(*this);
    if (!source.data) return;
    // Without a kernel every sum is empty: the image becomes 0.
    const uint32_t kw = kernel.data ? kernel.width : 0, kh = kernel.data ? kernel.height : 0;
    for (uint32_t i = 0; i < height; ++i) {
        for (uint32_t j = 0; j < width; ++j) {
            float s = 0.0f;
            for (uint32_t r = 0; r < kh; ++r) {
                // Kernel element kh / 2 falls on the pixel itself: a side of 3 covers offsets -1
                // to 1, a side of 4 covers -2 to 1. The sum is signed, so rows above the image go
                // negative and clamp to row 0.
                const uint32_t y = clampIndex(int64_t(i) - kh / 2 + r, height);
                for (uint32_t c = 0; c < kw; ++c) {
                    const uint32_t x = clampIndex(int64_t(j) - kw / 2 + c, width);
                    s += kernel.at(c, r) * source.at(x, y);
                }
            }
            at(j, i) = s;
        }
    }
}

void ImageFloat::median(uint32_t threads) {
    if (!data || width == 0 || height == 0) return;
    ImageFloat result;
    if (!result.create(size())) return;
    const ImageFloat& source = *this;
    ThreadRegionPoolT<ThreadRegion> pool;
    // An item is a pixel number in row order, split into x and y by the width: with a width of 10,
    // item 23 is pixel (3, 2). The workers read this image and write to `result`, so no worker
    // sees a filtered neighbour.
    const bool pooled = pool.create(threads) && pool.run({0, 0}, size(), false, [&](ThreadRegion& w) {
        for (uint32_t item = w.begin; item < w.end; ++item) {
            const uint32_t x = item % width, y = item / width;
            result.at(x, y) = medianAt(source, x, y);
        }
    });
    // The fallback recomputes the whole image, so it does not matter whether a failed run() had
    // already written some pixels.
    if (!pooled) {
        hl::logWarning("Median filter runs on the calling thread: no worker could be started.");
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) result.at(x, y) = medianAt(source, x, y);
    }
    *this = std::move(result);
}

}  // namespace hl::korvel
