/*
 * Checks the converters' bytes against a slow error diffusion written out one channel at a time.
 * An image of seeded random values, odd ones included, goes through the converter and through
 * plainBand for the same band of rows, and the pixels that differ are counted. A band has to be
 * computable alone, so the reference rebuilds the error arriving from the two rows above before it
 * keeps any output. Both ways of doing that, chosen by DitherSeed, are covered.
 */
#include "korvel/core/ksi/error_diffusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hl/random.h"

namespace hl::korvel {
namespace {

// One channel at a time, as the kernel is written down: the converted bytes must match it.
template <int C, class Pixel>
std::vector<Rgba8> plainBand(const Vector2d<Pixel>& src, uint32_t y0, uint32_t y1,
                             DitherSeed seed) {
    constexpr float kScale = 255.99985f;
    static constexpr float kNext[5] = {3, 5, 7, 5, 3}, kAfter[5] = {1, 3, 5, 3, 1};
    const uint32_t w = src.width;
    // Three rows of error, the current one and the two below, with two spare cells at each end.
    // Pixel x sits at x + 2, so x = 0 writes from cell 0 and x = w - 1 up to cell w + 3; the spare
    // cells take what falls off the sides and are not read back.
    std::vector<float> err(3 * (w + 4) * 4, 0.0f);
    auto cell = [&](int r, uint32_t e, int c) -> float& { return err[(r * (w + 4) + e) * 4 + c]; };
    // The weights add up to 48 / 48: 7 + 5 ahead, 23 in the next row, 13 in the one after.
    auto spread = [&](uint32_t x, int c, float d) {
        const uint32_t e = x + 2;
        cell(0, e + 1, c) += d * (7.0f / 48);
        cell(0, e + 2, c) += d * (5.0f / 48);
        for (int k = 0; k < 5; ++k) {
            cell(1, e - 2 + k, c) += d * (kNext[k] / 48);
            cell(2, e - 2 + k, c) += d * (kAfter[k] / 48);
        }
    };
    auto shift = [&] {
        const size_t row = (w + 4) * 4;
        std::copy(err.begin() + row, err.end(), err.begin());
        std::fill(err.begin() + 2 * row, err.end(), 0.0f);
    };
    auto channel = [](const Pixel& p, int c) { return reinterpret_cast<const float*>(&p)[c]; };
    std::vector<Rgba8> out;
    auto quantise = [&](uint32_t from, uint32_t to, bool keep) {
        for (uint32_t y = from; y < to; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t bytes[4] = {0, 0, 0, 255};
                for (int c = 0; c < C; ++c) {
                    float q = channel(src.data[y * w + x], c) * kScale + cell(0, x + 2, c);
                    // The comparison is false for NaN, so NaN becomes 0, and infinity stops at
                    // 255.99985, whose whole part is 255. For 0.5 without incoming error, q is
                    // 127.999925: the byte is 127 and 0.999925 is spread.
                    q = q > 0.0f ? std::min(q, kScale) : 0.0f;
                    const uint32_t b = uint32_t(q) % 256u;
                    bytes[c] = uint8_t(b);
                    spread(x, c, q - float(b));
                }
                if (keep) out.push_back({bytes[0], bytes[1], bytes[2], bytes[3]});
            }
            shift();
        }
    };
    if (seed == DitherSeed::levels) {
        // Runs the full quantiser over up to two rows above and drops their bytes; at y0 = 0 the
        // range is empty and the band starts without error.
        quantise(y0 >= 2 ? y0 - 2 : 0, y0, false);
    } else {
        // Here a row's remainder ignores error from its neighbours and is in channel units: 0.5
        // leaves 0.5 - 127 / 255, about 0.00196. Above the image row 0 stands in, so y0 = 0 uses
        // it twice.
        for (uint32_t back = 2; back >= 1; --back) {
            const uint32_t y = y0 >= back ? y0 - back : 0;
            for (uint32_t x = 0; x < w; ++x) {
                for (int c = 0; c < C; ++c) {
                    const float v = channel(src.data[y * w + x], c);
                    const float u = v >= 0.0f && v <= 1.0f ? v : 0.0f;
                    spread(x, c, u - float(uint32_t(u * 255.0f) % 256u) / 255.0f);
                }
            }
            shift();
        }
    }
    quantise(y0, y1, true);
    return out;
}

// Mostly values in [0, 1], with some below, above, infinite and not a number.
float testValue(hl::PcgRng& rng) {
    const uint32_t kind = rng.uniformUInt(20);
    if (kind == 0) return std::numeric_limits<float>::quiet_NaN();
    if (kind == 1) return -rng.uniformFloat();
    if (kind == 2) return 1.0f + rng.uniformFloat();
    if (kind == 3) return std::numeric_limits<float>::infinity();
    return rng.uniformFloat();
}

template <int C, class Pixel, class Convert>
void expectPlainBytes(Convert convert, DitherSeed seed) {
    hl::PcgRng rng(7);
    Vector2d<Pixel> src;
    ASSERT_TRUE(src.create({37, 23}));
    for (size_t i = 0; i < size_t(src.width) * src.height; ++i) {
        float* p = reinterpret_cast<float*>(&src.data[i]);
        for (int c = 0; c < C; ++c) p[c] = testValue(rng);
    }
    // Whole image, a band at the top, one in the middle, the last row.
    const uint32_t bands[][2] = {{0, 23}, {0, 1}, {5, 12}, {22, 23}};
    for (const auto& band : bands) {
        Vector2d<Rgba8> dst;
        ASSERT_TRUE(dst.create({src.width, src.height}));
        ASSERT_TRUE(convert(src, dst, band[0], band[1]));
        const std::vector<Rgba8> want = plainBand<C>(src, band[0], band[1], seed);
        size_t k = 0, differ = 0;
        for (uint32_t y = band[0]; y < band[1]; ++y) {
            for (uint32_t x = 0; x < src.width; ++x, ++k) {
                // want starts at the band's first row, so k counts from 0 while y does not.
                const Rgba8 a = dst.data[y * src.width + x], b = want[k];
                differ += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
            }
        }
        EXPECT_EQ(differ, 0u) << "band " << band[0] << "-" << band[1];
    }
}

TEST(ErrorDiffusion, BytesMatchTheKernelAppliedChannelByChannel) {
    expectPlainBytes<3, float3>(
        [](auto& s, auto& d, uint32_t a, uint32_t b) { return diffuseRgbRows(s, d, a, b); },
        DitherSeed::channelUnits);
    expectPlainBytes<3, float3>(
        [](auto& s, auto& d, uint32_t a, uint32_t b) {
            return diffuseRgbRows(s, d, a, b, DitherSeed::levels);
        },
        DitherSeed::levels);
    expectPlainBytes<4, float4>(
        [](auto& s, auto& d, uint32_t a, uint32_t b) { return diffuseRgbaRows(s, d, a, b); },
        DitherSeed::channelUnits);
}

}  // namespace
}  // namespace hl::korvel
