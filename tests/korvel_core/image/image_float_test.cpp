/*
 * Checks the float image on tiny inputs whose results can be worked out by hand: Gaussian weights
 * against the closed formula, a sum large enough to expose single precision, and normalising,
 * copying and resizing. Each test builds its own images, and a builder call that must succeed is
 * asserted first, because the lines after it read the pixel array directly.
 */
#include "korvel/core/image/image_float.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

TEST(ImageFloat, GaussianKernelIsCentredAndNormalised) {
    struct Case {
        uint32_t width;
        // Offsets are pixel positions measured from the middle, j - (width - 1) / 2: width 4 gives
        // -1.5 to 1.5 with no pixel at 0, width 3 gives -1, 0 and 1.
        float offsets[4];
    };
    const Case cases[] = {{4, {-1.5f, -0.5f, 0.5f, 1.5f}}, {3, {-1.0f, 0.0f, 1.0f}}};
    const float sigma = 1.3f;
    for (const Case& c : cases) {
        ImageFloat k;
        ASSERT_TRUE(k.gaussianKernel({c.width, 1}, sigma));
        ASSERT_EQ(k.width, c.width);
        double total = 0;
        for (uint32_t j = 0; j < c.width; ++j) {
            total += std::exp(-0.5 * c.offsets[j] * c.offsets[j] / (sigma * sigma));
        }
        for (uint32_t j = 0; j < c.width; ++j) {
            const double expected =
                std::exp(-0.5 * c.offsets[j] * c.offsets[j] / (sigma * sigma)) / total;
            EXPECT_NEAR(k.data[j], expected, 1e-6) << c.width << " " << j;
        }
        EXPECT_NEAR(k.sum(), 1.0, 1e-6);
    }

    // Two dimensions: the value is the product of the row and column weights.
    ImageFloat k2;
    ASSERT_TRUE(k2.gaussianKernel({4, 3}, 0.8f));
    EXPECT_NEAR(k2.sum(), 1.0, 1e-6);
    EXPECT_FLOAT_EQ(k2.data[1 + 1 * 4], k2.data[2 + 1 * 4]);
    // Rows 0 and 1 of three lie at offsets -1 and 0. The column factor cancels in the quotient,
    // which leaves exp(-0.5 / 0.64).
    EXPECT_NEAR(k2.data[0] / k2.data[1 * 4], std::exp(-0.5 / (0.8 * 0.8)), 1e-5);

    EXPECT_FALSE(k2.gaussianKernel({0, 3}, 1.0f));
    EXPECT_FALSE(k2.gaussianKernel({3, 0}, 1.0f));
}

TEST(ImageFloat, SumInDoublePrecision) {
    // 2^24 + 1 + 1 + ...: a float running sum would stop growing at 2^24.
    ImageFloat img;
    ASSERT_TRUE(img.resizeZeroed({9, 1}));
    img.data[0] = 16777216.0f;
    for (uint32_t i = 1; i < 9; ++i) img.data[i] = 1.0f;
    EXPECT_EQ(img.sum(), 16777224.0);
    EXPECT_EQ(ImageFloat().sum(), 0.0);
}

TEST(ImageFloat, NormalizeAssignAndResizeZeroed) {
    ImageFloat src;
    ASSERT_TRUE(src.resizeZeroed({3, 2}));
    EXPECT_EQ(src.sum(), 0.0);
    src.normalize();  // sum 0: unchanged
    EXPECT_EQ(src.data[0], 0.0f);
    src.data[1] = 1.0f;
    src.data[4] = 3.0f;

    ImageFloat copy;
    ASSERT_TRUE(copy.assign(src, false));
    EXPECT_EQ(copy.width, 3u);
    EXPECT_EQ(copy.height, 2u);
    EXPECT_EQ(copy.data[4], 3.0f);
    EXPECT_NE(copy.data, src.data);

    ImageFloat norm;
    ASSERT_TRUE(norm.assign(src, true));
    EXPECT_FLOAT_EQ(norm.data[1], 0.25f);
    EXPECT_FLOAT_EQ(norm.data[4], 0.75f);
    EXPECT_EQ(src.data[4], 3.0f);

    src.data[0] = -8.0f;  // negative sum: unchanged
    src.normalize();
    EXPECT_EQ(src.data[4], 3.0f);

    ASSERT_TRUE(norm.resizeZeroed({2, 2}));
    EXPECT_EQ(norm.count, 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(norm.data[i], 0.0f);
    // 65536 * 65537 is 2^32 + 65536, which 32 bits would wrap to 65536. The call must refuse it
    // and leave the image empty, not still holding the old 2 x 2 pixels.
    EXPECT_FALSE(norm.resizeZeroed({65536, 65537}));
    EXPECT_EQ(norm.data, nullptr);
    EXPECT_EQ(norm.width, 0u);
}

}  // namespace
}  // namespace hl::korvel
