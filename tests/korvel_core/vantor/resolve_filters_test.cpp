#include "korvel/core/vantor/cpu/resolve_filters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "korvel/core/runtime/region_pool.h"

namespace hl::korvel::vantor::cpu {
namespace {

ImageFloat3 ramp(uint32_t w, uint32_t h) {
    ImageFloat3 img;
    EXPECT_TRUE(img.create({w, h}));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.data[x + y * w] = {float(x), float(y), 0.25f * x + y};
    return img;
}

TEST(Resolve, UnitCentreWeightsSumEachBlock) {
    const auto src = ramp(12, 10);
    float w[16] = {};
    w[5] = w[6] = w[9] = w[10] = 1;
    ImageFloat3 out;
    ASSERT_TRUE(out.create({6, 5}));
    // Two regions of one crop, split at column 3.
    resolveRegion(w, src, out, {0, 0}, {3, 5}, {0, 0}, {6, 5}, false);
    resolveRegion(w, src, out, {3, 0}, {6, 5}, {0, 0}, {6, 5}, false);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            const float3 o = out.data[x + 6 * y];
            EXPECT_FLOAT_EQ(o.x, 4 * (2 * x + 0.5f)) << x << "," << y;
            EXPECT_FLOAT_EQ(o.y, 4 * (2 * y + 0.5f)) << x << "," << y;
        }
}

TEST(Resolve, CropEdgesRepeatTheirFirstAndLastSourcePixels) {
    const auto src = ramp(12, 10);
    ImageFloat3 out;
    ASSERT_TRUE(out.create({6, 5}));
    struct Case {
        int tap;      // the one weight set to 1
        uint2 pixel;  // output pixel examined
        float wantX, wantY;
    };
    // Tap 0 reads (2x - 1, 2y - 1); tap 15 reads (2x + 2, 2y + 2).
    const Case cases[] = {
        {0, {0, 0}, 0, 0},    // left and top crop edge: first column and row repeated
        {0, {3, 2}, 5, 3},    // inside: the real neighbours
        {15, {5, 4}, 11, 9},  // right and bottom crop edge: last column and row repeated
        {15, {2, 1}, 6, 4},
    };
    for (const Case& c : cases) {
        float w[16] = {};
        w[c.tap] = 1;
        resolveRegion(w, src, out, {0, 0}, {6, 5}, {0, 0}, {6, 5}, false);
        const float3 o = out.data[c.pixel.x + 6 * c.pixel.y];
        EXPECT_FLOAT_EQ(o.x, c.wantX) << c.tap << " " << c.pixel.x << "," << c.pixel.y;
        EXPECT_FLOAT_EQ(o.y, c.wantY) << c.tap << " " << c.pixel.x << "," << c.pixel.y;
    }
    // A region inside the crop reads its real neighbours across the region's edges, and the
    // clamp flag limits every loaded channel, margins included.
    float w[16] = {};
    w[0] = 1;
    resolveRegion(w, src, out, {2, 2}, {4, 4}, {0, 0}, {6, 5}, true);
    EXPECT_FLOAT_EQ(out.data[2 + 6 * 2].x, 1.0f);
    EXPECT_FLOAT_EQ(out.data[2 + 6 * 2].z, 1.0f);
    float z[16] = {};
    z[0] = 1;
    resolveRegion(z, src, out, {2, 2}, {4, 4}, {0, 0}, {6, 5}, false);
    EXPECT_FLOAT_EQ(out.data[2 + 6 * 2].x, 3.0f);
    EXPECT_FLOAT_EQ(out.data[2 + 6 * 2].y, 3.0f);
}

TEST(ColourLineFilter, FlatOrEdgelessNeighbourhoodsAndBordersKeepTheSource) {
    const uint2 size{9, 7};
    ImageFloat3 flatGuide, edgeGuide, source, smooth, out;
    for (ImageFloat3* img : {&flatGuide, &edgeGuide, &source, &smooth, &out})
        ASSERT_TRUE(img->create(size));
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) {
            const uint32_t i = x + y * size.x;
            flatGuide.data[i] = {2, 2, 2};
            // A soft edge: one clipped column between dark and bright.
            const float v = x < 4 ? 0.1f : x == 4 ? 2.0f : 4.0f;
            edgeGuide.data[i] = {v, v, v};
            source.data[i] = {std::min(v, 1.0f), std::min(v, 1.0f), std::min(v, 1.0f)};
            smooth.data[i] = {0.4f, 0.4f, 0.4f};
        }
    ThreadRegionPoolT<ThreadRegion> pool;
    ASSERT_TRUE(pool.create(4));
    auto run = [&](const ImageFloat3& guide, const ImageFloat3& src) {
        ASSERT_TRUE(pool.run({0, 0}, size, false,
                             [&](ThreadRegion& w) { colourLineFilter(w, out, guide, src); }));
    };
    auto expectSource = [&](const ImageFloat3& src, bool bordersOnly) {
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                const bool border = x == 0 || y == 0 || x + 1 == size.x || y + 1 == size.y;
                if (bordersOnly && !border) continue;
                EXPECT_EQ(out.data[x + y * size.x].x, src.data[x + y * size.x].x) << x << "," << y;
            }
    };
    run(flatGuide, source);
    expectSource(source, false);
    run(edgeGuide, smooth);
    expectSource(smooth, false);
    // With an edge in both, the clipped column moves towards the dark side; the border stays.
    run(edgeGuide, source);
    expectSource(source, true);
    for (uint32_t y = 1; y + 1 < size.y; ++y) {
        EXPECT_LT(out.data[4 + y * size.x].x, 0.7f) << y;
        EXPECT_EQ(out.data[3 + y * size.x].x, 0.1f) << y;
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
