/*
 * Provides the whole-image arithmetic and the rectangle operations of a float image stored row
 * after row, on top of the storage managed by its Vector2d base. Methods that take on a new size
 * call create() first and stop when it fails, so their pixel loops run on storage that matches
 * width and height. The copy constructor goes through assign(), and crop() uses such a copy as a
 * stable source while its own storage is replaced. Pixel counts are formed in 64 bits, because the
 * product of two 32-bit sides can exceed 32 bits.
 */
#include "korvel/core/image/image_float.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hl::korvel {

double ImageFloat::sum() const {
    const uint64_t n = uint64_t(width) * height;
    if (!data || n == 0) return 0.0;
    // Four running sums, so that the additions do not wait on each other.
    double s[4] = {0, 0, 0, 0};
    uint64_t i = 0;
    // Takes whole groups of four and leaves the tail to the next loop: with n = 10 the groups
    // start at 0 and 4, and pixels 8 and 9 go to s[0].
    for (; i + 4 <= n; i += 4) {
        s[0] += data[i];
        s[1] += data[i + 1];
        s[2] += data[i + 2];
        s[3] += data[i + 3];
    }
    for (; i < n; ++i) s[0] += data[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

void ImageFloat::normalize() {
    const double total = sum();
    // The negated comparison also returns on a NaN sum. A zero sum would give an infinite scale,
    // and a negative one would flip the signs of the pixels.
    if (!(total > 0.0)) return;
    const float scale = static_cast<float>(1.0 / total);
    const uint64_t n = uint64_t(width) * height;
    for (uint64_t i = 0; i < n; ++i) data[i] *= scale;
}

bool ImageFloat::assign(const ImageFloat& other, bool normalizeAfter) {
    // Self-assignment must not reach create(), which could replace the pixels before they are
    // read.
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

// The result of assign() is dropped here, so a failed allocation shows as null data;
// convolveGaussian() and rotate() test their copies for it.
ImageFloat::ImageFloat(const ImageFloat& other) : Vector2d<float>() { assign(other, false); }

void ImageFloat::fill(float value) {
    const uint64_t n = pixelCount();
    if (data) std::fill(data, data + n, value);
}

void ImageFloat::addImage(const ImageFloat& other) {
    if (!data || !other.data || other.width < width || other.height < height) return;
    for (uint32_t y = 0; y < height; ++y) {
        // Each image is stepped by its own width, so a larger `other` contributes its top left
        // part.
        float* dst = data + uint64_t(y) * width;
        const float* src = other.data + uint64_t(y) * other.width;
        for (uint32_t x = 0; x < width; ++x) dst[x] += src[x];
    }
}

void ImageFloat::multiplyImage(const ImageFloat& other) {
    if (!data || !other.data || other.width < width || other.height < height) return;
    for (uint32_t y = 0; y < height; ++y) {
        float* dst = data + uint64_t(y) * width;
        const float* src = other.data + uint64_t(y) * other.width;
        for (uint32_t x = 0; x < width; ++x) dst[x] *= src[x];
    }
}

void ImageFloat::multiply(float factor) {
    const uint64_t n = data ? pixelCount() : 0;
    for (uint64_t i = 0; i < n; ++i) data[i] *= factor;
}

float ImageFloat::maxValue() const {
    constexpr float kSmallest = 1.17549435e-38f;
    const uint64_t n = data ? pixelCount() : 0;
    float m[4] = {kSmallest, kSmallest, kSmallest, kSmallest};
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // std::max(m, pixel) keeps m when the pixel is NaN, because the comparison is false, so
        // NaN pixels drop out of the result.
        for (int k = 0; k < 4; ++k) m[k] = std::max(m[k], data[i + k]);
    }
    for (; i < n; ++i) m[0] = std::max(m[0], data[i]);
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

void ImageFloat::copyRegion(ImageFloat& destination, int2 corner1, int2 corner2) const {
    // A zero side has to leave here: clampTo() would hand std::clamp an upper bound of -1, below
    // its lower bound of 0.
    if (!data || width == 0 || height == 0) {
        destination.release();
        return;
    }
    auto clampTo = [](int32_t v, uint32_t side) {
        return uint32_t(std::clamp<int64_t>(v, 0, int64_t(side) - 1));
    };
    // For a width of 10, a corner x of -3 becomes 0 and 25 becomes 9. A rectangle wholly outside
    // the image therefore still yields the nearest edge pixels.
    const uint32_t x1 = clampTo(corner1.x, width), x2 = clampTo(corner2.x, width);
    const uint32_t y1 = clampTo(corner1.y, height), y2 = clampTo(corner2.y, height);
    if (x2 < x1 || y2 < y1) {
        destination.release();
        return;
    }
    const uint32_t w = x2 - x1 + 1;
    if (!destination.create({w, y2 - y1 + 1})) return;
    for (uint32_t y = y1; y <= y2; ++y) {
        std::memcpy(destination.data + uint64_t(y - y1) * w, data + x1 + uint64_t(y) * width,
                    w * sizeof(float));
    }
}

void ImageFloat::crop(int2 corner1, int2 corner2) {
    // copyRegion() resizes its destination before it reads pixels, so the source has to be a
    // separate copy. If that copy cannot be allocated, its null data makes copyRegion() release
    // this image.
    const ImageFloat source(*this);
    source.copyRegion(*this, corner1, corner2);
}

void ImageFloat::paste(int2 destinationOrigin, int2 sourceOrigin, uint2 size,
                       const ImageFloat& source) {
    if (!data || !source.data) return;
    for (uint32_t j = 0; j < size.y; ++j) {
        // Signed 64-bit positions let negative origins be tested before the cast to unsigned. With
        // destinationOrigin.y = -2 and sourceOrigin.y = 0, j = 0 and 1 are skipped and j = 2
        // copies source row 2 to row 0.
        const int64_t sy = int64_t(sourceOrigin.y) + j, dy = int64_t(destinationOrigin.y) + j;
        if (sy < 0 || dy < 0 || sy >= source.height || dy >= height) continue;
        for (uint32_t i = 0; i < size.x; ++i) {
            const int64_t sx = int64_t(sourceOrigin.x) + i, dx = int64_t(destinationOrigin.x) + i;
            if (sx < 0 || dx < 0 || sx >= source.width || dx >= width) continue;
            at(uint32_t(dx), uint32_t(dy)) = source.at(uint32_t(sx), uint32_t(sy));
        }
    }
}

void ImageFloat::padTo(ImageFloat& destination, uint2 size, float value) const {
    if (!destination.create(size)) return;
    destination.fill(value);
    // `this->` is needed because the parameter hides size(). When the destination is smaller than
    // this image, paste() drops the overhang.
    destination.paste({0, 0}, {0, 0}, this->size(), *this);
}

bool ImageFloat::trimBounds(float threshold, uint2& minCorner, uint2& maxCorner) {
    // NaN counts as content, so it stops the peeling like a bright pixel.
    auto clear = [&](uint32_t x, uint32_t y) { return at(x, y) <= threshold; };
    if (data && width > 1 && height > 1) {
        // ex and ey are distances from the first to the last column and row, so peeling a ring
        // takes 2 from each while the start moves by 1. A 6 x 6 image with content in columns and
        // rows 2 to 3 goes through ex = 5, 3, 1 and returns (2, 2) and (3, 3).
        uint32_t x0 = 0, y0 = 0, ex = width - 1, ey = height - 1;
        for (;;) {
            bool ringClear = true;
            for (uint32_t y = y0; y <= y0 + ey && ringClear; ++y)
                ringClear = clear(x0, y) && clear(x0 + ex, y);
            for (uint32_t x = x0; x <= x0 + ex && ringClear; ++x)
                ringClear = clear(x, y0) && clear(x, y0 + ey);
            if (!ringClear) break;
            ex = ex > 2 ? ex - 2 : 0;
            ey = ey > 2 ? ey - 2 : 0;
            if (ex == 0 || ey == 0) break;
            ++x0;
            ++y0;
        }
        if (ex != 0 && ey != 0) {
            // Equal numbers of rings came off all four sides, so the rectangle has the same centre
            // as the full image.
            minCorner = {x0, y0};
            maxCorner = {x0 + ex, y0 + ey};
            return true;
        }
    }
    release();
    return false;
}

}  // namespace hl::korvel
