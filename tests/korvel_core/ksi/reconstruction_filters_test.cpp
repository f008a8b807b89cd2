#include "korvel/core/ksi/reconstruction_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace hl::korvel {
namespace {

ImageFloat3 makeImage(uint32_t w, uint32_t h, const std::function<float3(uint32_t, uint32_t)>& f) {
    ImageFloat3 img;
    EXPECT_TRUE(img.create({w, h}));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.data[x + y * w] = f(x, y);
    return img;
}

// One-dimensional weight of the cell covering [lo, hi] output pixels under a Gaussian.
double cellWeight(double lo, double hi, double sigma) {
    const double s = sigma * std::sqrt(2.0);
    return 0.5 * (std::erf(hi / s) - std::erf(lo / s));
}

TEST(ReconstructionKernel, SymmetricNormalisedWithTheSharpnessSigma) {
    for (auto [sharpness, sigma] : {std::pair{0.0f, 0.55}, {100.0f, 0.3}, {50.0f, -1.0}}) {
        float k[16];
        computeReconstructionKernel(k, sharpness);
        double sum = 0;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                sum += k[r * 4 + c];
                EXPECT_NEAR(k[r * 4 + c], k[c * 4 + r], 1e-7);
                EXPECT_NEAR(k[r * 4 + c], k[(3 - r) * 4 + c], 1e-7);
                EXPECT_NEAR(k[r * 4 + c], k[r * 4 + 3 - c], 1e-7);
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << sharpness;
        if (sigma < 0) continue;
        // Separable: inner over outer cell is the ratio of the Gaussian's mass in [0, 0.5] and
        // [0.5, 1] output pixels.
        const double expected = cellWeight(0, 0.5, sigma) / cellWeight(0.5, 1.0, sigma);
        EXPECT_NEAR(k[5] / k[4], expected, expected * 2e-3) << sharpness;
        EXPECT_NEAR(k[5] / k[0], expected * expected, expected * expected * 4e-3);
    }
    // Sharper means more weight in the centre.
    float soft[16], sharp[16];
    computeReconstructionKernel(soft, 0);
    computeReconstructionKernel(sharp, 100);
    EXPECT_GT(sharp[5], soft[5]);
}

TEST(FireflyFactor, DampsALoneBrightSubpixelOnly) {
    const float dark[8] = {0.01f, 0.02f, 0.01f, 0.02f, 0.01f, 0.02f, 0.01f, 0.02f};
    const float g = fireflyFactor(dark, 10.0f);
    EXPECT_LT(g, 0.01f);
    EXPECT_GT(g, 0.0f);
    const float region[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    EXPECT_FLOAT_EQ(fireflyFactor(region, 10.0f), 1.0f);
    const float brighter[8] = {12, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f};
    EXPECT_LT(fireflyFactor(brighter, 10.0f), 1.0f);  // one brighter neighbour still damps
    EXPECT_FLOAT_EQ(fireflyFactor(dark, 0.0f), 1.0f);
}

TEST(EdgeFilter, FlatTilesKeepTheClampedTileAndBordersAreCopied) {
    const auto a = makeImage(6, 5, [](uint32_t, uint32_t) { return float3{1.5f, 0.7f, 2.0f}; });
    const auto b = makeImage(6, 5, [](uint32_t, uint32_t) { return float3{1.0f, 0.7f, 1.0f}; });
    auto t = makeImage(6, 5, [](uint32_t, uint32_t) { return float3{-9, -9, -9}; });
    edgeFilterRows(0, 5, t, a, b);
    for (uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(t.data[i].x, 1.0f);
        EXPECT_EQ(t.data[i].z, 1.0f);
    }
    // Borders copy the clamped tile even where the inside has edges.
    const auto edgeA = makeImage(6, 5, [](uint32_t x, uint32_t) {
        return x < 3 ? float3{0.1f, 0.1f, 0.1f} : float3{4, 4, 4};
    });
    const auto edgeB = makeImage(6, 5, [](uint32_t x, uint32_t y) {
        return x < 3 ? float3{0.1f, 0.1f, 0.1f} : float3{1, 1, float(y) * 0.1f};
    });
    edgeFilterRows(0, 5, t, edgeA, edgeB);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            if (x == 0 || y == 0 || x == 5 || y == 4) {
                EXPECT_EQ(t.data[x + 6 * y].z, edgeB.data[x + 6 * y].z) << x << "," << y;
            }
}

TEST(EdgeFilter, AClippedSubpixelOnAnEdgeMovesAlongTheColourLine) {
    // Unclamped columns 0.1 | 2 | 4 (grey); the clamped middle reads 1 but lies about half-way
    // along the line from the dark to the bright side.
    const float cols[3] = {0.1f, 2.0f, 4.0f};
    float3 guide[9], source[9];
    for (int k = 0; k < 9; ++k) {
        const float v = cols[k % 3];
        guide[k] = {v, v, v};
        source[k] = {std::min(v, 1.0f), std::min(v, 1.0f), std::min(v, 1.0f)};
    }
    const float c0 = (2.0f - 0.1f) / (4.0f - 0.1f);
    const float3 out = colourLinePixel(guide, source);
    EXPECT_NEAR(out.x, 0.1f * (1 - c0) + 1.0f * c0, 1e-3f);
    EXPECT_NEAR(out.y, out.x, 1e-6f);
    // Without an edge in the source the centre stays.
    for (auto& s : source) s = {1, 1, 1};
    EXPECT_FLOAT_EQ(colourLinePixel(guide, source).x, 1.0f);
}

// The kernel applied directly with subpixel coordinates limited to the image.
float3 directDownsample(const ImageFloat3& t, const float k[16], uint32_t x, uint32_t y) {
    float3 acc{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int sy = std::clamp(int(2 * y) - 1 + r, 0, int(t.height) - 1);
            const int sx = std::clamp(int(2 * x) - 1 + c, 0, int(t.width) - 1);
            const float3 p = t.data[sx + sy * t.width];
            acc.x += k[r * 4 + c] * p.x;
            acc.y += k[r * 4 + c] * p.y;
            acc.z += k[r * 4 + c] * p.z;
        }
    return acc;
}

TEST(Downsampling, ImageEdgesUseTheNearestSubpixelsAndFirefliesAreDamped) {
    float k[16];
    computeReconstructionKernel(k, 30);
    // Rising along rows and columns, so no subpixel stands out and nothing is damped.
    const auto tile = makeImage(10, 8, [](uint32_t x, uint32_t y) {
        return float3{0.05f * y + 0.01f * x, 0.02f * x, 0.5f};
    });
    ImageFloat3 out;
    ASSERT_TRUE(out.create({5, 4}));
    // Two workers: left columns 0-1 and right columns 2-4, each over all rows.
    downsampleRows(tile, out, k, {0, 0}, {0, 0}, {2, 4});
    downsampleRows(tile, out, k, {0, 0}, {2, 0}, {5, 4});
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const float3 want = directDownsample(tile, k, x, y);
            EXPECT_NEAR(out.data[x + 5 * y].x, want.x, 1e-5f) << x << "," << y;
            EXPECT_NEAR(out.data[x + 5 * y].y, want.y, 1e-5f) << x << "," << y;
        }

    // A lone bright subpixel at its pixel's measured position is damped; a bright block is not.
    auto lone = makeImage(8, 8, [](uint32_t x, uint32_t y) {
        return x == 4 && y == 4 ? float3{1, 1, 1} : float3{0.01f, 0.01f, 0.01f};
    });
    auto block = makeImage(8, 8, [](uint32_t x, uint32_t y) {
        return x >= 3 && x <= 6 && y >= 3 && y <= 6 ? float3{1, 1, 1} : float3{0.01f, 0.01f, 0.01f};
    });
    ImageFloat3 o1, o2;
    ASSERT_TRUE(o1.create({4, 4}));
    ASSERT_TRUE(o2.create({4, 4}));
    downsampleRows(lone, o1, k, {0, 0}, {0, 0}, {4, 4});
    downsampleRows(block, o2, k, {0, 0}, {0, 0}, {4, 4});
    const float undamped = directDownsample(lone, k, 2, 2).x;
    EXPECT_LT(o1.data[2 + 4 * 2].x, 0.5f * undamped);
    EXPECT_NEAR(o2.data[2 + 4 * 2].x, directDownsample(block, k, 2, 2).x, 1e-6f);
}

// Undamped, a lone bright subpixel goes through the kernel as it is: the light of sparse bright
// samples stays in the image. Each subpixel is still limited to 1 first.
TEST(Downsampling, UndampedALoneBrightSubpixelKeepsItsLight) {
    float k[16];
    computeReconstructionKernel(k, 30);
    auto lone = makeImage(8, 8, [](uint32_t x, uint32_t y) {
        if (x == 4 && y == 4) return float3{0.9f, 0.6f, 0.3f};
        return x <= 1 && y >= 6 ? float3{3, 3, 3} : float3{0.01f, 0.01f, 0.01f};
    });
    auto limited = makeImage(8, 8, [&](uint32_t x, uint32_t y) {
        const float3 p = lone.data[x + 8 * y];
        return float3{std::min(p.x, 1.0f), std::min(p.y, 1.0f), std::min(p.z, 1.0f)};
    });
    ImageFloat3 out;
    ASSERT_TRUE(out.create({4, 4}));
    downsampleRows(lone, out, k, {0, 0}, {0, 0}, {4, 4}, FireflyDamping::off);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const float3 want = directDownsample(limited, k, x, y);
            const float3 got = out.data[x + 4 * y];
            EXPECT_NEAR(got.x, want.x, 1e-5f) << x << "," << y;
            EXPECT_NEAR(got.y, want.y, 1e-5f) << x << "," << y;
            EXPECT_NEAR(got.z, want.z, 1e-5f) << x << "," << y;
        }
}

// The image a render ends with is not limited: a lone subpixel far above 1 keeps its light in
// the pixels around it, and the pixels keep what lies above 1 (the writers of integer pixels
// limit it): a sparse light-path splat carries the light of the empty subpixels about it.
TEST(Downsampling, UnlimitedALoneSplatKeepsItsLight) {
    float k[16];
    computeReconstructionKernel(k, 30);
    auto splat = makeImage(8, 8, [](uint32_t x, uint32_t y) {
        if (x == 4 && y == 4) return float3{12.0f, 6.0f, 0.3f};
        return x <= 1 && y >= 6 ? float3{3, 3, 3} : float3{0.01f, 0.01f, 0.01f};
    });
    ImageFloat3 out;
    ASSERT_TRUE(out.create({4, 4}));
    downsampleRows(splat, out, k, {0, 0}, {0, 0}, {4, 4}, FireflyDamping::off, ChannelLimit::none);
    float brightest = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const float3 want = directDownsample(splat, k, x, y);
            const float3 got = out.data[x + 4 * y];
            EXPECT_NEAR(got.x, want.x, 1e-5f) << x << "," << y;
            EXPECT_NEAR(got.y, want.y, 1e-5f) << x << "," << y;
            EXPECT_NEAR(got.z, want.z, 1e-5f) << x << "," << y;
            brightest = std::max(brightest, got.x);
        }
    EXPECT_GT(brightest, 1.0f);
    // The splat's pixel holds several times what its subpixel limited to 1 would give it.
    auto limited = makeImage(8, 8, [&](uint32_t x, uint32_t y) {
        const float3 p = splat.data[x + 8 * y];
        return float3{std::min(p.x, 1.0f), std::min(p.y, 1.0f), std::min(p.z, 1.0f)};
    });
    EXPECT_GT(out.data[2 + 4 * 2].x, 3 * directDownsample(limited, k, 2, 2).x);
}

}  // namespace
}  // namespace hl::korvel
