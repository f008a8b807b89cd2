/*
 * Fills, copies and scales the width x height floats behind `data`. The methods that change the
 * size go through `create` first and touch the pixels only once it has succeeded. `gaussianKernel`
 * builds on `resizeZeroed` and then `normalize`, which in turn divides by what `sum` returns.
 */
#include "korvel/core/runtime/image_float.h"

#include <cmath>
#include <cstring>

namespace hl::korvel {

double ImageFloat::sum() const {
    // Widened before the multiplication: 65536 x 65536 would wrap to 0 in 32 bits.
    const uint64_t n = uint64_t(width) * height;
    if (!data || n == 0) return 0.0;
    // Four running sums, so that the additions do not wait on each other.
    double s[4] = {0, 0, 0, 0};
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s[0] += data[i];
        s[1] += data[i + 1];
        s[2] += data[i + 2];
        s[3] += data[i + 3];
    }
    // The rest after the groups of four: with n = 10, items 8 and 9.
    for (; i < n; ++i) s[0] += data[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

void ImageFloat::normalize() {
    const double total = sum();
    // Written as a negation so that a NaN total also leaves the pixels unchanged, as a zero or
    // negative one does.
    if (!(total > 0.0)) return;
    const float scale = static_cast<float>(1.0 / total);
    const uint64_t n = uint64_t(width) * height;
    for (uint64_t i = 0; i < n; ++i) data[i] *= scale;
}

bool ImageFloat::assign(const ImageFloat& other, bool normalizeAfter) {
    if (this == &other) {
        if (normalizeAfter) normalize();
        return true;
    }
    if (!create({other.width, other.height})) return false;
    const uint64_t n = uint64_t(width) * height;
    if (n && other.data) std::memcpy(data, other.data, n * sizeof(float));
    if (normalizeAfter) normalize();
    return true;
}

bool ImageFloat::resizeZeroed(uint2 size) {
    if (!create(size)) return false;
    const uint64_t n = uint64_t(width) * height;
    if (n) std::memset(data, 0, n * sizeof(float));
    return true;
}

bool ImageFloat::gaussianKernel(uint2 size, float sigma) {
    if (size.x == 0 || size.y == 0) return false;
    if (!resizeZeroed(size)) return false;
    // The centre in pixel indices: 2 for a width of 5, 1.5 for a width of 4, which puts x at -1.5,
    // -0.5, 0.5 and 1.5.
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
    normalize();
    return true;
}

}  // namespace hl::korvel
