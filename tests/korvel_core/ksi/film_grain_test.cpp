/*
 * Runs the film grain and image noise on small synthetic images and judges the results by
 * statistics, by exact bytes and by the grain object's own tables. The inputs are a flat grey,
 * whose spread comes from the noise alone, and a picture with 24 black columns beside a coloured
 * part, which shows grain where there should be none. Results come from apply() and are then
 * reduced with channelStats, meanLuminance or sameBytes. The grain tests pass empty output images,
 * while the noise test sizes its own first.
 */
#include "korvel/core/ksi/film_grain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "korvel/core/ksi/image_noise.h"

namespace hl::korvel {
namespace {

ImageFloat3 image(uint2 size, float3 (*f)(uint32_t, uint32_t)) {
    ImageFloat3 img;
    // EXPECT, since ASSERT returns without a value and this function has to return one.
    EXPECT_TRUE(img.create(size));
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) img.data[x + y * size.x] = f(x, y);
    return img;
}

// The size test comes first so that memcmp reads no further than both images reach. Bits are
// compared, so 0 and -0 count as different.
bool sameBytes(const ImageFloat3& a, const ImageFloat3& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.data, b.data, sizeof(float3) * a.width * a.height) == 0;
}

struct Stats {
    double mean = 0, deviation = 0;
};
Stats channelStats(const ImageFloat3& img, int channel) {
    const size_t n = size_t(img.width) * img.height;
    Stats s;
    for (size_t i = 0; i < n; ++i) s.mean += (&img.data[i].x)[channel];
    s.mean /= double(n);
    for (size_t i = 0; i < n; ++i) {
        const double d = (&img.data[i].x)[channel] - s.mean;
        s.deviation += d * d;
    }
    s.deviation = std::sqrt(s.deviation / double(n));
    return s;
}

double meanLuminance(const ImageFloat3& img) {
    double y = 0;
    const size_t n = size_t(img.width) * img.height;
    for (size_t i = 0; i < n; ++i)
        y += 0.2126729 * img.data[i].x + 0.7151522 * img.data[i].y + 0.072175 * img.data[i].z;
    return y / double(n);
}

float3 grey(uint32_t, uint32_t) { return {0.5f, 0.5f, 0.5f}; }
float3 halfBlack(uint32_t x, uint32_t) {
    return x < 24 ? float3{0, 0, 0} : float3{0.6f, 0.4f, 0.3f};
}

TEST(FilmGrain, TinyRadiiCopyAndBothMethodsMatchTheirModel) {
    const auto input = image({48, 40}, halfBlack);
    FilmGrain grain;
    ImageFloat3 out;
    ASSERT_TRUE(grain.apply(out, input, 0, 4, {0.004f, 0.5f, 0.0f}));
    EXPECT_TRUE(sameBytes(out, input));

    // Deviation 0: one radius, the mean; at 0.025 pixels the pixel-wise table is used.
    ASSERT_TRUE(grain.apply(out, input, 0, 4, {0.025f, 0.0f, 0.0f}));
    EXPECT_TRUE(grain.pixelwise);
    EXPECT_FLOAT_EQ(grain.logDeviation, 0.0f);
    EXPECT_NEAR(grain.radiusCap, 0.025f, 1e-6f);
    // At coverage 0.9999, discs of radius 0.025 need a mean of -ln(0.0001) / (pi x 0.025 x 0.025),
    // about 4690 per pixel, so the table has to reach past 4000.
    ASSERT_GT(grain.maxGrains, 4000u);  // about the density of a pixel at 0.9999
    for (uint32_t k = 1; k < grain.maxGrains; ++k)
        ASSERT_GE(grain.coverage[k], grain.coverage[k - 1]);
    EXPECT_NEAR(meanLuminance(out), meanLuminance(input), 1e-4);

    // Grain-wise (radius 0.06): black pixels away from bright ones get no grain.
    ASSERT_TRUE(grain.apply(out, input, 0, 4, {0.06f, 0.0f, 0.0f}));
    EXPECT_FALSE(grain.pixelwise);
    // Columns 22 and 23 are black too but lie next to the bright part, so they are left out. An
    // exact 0 also shows that matching the luminance adds no offset to black.
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 22; ++x) ASSERT_EQ(out.data[x + 48 * y].x, 0.0f) << x << "," << y;
    EXPECT_NEAR(meanLuminance(out), meanLuminance(input), 1e-4);
}

TEST(FilmGrain, CoarserGrainIsStrongerAndChromaticityZeroIsMonochrome) {
    const auto input = image({64, 64}, grey);
    FilmGrain grain;
    ImageFloat3 fine, coarse, colour;
    ASSERT_TRUE(grain.apply(fine, input, 3, 4, {0.04f, 0.0f, 0.0f}));
    ASSERT_TRUE(grain.apply(coarse, input, 3, 4, {0.12f, 0.3f, 0.0f}));
    const Stats f = channelStats(fine, 0), c = channelStats(coarse, 0);
    EXPECT_NEAR(f.mean, 0.5, 0.01);
    EXPECT_NEAR(c.mean, 0.5, 0.01);
    EXPECT_GT(f.deviation, 0.005);
    EXPECT_GT(c.deviation, 1.5 * f.deviation);
    // Chromaticity 0: the three channels of a grey pixel stay equal (up to the rounding of
    // the luminance match).
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        ASSERT_NEAR(coarse.data[i].x, coarse.data[i].y, 1e-5f);
        ASSERT_NEAR(coarse.data[i].y, coarse.data[i].z, 1e-5f);
    }
    ASSERT_TRUE(grain.apply(colour, input, 3, 4, {0.12f, 0.3f, 1.0f}));
    bool differs = false;
    for (uint32_t i = 0; i < 64 * 64; ++i) differs |= colour.data[i].x != colour.data[i].y;
    EXPECT_TRUE(differs);

    // Each channel moves by the same luminance change before limiting.
    const float3 moved = mixChromaticity({0.2f, 0.5f, 0.9f}, {0.3f, 0.4f, 0.95f}, 0.0f);
    // The changes are 0.1, -0.1 and 0.05, so l = 0.02126 - 0.07152 + 0.00361 = -0.04665 and the
    // result is about (0.1534, 0.4534, 0.8534).
    const float l = 0.2126f * 0.1f - 0.7152f * 0.1f + 0.0722f * 0.05f;
    EXPECT_NEAR(moved.x - 0.2f, l, 1e-6f);
    EXPECT_NEAR(moved.y - 0.5f, l, 1e-6f);
    EXPECT_NEAR(moved.z, std::min(0.9f + l, 1.0f), 1e-6f);
}

TEST(FilmGrain, SameInputsAndWorkersGiveTheSameBytes) {
    const auto input = image({40, 30}, halfBlack);
    for (float radius : {0.02f, 0.08f}) {
        // Separate objects, so equal bytes cannot come from state left in one of them; changing
        // only the third argument must change the picture.
        FilmGrain a, b;
        ImageFloat3 outA, outB;
        ASSERT_TRUE(a.apply(outA, input, 7, 3, {radius, 0.4f, 0.5f}));
        ASSERT_TRUE(b.apply(outB, input, 7, 3, {radius, 0.4f, 0.5f}));
        EXPECT_TRUE(sameBytes(outA, outB)) << radius;
        ASSERT_TRUE(b.apply(outB, input, 8, 3, {radius, 0.4f, 0.5f}));
        EXPECT_FALSE(sameBytes(outA, outB)) << radius;
    }
}

TEST(ImageNoise, TypesDeviationsAndRepeatability) {
    const auto input = image({64, 64}, grey);
    ImageNoise noise;
    ImageFloat3 out, again;
    ASSERT_TRUE(out.create({64, 64}));
    ASSERT_TRUE(again.create({64, 64}));

    // Unknown types leave the output.
    std::memcpy(out.data, input.data, sizeof(float3) * 64 * 64);
    // The output starts as grey while the input is halfBlack, so a copy of the input would show.
    ASSERT_TRUE(noise.apply(out, image({64, 64}, halfBlack), 0, {0.1f, 0.1f, 1.0f, 3}));
    EXPECT_TRUE(sameBytes(out, input));

    // Gaussian with full chromaticity: each channel's own deviation. The core's normal draw
    // returns the mean for the pairs outside the unit disk (1 - pi / 4 of them), which scales
    // the deviation by sqrt(pi / 4).
    ASSERT_TRUE(noise.apply(out, input, 0, {0.05f, 0.0f, 1.0f, 1}));
    Stats s = channelStats(out, 1);
    EXPECT_NEAR(s.mean, 0.5, 0.005);
    // 0.05 x sqrt(pi / 4) is 0.0443; the tolerance of 0.003 is tight enough to refuse an unscaled
    // 0.05.
    EXPECT_NEAR(s.deviation, 0.05 * std::sqrt(M_PI / 4), 0.003);
    ASSERT_TRUE(noise.apply(again, input, 0, {0.05f, 0.0f, 1.0f, 1}));
    EXPECT_TRUE(sameBytes(out, again));

    // Poisson: deviation sqrt(value) x scale; chromaticity 0 keeps grey pixels grey.
    ASSERT_TRUE(noise.apply(out, input, 0, {0.0f, 0.1f, 0.0f, 2}));
    s = channelStats(out, 0);
    EXPECT_NEAR(s.mean, 0.5, 0.005);
    // At 0.5 the formula gives sqrt(0.5) x 0.1, about 0.0707; the bound only asks for noise that
    // is clearly present.
    EXPECT_GT(s.deviation, 0.02);
    for (uint32_t i = 0; i < 64 * 64; ++i) ASSERT_FLOAT_EQ(out.data[i].x, out.data[i].z);
}

}  // namespace
}  // namespace hl::korvel
