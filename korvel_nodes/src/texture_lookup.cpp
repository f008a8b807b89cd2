// Texel lookups in cached images: the closest texel, bilinear and bicubic B-spline filters.
#include <algorithm>
#include <cmath>

#include "korvel_nodes.h"

namespace hl::korvel_nodes {

using hl::korvel::TextureImage;
using hl::korvel::TextureImageFormat;

Texel closestTexel(const TextureImage& image, uint32_t x, uint32_t y) {
    x = std::min(x, image.width ? image.width - 1 : 0);
    y = std::min(y, image.height ? image.height - 1 : 0);
    const uint64_t index = uint64_t(y) * image.width + x;
    const float* f = image.floats();
    switch (image.format) {
        case TextureImageFormat::Gray32f:
            return {f[index], f[index], f[index], 1};
        case TextureImageFormat::Rgb32f:
            return {f[index * 3], f[index * 3 + 1], f[index * 3 + 2], 1};
        case TextureImageFormat::Rgba32f:
            return {f[index * 4], f[index * 4 + 1], f[index * 4 + 2], f[index * 4 + 3]};
        default:
            break;
    }
    return {};
}

namespace {

void accumulate(Texel& sum, const Texel& t, float w) {
    sum.r += w * t.r;
    sum.g += w * t.g;
    sum.b += w * t.b;
    sum.a += w * t.a;
}

// The four weights of the uniform cubic B-spline at t.
void bsplineWeights(float t, float w[4]) {
    const float s = 1 - t;
    w[0] = s * s * s / 6;
    w[1] = t * t * t / 2 - t * t + 2.0f / 3;
    w[2] = s * s * s / 2 - s * s + 2.0f / 3;
    w[3] = t * t * t / 6;
}

// A non-negative remainder: index -1 is the last one.
uint32_t wrapIndex(int64_t i, uint32_t n) {
    const int64_t r = i % int64_t(n);
    return uint32_t(r < 0 ? r + n : r);
}

}  // namespace

Texel sampleBilinear(const TextureImage& image, float x, float y) {
    if (!image.width || !image.height) return {};
    const uint32_t ix = uint32_t(std::min(std::max(std::trunc(x), 0.0f), float(image.width - 1)));
    const uint32_t iy =
        uint32_t(std::min(std::max(std::trunc(y), 0.0f), float(image.height - 1)));
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    uint32_t ny, nx;
    float ty, tx;
    if (fy < 0.5f) {  // rows clamp
        ny = iy ? iy - 1 : 0;
        ty = fy + 0.5f;
    } else {
        ny = iy + 1 < image.height ? iy + 1 : iy;
        ty = 1.5f - fy;
    }
    if (fx < 0.5f) {  // columns wrap
        nx = ix ? ix - 1 : image.width - 1;
        tx = fx + 0.5f;
    } else {
        nx = ix + 1 < image.width ? ix + 1 : 0;
        tx = 1.5f - fx;
    }
    Texel r{0, 0, 0, 0};
    accumulate(r, closestTexel(image, ix, iy), ty * tx);
    accumulate(r, closestTexel(image, nx, iy), ty * (1 - tx));
    accumulate(r, closestTexel(image, ix, ny), (1 - ty) * tx);
    accumulate(r, closestTexel(image, nx, ny), (1 - ty) * (1 - tx));
    return r;
}

Texel sampleBicubic(const TextureImage& image, float x, float y) {
    if (!image.width || !image.height) return {};
    const float cx = x - 0.5f;
    const float cy = y - 0.5f;
    // Truncated toward zero, not floored: the first half texel has a negative fraction.
    const int64_t ix = int64_t(cx);
    const int64_t iy = int64_t(cy);
    float wx[4], wy[4];
    bsplineWeights(cx - float(ix), wx);
    bsplineWeights(cy - float(iy), wy);
    Texel r{0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const uint32_t row = wrapIndex(iy - 1 + j, image.height);
        for (int i = 0; i < 4; ++i) {
            const uint32_t column = wrapIndex(ix - 1 + i, image.width);
            accumulate(r, closestTexel(image, column, row), wx[i] * wy[j]);
        }
    }
    return r;
}

}  // namespace hl::korvel_nodes
