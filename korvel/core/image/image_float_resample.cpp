/*
 * Resizes, shrinks and rotates the image by computing each output pixel from a copy of the old
 * pixels, because create() or the writes themselves replace the originals. resize() and
 * resizeFiltered() map output pixels to normalised positions with edgeToEdge() and hand them to
 * the bilinear or Catmull-Rom sampler. downsample() and resizeToSquare() first average with
 * downsampleBox() when shrinking, then call resize() if the size is not yet exact.
 */
#include <algorithm>
#include <cmath>

#include "korvel/core/image/image_float.h"

namespace hl::korvel {

namespace {

inline uint32_t clampIndex(int64_t i, uint32_t side) {
    return uint32_t(std::clamp<int64_t>(i, 0, int64_t(side) - 1));
}

// A cubic in nested form that equals b at t = 0 and c at t = 1. At t = 0.5 it gives (9b + 9c - a -
// d) / 16, so a = d = 1 with b = c = 0 yields -0.125: results can leave the range of the inputs.
inline float catmullRom(float a, float b, float c, float d, float t) {
    return (((1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d) * t +
             (a - 2.5f * b + 2.0f * c - 0.5f * d)) *
                t +
            (0.5f * c - 0.5f * a)) *
               t +
           b;
}

// The normalised position of output pixel i of n, so that the first and last pixels sample
// the outer edges; a single pixel samples the centre.
inline float edgeToEdge(uint32_t i, uint32_t n) { return n > 1 ? float(i) / float(n - 1) : 0.5f; }

// Rounds up so that a remainder still gets an output pixel: 10 / 4 gives 3.
inline uint32_t ceilDiv(uint32_t a, uint32_t b) { return uint32_t(std::ceil(float(a) / float(b))); }

}  // namespace

float ImageFloat::sampleBilinear(float u, float v) const {
    if (!data || width == 0 || height == 0) return 0.0f;
    const float x = float(width) * u - 0.5f, y = float(height) * v - 0.5f;
    const float fxFloor = std::floor(x), fyFloor = std::floor(y);
    // The fractions are taken before the indices are clamped. With a width of 4, u = 0 gives x =
    // -0.5, so both columns clamp to 0 and the edge pixel comes out unchanged; u = 0.5 gives x =
    // 1.5, the mean of columns 1 and 2.
    const float fx = x - fxFloor, fy = y - fyFloor;
    const int64_t ix = int64_t(fxFloor), iy = int64_t(fyFloor);
    const uint32_t x0 = clampIndex(ix, width), x1 = clampIndex(ix + 1, width);
    const uint32_t y0 = clampIndex(iy, height), y1 = clampIndex(iy + 1, height);
    return ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) * (1 - fy) +
           ((1 - fx) * at(x0, y1) + fx * at(x1, y1)) * fy;
}

float ImageFloat::sampleCatmullRom(float u, float v) const {
    if (!data || width == 0 || height == 0) return 0.0f;
    const float x = float(width) * u - 0.5f, y = float(height) * v - 0.5f;
    const float fxFloor = std::floor(x), fyFloor = std::floor(y);
    const float fx = x - fxFloor, fy = y - fyFloor;
    const int64_t ix = int64_t(fxFloor), iy = int64_t(fyFloor);
    uint32_t xs[4];
    // The four columns run from one left of the floor to two right of it. Each of four rows is
    // interpolated along x, then the four results along y.
    for (int k = 0; k < 4; ++k) xs[k] = clampIndex(ix - 1 + k, width);
    float rows[4];
    for (int r = 0; r < 4; ++r) {
        const uint32_t yy = clampIndex(iy - 1 + r, height);
        rows[r] = catmullRom(at(xs[0], yy), at(xs[1], yy), at(xs[2], yy), at(xs[3], yy), fx);
    }
    return catmullRom(rows[0], rows[1], rows[2], rows[3], fy);
}

void ImageFloat::resize(uint2 size) {
    // If this copy cannot be allocated, sampleBilinear() returns 0 for it, so the resized image is
    // filled with 0.
    const ImageFloat source(*this);
    if (!create(size)) return;
    for (uint32_t i = 0; i < height; ++i) {
        const float v = edgeToEdge(i, height);
        for (uint32_t j = 0; j < width; ++j)
            at(j, i) = source.sampleBilinear(edgeToEdge(j, width), v);
    }
}

void ImageFloat::resizeFiltered(uint2 size, bool clampNegative) {
    const ImageFloat source(*this);
    if (!create(size)) return;
    for (uint32_t i = 0; i < height; ++i) {
        const float v = edgeToEdge(i, height);
        for (uint32_t j = 0; j < width; ++j) {
            const float s = source.sampleCatmullRom(edgeToEdge(j, width), v);
            // The negated test turns NaN into 0 as well as the undershoot of the cubic.
            at(j, i) = clampNegative && !(s > 0.0f) ? 0.0f : s;
        }
    }
}

void ImageFloat::downsampleBox(uint2 factors) {
    if (factors.x < 1 || factors.y < 1 || !data || width == 0 || height == 0) return;
    const ImageFloat source(*this);
    if (!source.data) return;
    const uint32_t fx = factors.x, fy = factors.y;
    if (!create({ceilDiv(source.width, fx), ceilDiv(source.height, fy)})) return;
    // Windows of fx + 1 by fy + 1 pixels: neighbouring windows share an edge row and column.
    for (uint32_t i = 0; i < height; ++i) {
        // A height of 10 with fy = 4 gives three windows, over rows 0 to 4, 4 to 8 and 8 to 9; the
        // last is cut at the image edge.
        const uint32_t y0 = uint32_t(std::min<uint64_t>(uint64_t(i) * fy, source.height - 1));
        const uint32_t y1 = uint32_t(std::min<uint64_t>(uint64_t(y0) + fy, source.height - 1));
        for (uint32_t k = 0; k < width; ++k) {
            const uint32_t x0 = uint32_t(std::min<uint64_t>(uint64_t(k) * fx, source.width - 1));
            const uint32_t x1 = uint32_t(std::min<uint64_t>(uint64_t(x0) + fx, source.width - 1));
            float s = 0.0f;
            for (uint32_t y = y0; y <= y1; ++y)
                for (uint32_t x = x0; x <= x1; ++x) s += source.at(x, y);
            // Divides by the number of pixels really summed, so windows cut at the edge do not
            // come out darker.
            at(k, i) = s / float((x1 - x0 + 1) * (y1 - y0 + 1));
        }
    }
}

void ImageFloat::downsample(uint2 size) {
    if (!data || width == 0 || height == 0 || size.x == 0 || size.y == 0) return;
    if (size.x > width || size.y > height) return;
    // The rounded-up factor can overshoot the reduction. From 10 to 6 it is 2, which gives 5, and
    // resize() then brings it to 6; from 10 to 4 it is 3, which gives 4 at once.
    downsampleBox({ceilDiv(width, size.x), ceilDiv(height, size.y)});
    if (width != size.x || height != size.y) resize(size);
}

void ImageFloat::resizeToSquare(uint32_t side) {
    if (side == 0) return;
    // The width alone picks this path, whatever the height. A smaller side is box-averaged first,
    // so that the bilinear step does not skip over source pixels.
    if (side >= width) {
        resize({side, side});
        return;
    }
    if (height < side || !data) return;
    downsampleBox({ceilDiv(width, side), ceilDiv(height, side)});
    if (width != side || height != side) resize({side, side});
}

void ImageFloat::rotate(float angle) {
    if (!data || width == 0 || height == 0) return;
    const ImageFloat source(*this);
    if (!source.data) return;
    const float cx = float(width / 2), cy = float(height / 2);
    const float c = std::cos(angle), s = std::sin(angle);
    for (uint32_t i = 0; i < height; ++i) {
        const float dy = float(i) - cy;
        for (uint32_t j = 0; j < width; ++j) {
            const float dx = float(j) - cx;
            // Works backwards from the output pixel to its source, so the result has no holes. At
            // a quarter turn (c = 0, s = 1) the pixel one to the right of the centre reads the
            // source pixel one row below it.
            const float sx = std::round(cx + dx * c - dy * s);
            const float sy = std::round(cy + dx * s + dy * c);
            // The range is tested on the floats, because converting a negative or too large float
            // to uint32_t is undefined.
            const bool inside = sx >= 0 && sy >= 0 && sx < float(width) && sy < float(height);
            at(j, i) = inside ? source.at(uint32_t(sx), uint32_t(sy)) : 0.0f;
        }
    }
}

}  // namespace hl::korvel
