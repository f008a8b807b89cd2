#include "korvel/core/ksi/error_diffusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace hl::korvel {

namespace {

// Just below 256: a value of 1 maps to 255 and 0.5 to just below 128.
constexpr float kScale = 255.99985f;

// Three rows of (width + 4) RGBA error entries; entry x + 2 belongs to column x.
class ErrorRows {
public:
    bool create(uint32_t width) {
        m_stride = size_t(width) + 4;
        m_data.reset(new (std::nothrow) float[3 * m_stride * 4]());
        return m_data != nullptr;
    }
    float* row(int r) { return m_data.get() + size_t(r) * m_stride * 4; }
    // Spreads the error d of channel c at column x over the kernel (weights in 48ths).
    void spread(uint32_t x, int c, float d) {
        float* r0 = row(0) + c;
        float* r1 = row(1) + c;
        float* r2 = row(2) + c;
        const size_t e = size_t(x) + 2;
        r0[(e + 1) * 4] += d * (7.0f / 48);
        r0[(e + 2) * 4] += d * (5.0f / 48);
        static constexpr float kNext[5] = {3, 5, 7, 5, 3}, kAfter[5] = {1, 3, 5, 3, 1};
        for (int k = 0; k < 5; ++k) {
            r1[(e - 2 + k) * 4] += d * (kNext[k] / 48);
            r2[(e - 2 + k) * 4] += d * (kAfter[k] / 48);
        }
    }
    // Row 0 drops, rows 1 and 2 move up, the new row 2 is zero.
    void shift() {
        const size_t bytes = m_stride * 4 * sizeof(float);
        std::memmove(row(0), row(1), 2 * bytes);
        std::memset(row(2), 0, bytes);
    }

private:
    std::unique_ptr<float[]> m_data;
    size_t m_stride = 0;
};

template <int C, class Pixel>
void channels(const Pixel& p, float out[4]) {
    std::memcpy(out, &p, C * sizeof(float));
}

// Four channels at a time: each channel's errors see the same operations in the same order as
// one channel alone, so the bytes do not change; a fourth lane of an RGB image is never read.
using Lanes = float __attribute__((vector_size(16)));
using LaneInts = int32_t __attribute__((vector_size(16)));

inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void addLanes(float* p, Lanes d) {
    const Lanes v = loadLanes(p) + d;
    std::memcpy(p, &v, sizeof v);
}

// Quantises rows [y0, y1) into `dst` (null: the bytes are dropped, only the errors move on).
template <int C, class Pixel>
bool quantiseRows(const Vector2d<Pixel>& src, Vector2d<Rgba8>* dst, uint32_t y0, uint32_t y1,
                  ErrorRows& err) {
    static constexpr float kNext[5] = {3, 5, 7, 5, 3}, kAfter[5] = {1, 3, 5, 3, 1};
    const uint32_t w = src.width;
    for (uint32_t y = y0; y < y1; ++y) {
        const Pixel* row = src.data + size_t(y) * w;
        float* r0 = err.row(0);
        float* r1 = err.row(1);
        float* r2 = err.row(2);
        for (uint32_t x = 0; x < w; ++x) {
            float v[4] = {0, 0, 0, 0};
            channels<C>(row[x], v);
            const size_t e = (size_t(x) + 2) * 4;
            Lanes q = loadLanes(v) * kScale + loadLanes(r0 + e);
            const Lanes top = q > kScale ? Lanes{} + kScale : q;
            q = q > 0.0f ? top : Lanes{};  // NaN becomes 0
            const LaneInts b = __builtin_convertvector(q, LaneInts);
            const Lanes d = q - __builtin_convertvector(b, Lanes);
            addLanes(r0 + e + 4, d * (7.0f / 48));
            addLanes(r0 + e + 8, d * (5.0f / 48));
            for (int k = 0; k < 5; ++k) {
                addLanes(r1 + e + size_t(k) * 4 - 8, d * (kNext[k] / 48));
                addLanes(r2 + e + size_t(k) * 4 - 8, d * (kAfter[k] / 48));
            }
            if (dst) {
                dst->data[size_t(y) * dst->width + x] =
                    Rgba8{uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]),
                          C == 4 ? uint8_t(b[3]) : uint8_t(255)};
            }
        }
        err.shift();
    }
    return true;
}

template <int C, class Pixel>
bool diffuseRows(const Vector2d<Pixel>& src, Vector2d<Rgba8>& dst, uint32_t y0, uint32_t y1,
                 DitherSeed seed) {
    const uint32_t w = src.width;
    y1 = std::min(y1, src.height);
    if (y0 >= y1 || w == 0) return true;
    ErrorRows err;
    if (!err.create(w)) return false;

    if (seed == DitherSeed::levels) {
        // The rows above run through the main loop below with their bytes thrown away.
        const uint32_t first = y0 >= 2 ? y0 - 2 : 0;
        return quantiseRows<C>(src, nullptr, first, y0, err) &&
               quantiseRows<C>(src, &dst, y0, y1, err);
    }
    // Seed from the two rows above the band, so that bands join without a visible seam.
    for (int64_t back = 2; back >= 1; --back) {
        const uint32_t y = y0 >= uint32_t(back) ? y0 - uint32_t(back) : 0;
        const Pixel* row = src.data + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            float v[4];
            channels<C>(row[x], v);
            for (int c = 0; c < C; ++c) {
                // The seed error is in units of the channel; out-of-range values seed nothing.
                const float u = v[c] >= 0.0f && v[c] <= 1.0f ? v[c] : 0.0f;
                const float k = float(uint32_t(u * 255.0f) % 256u);
                err.spread(x, c, u - k / 255.0f);
            }
        }
        err.shift();
    }

    return quantiseRows<C>(src, &dst, y0, y1, err);
}

}  // namespace

bool diffuseRgbRows(const Vector2d<float3>& src, Vector2d<Rgba8>& dst, uint32_t y0, uint32_t y1,
                    DitherSeed seed) {
    return diffuseRows<3>(src, dst, y0, y1, seed);
}

bool diffuseRgbaRows(const Vector2d<float4>& src, Vector2d<Rgba8>& dst, uint32_t y0, uint32_t y1) {
    return diffuseRows<4>(src, dst, y0, y1, DitherSeed::channelUnits);
}

}  // namespace hl::korvel
