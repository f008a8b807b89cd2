// Texel lookups in cached images and in linear texels: the closest texel, bilinear and bicubic
// B-spline filters. Each lookup works out its addresses and weights once, then reads the texels
// of its footprint through one reader for the stored format, four channels at a time. A texel's
// index is its column's offset plus its row's: row by row in a cached image, by tiles in linear
// texels.
#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __F16C__
#include <immintrin.h>
#endif

#include "korvel/core/runtime/half_float.h"
#include "korvel_nodes.h"

namespace hl::korvel_nodes {

using hl::korvel::TextureImage;
using hl::korvel::TextureImageFormat;

namespace {

using Lanes = float __attribute__((vector_size(16)));

inline Lanes splat(float v) { return Lanes{v, v, v, v}; }
inline Texel texelOf(Lanes v) { return {v[0], v[1], v[2], v[3]}; }

// Readers of one stored layout: texel i as (r, g, b, a).
struct GrayReader {
    const float* f;
    Lanes at(uint64_t i) const { return Lanes{f[i], f[i], f[i], 1}; }
};
struct RgbReader {
    const float* f;
    Lanes at(uint64_t i) const {
        const float* p = f + i * 3;
        return Lanes{p[0], p[1], p[2], 1};
    }
};
struct RgbaReader {
    const float* f;
    Lanes at(uint64_t i) const {
        Lanes v;
        std::memcpy(&v, f + i * 4, sizeof v);
        return v;
    }
};
struct HalfReader {
    const uint16_t* h;
    Lanes at(uint64_t i) const {
        const uint16_t* p = h + i * 4;
#ifdef __F16C__
        const __m128 v = _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        Lanes r;
        std::memcpy(&r, &v, sizeof r);
        return r;
#else
        using hl::korvel::halfToFloat;
        return Lanes{halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2]), halfToFloat(p[3])};
#endif
    }
};

struct LevelReader {
    const uint8_t* levels;
    const float* values;
    Lanes at(uint64_t i) const {
        const uint8_t* p = levels + i * 4;
        return Lanes{values[p[0]], values[256 + p[1]], values[512 + p[2]], values[768 + p[3]]};
    }
};

// Runs f with the reader of the image's layout; an unknown layout reads (0, 0, 0, 1).
template <class F>
Texel withReader(const TextureImage& image, F f) {
    const float* p = image.floats();
    switch (image.format) {
        case TextureImageFormat::Gray32f:
            return f(GrayReader{p});
        case TextureImageFormat::Rgb32f:
            return f(RgbReader{p});
        case TextureImageFormat::Rgba32f:
            return f(RgbaReader{p});
        default:
            break;
    }
    return {};
}

template <class F>
Texel withReader(const LinearTexels& t, F f) {
    if (t.levels) return f(LevelReader{t.texels.data, t.values.data});
    if (t.half) return f(HalfReader{reinterpret_cast<const uint16_t*>(t.texels.data)});
    return f(RgbaReader{reinterpret_cast<const float*>(t.texels.data)});
}

struct RowMajor {
    uint32_t width;
    uint64_t column(uint32_t x) const { return x; }
    uint64_t row(uint32_t y) const { return uint64_t(y) * width; }
};
struct Tiled {
    const LinearTexels& t;
    uint64_t column(uint32_t x) const { return t.columnOffset(x); }
    uint64_t row(uint32_t y) const { return t.rowOffset(y); }
};
RowMajor addressOf(const TextureImage& image) { return {image.width}; }
Tiled addressOf(const LinearTexels& texels) { return {texels}; }

template <class Image>
uint64_t clampedIndex(const Image& image, uint32_t x, uint32_t y) {
    x = std::min(x, image.width ? image.width - 1 : 0);
    y = std::min(y, image.height ? image.height - 1 : 0);
    const auto address = addressOf(image);
    return address.row(y) + address.column(x);
}

// The four texels a bilinear lookup blends and their weights, in the order they are summed.
struct Bilinear {
    uint64_t index[4];
    float weight[4];
};

// Texel centres at half-integer positions: columns wrap, rows clamp.
template <class Address>
Bilinear bilinearFootprint(const Address& address, uint32_t width, uint32_t height, float x,
                           float y) {
    const uint32_t ix = uint32_t(std::min(std::max(std::trunc(x), 0.0f), float(width - 1)));
    const uint32_t iy = uint32_t(std::min(std::max(std::trunc(y), 0.0f), float(height - 1)));
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    uint32_t ny, nx;
    float ty, tx;
    if (fy < 0.5f) {
        ny = iy ? iy - 1 : 0;
        ty = fy + 0.5f;
    } else {
        ny = iy + 1 < height ? iy + 1 : iy;
        ty = 1.5f - fy;
    }
    if (fx < 0.5f) {
        nx = ix ? ix - 1 : width - 1;
        tx = fx + 0.5f;
    } else {
        nx = ix + 1 < width ? ix + 1 : 0;
        tx = 1.5f - fx;
    }
    const uint64_t row = address.row(iy), next = address.row(ny);
    const uint64_t column = address.column(ix), nextColumn = address.column(nx);
    return {{row + column, row + nextColumn, next + column, next + nextColumn},
            {ty * tx, ty * (1 - tx), (1 - ty) * tx, (1 - ty) * (1 - tx)}};
}

template <class Reader>
Texel blend(const Reader& texels, const Bilinear& b) {
    const Lanes t0 = texels.at(b.index[0]), t1 = texels.at(b.index[1]);
    const Lanes t2 = texels.at(b.index[2]), t3 = texels.at(b.index[3]);
    Lanes r = splat(0);
    r += splat(b.weight[0]) * t0;
    r += splat(b.weight[1]) * t1;
    r += splat(b.weight[2]) * t2;
    r += splat(b.weight[3]) * t3;
    return texelOf(r);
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

template <class Image>
Texel bicubic(const Image& image, float x, float y) {
    if (!image.width || !image.height) return {};
    const float cx = x - 0.5f;
    const float cy = y - 0.5f;
    // Truncated toward zero, not floored: the first half texel has a negative fraction.
    const int64_t ix = int64_t(cx);
    const int64_t iy = int64_t(cy);
    float wx[4], wy[4];
    bsplineWeights(cx - float(ix), wx);
    bsplineWeights(cy - float(iy), wy);
    const auto address = addressOf(image);
    uint64_t columns[4], rows[4];
    for (int i = 0; i < 4; ++i) {
        columns[i] = address.column(wrapIndex(ix - 1 + i, image.width));
        rows[i] = address.row(wrapIndex(iy - 1 + i, image.height));
    }
    return withReader(image, [&](const auto& texels) {
        Lanes r = splat(0);
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) r += splat(wx[i] * wy[j]) * texels.at(rows[j] + columns[i]);
        }
        return texelOf(r);
    });
}

template <class Image>
Texel bilinear(const Image& image, float x, float y) {
    if (!image.width || !image.height) return {};
    const Bilinear b = bilinearFootprint(addressOf(image), image.width, image.height, x, y);
    return withReader(image, [&](const auto& texels) { return blend(texels, b); });
}

template <class Image>
Texel closest(const Image& image, uint32_t x, uint32_t y) {
    const uint64_t i = clampedIndex(image, x, y);
    return withReader(image, [&](const auto& texels) { return texelOf(texels.at(i)); });
}

}  // namespace

Texel closestTexel(const TextureImage& image, uint32_t x, uint32_t y) {
    return closest(image, x, y);
}

Texel sampleBilinear(const TextureImage& image, float x, float y) { return bilinear(image, x, y); }

Texel sampleBicubic(const TextureImage& image, float x, float y) { return bicubic(image, x, y); }

Texel closestTexel(const LinearTexels& texels, uint32_t x, uint32_t y) {
    return closest(texels, x, y);
}

Texel sampleBilinear(const LinearTexels& texels, float x, float y) {
    return bilinear(texels, x, y);
}

Texel sampleBicubic(const LinearTexels& texels, float x, float y) { return bicubic(texels, x, y); }

}  // namespace hl::korvel_nodes
