/*
 * Tests the sample buffer in memory: its image sizes, the two ways of post-processing, and the
 * conversion to 8-bit display pixels. After create the buffer holds sums and counts, and
 * postProcess works through them in tiles; after resize it holds one XYZ image, which postProcess
 * converts directly. Both routes end in the output image, from which the display image is
 * dithered. The tests write known values into the buffers, run a step and compare with values
 * worked out by hand or by a second computation.
 */
#include "korvel/core/ksi/ksi_old.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hl/os.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/ksi/error_diffusion.h"
#include "korvel/core/runtime/thread_region.h"
#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {
namespace {

struct IdentityTonemapping : Tonemapping {
    float3 map(float3& out, const float3& in) const override { return out = in; }
};

// Every colour becomes one fixed XYZ value.
struct ConstantTonemapping : Tonemapping {
    float3 xyz;
    float3 map(float3& out, const float3&) const override { return out = xyz; }
};

// A sample-mode buffer with every pixel holding the same sums: XYZ (1, 1, 1) over 4 samples and
// subpixel intensities of 1, which resolve to XYZ (1/3, 1/3, 1/3) at exposure 1.
void fillUniform(KsiOld& k) {
    const uint32_t w = k.resolution.x, h = k.resolution.y;
    // The radiance image has one column and one row more than the picture, hence the inclusive
    // limits and the stride of w + 1.
    for (uint32_t y = 0; y <= h; ++y)
        for (uint32_t x = 0; x <= w; ++x) k.radiance.data[x + y * (w + 1)] = {1, 1, 1};
    std::fill(k.intensity2x.data,
              k.intensity2x.data + size_t(k.intensity2x.width) * k.intensity2x.height, 1.0f);
    std::fill(k.counts.data, k.counts.data + size_t(w) * h, 4u);
}

TEST(KsiOldBuffer, CreateSizesTheSampleBuffersAndZeroesThem) {
    KsiOld k;
    EXPECT_EQ(k.sharpness(), 0.75f);
    ASSERT_TRUE(k.create({5, 3}, 40.0f, nullptr));
    // For 5 x 3 pixels radiance is one larger each way, intensity2x is 2n + 1, so 11 x 7, and
    // albedo2x and normal2x are 10 x 6.
    EXPECT_EQ(k.radiance.width, 6u);
    EXPECT_EQ(k.radiance.height, 4u);
    EXPECT_EQ(k.intensity2x.width, 11u);
    EXPECT_EQ(k.intensity2x.height, 7u);
    EXPECT_EQ(k.normal2x.width, 10u);
    EXPECT_EQ(k.albedo2x.height, 6u);
    EXPECT_EQ(k.counts.width, 5u);
    EXPECT_EQ(k.output.width, 5u);
    EXPECT_EQ(k.displayRgba8.height, 3u);
    EXPECT_EQ(k.tiles[1].width, KsiOld::kTileWidth);
    EXPECT_EQ(k.tiles[1].height, KsiOld::kTileHeight);
    EXPECT_EQ(k.sharpness(), 40.0f);
    float kernel[16];
    computeReconstructionKernel(kernel, 40.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(k.filterKernel()[i], kernel[i]);
    EXPECT_EQ(k.radiance.data[7].y, 0.0f);
    // Element 76 is the last of 11 * 7 = 77, and 14 is the last of the 15 counts, so the zeroing
    // is checked up to the end.
    EXPECT_EQ(k.intensity2x.data[76], 0.0f);
    EXPECT_EQ(k.counts.data[14], 0u);
    EXPECT_EQ(k.totalSamples(), 0u);

    k.counts.data[2] = 7;
    k.counts.data[14] = 0xFFFFFFFFu;
    // The sum is kept in 64 bits. In 32 bits 7 + 0xFFFFFFFF would wrap to 6.
    EXPECT_EQ(k.totalSamples(), 7u + 0xFFFFFFFFull);
    k.clear();
    EXPECT_EQ(k.totalSamples(), 0u);
    EXPECT_EQ(k.imageCount(true), 1u);  // no lens effects: denoising adds no step
}

TEST(KsiOldBuffer, PlainXyzModeHasNoCountsAndResizeKeepsSameResolution) {
    KsiOld k;
    ASSERT_TRUE(k.create({4, 4}, 0.0f, nullptr));
    // Resizing turns a sample-mode buffer into a plain XYZ one: the sums and counts are released
    // and resolved takes their place.
    ASSERT_TRUE(k.resize({8, 6}));
    EXPECT_EQ(k.counts.data, nullptr);
    EXPECT_EQ(k.radiance.data, nullptr);
    EXPECT_EQ(k.resolved.width, 8u);
    EXPECT_EQ(k.output.height, 6u);
    EXPECT_EQ(k.imageCount(true), 1u);
    EXPECT_EQ(k.totalSamples(), 0u);

    // The same resolution keeps the image and only lets go of the owner.
    k.resolved.data[5] = {1, 2, 3};
    int notASolver = 0;
    // The pointer does not lead to a solver, so resize may only clear it and must not read through
    // it.
    k.owner = reinterpret_cast<SolverOld*>(&notASolver);
    ASSERT_TRUE(k.resize({8, 6}));
    EXPECT_EQ(k.owner, nullptr);
    EXPECT_EQ(k.resolved.data[5].y, 2.0f);

    // The border is one pixel on each side, so resolved is 3 + 2 by 2 + 2, while output keeps the
    // picture's own size.
    ASSERT_TRUE(k.resizeWithBorder({3, 2}));
    EXPECT_EQ(k.resolved.width, 5u);
    EXPECT_EQ(k.resolved.height, 4u);
    EXPECT_EQ(k.output.width, 3u);
}

TEST(KsiOldBuffer, EnsureCountsFillsFromIterationsSaturating) {
    KsiOld k;
    k.header.iterations = 12;
    // Each of the six pixels gets the 12 iterations, which makes 72.
    k.ensureCounts({3, 2});
    ASSERT_NE(k.counts.data, nullptr);
    EXPECT_EQ(k.totalSamples(), 72u);
    k.header.iterations = 99;  // existing counts stay
    k.ensureCounts({3, 2});
    EXPECT_EQ(k.counts.data[0], 12u);

    KsiOld big;
    // Cutting this to 32 bits would leave a count of 5, so the conversion has to stop at the
    // largest value instead.
    big.header.iterations = (1ull << 32) + 5;
    big.ensureCounts({2, 1});
    EXPECT_EQ(big.counts.data[1], 0xFFFFFFFFu);
}

TEST(KsiOldPostProcess, XyzPathShiftsNegativeColoursAndCoversEveryPixel) {
    KsiOld k;
    ASSERT_TRUE(k.resize({37, 29}));
    for (uint32_t i = 0; i < 37 * 29; ++i) k.resolved.data[i] = {0.01f * (i % 50), 0.2f, 0.1f};
    // The sums are scaled by exposure over iterations, 3 / 2 = 1.5, which is the factor used for
    // the expected value below.
    k.header.iterations = 2;
    k.exposure = 3.0f;
    IdentityTonemapping identity;
    ASSERT_TRUE(k.postProcess(false, "linear", identity, false, false));
    for (uint32_t i = 0; i < 37 * 29; ++i) {
        const float3 in = k.resolved.data[i];
        // The shift is applied only when the smallest channel is negative, and it adds the same
        // amount to all three channels. A colour already in range stays as it is.
        float3 v = xyzToLinearSrgb({in.x * 1.5f, in.y * 1.5f, in.z * 1.5f});
        const float m = std::min({v.x, v.y, v.z});
        if (m < 0) v = {v.x - m, v.y - m, v.z - m};
        ASSERT_NEAR(k.output.data[i].x, std::min(v.x, 1.0f), 1e-6f) << i;
        ASSERT_NEAR(k.output.data[i].z, std::min(v.z, 1.0f), 1e-6f) << i;
    }

    // The colour is shifted so that its minimum is 0, then limited to 1.
    ConstantTonemapping fixed;
    // The smallest channel is -0.2, so 0.2 is added: 0, 0.7 and 1.6, of which the last is limited
    // to 1. The tone mapping ignores its input, so one pixel can stand for the rest.
    fixed.xyz = xyzFromLinearSrgb({-0.2f, 0.5f, 1.4f});
    ASSERT_TRUE(k.postProcess(false, "linear", fixed, false, false));
    const float3 p = k.output.data[100];
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.7f, 1e-5f);
    EXPECT_NEAR(p.z, 1.0f, 1e-6f);
    EXPECT_EQ(k.displayRgba8.data[100].a, 255);
}

TEST(KsiOldPostProcess, BorderedXyzImageReadsInsideTheBorder) {
    KsiOld k;
    ASSERT_TRUE(k.resizeWithBorder({2, 2}));
    for (uint32_t i = 0; i < 16; ++i) k.resolved.data[i] = {5, 5, 5};  // border
    // With the border resolved is 4 x 4, so element 1 + 1 * 4 is the picture's first pixel.
    // Reading without the offset would pick up a border value of 5, which ends as 1.
    k.resolved.data[1 + 1 * 4] = xyzFromLinearSrgb({0.25f, 0.25f, 0.25f});
    IdentityTonemapping identity;
    ASSERT_TRUE(k.postProcess(false, "linear", identity, false, false));
    EXPECT_NEAR(k.output.data[0].y, 0.25f, 1e-5f);
    EXPECT_NEAR(k.output.data[3].y, 1.0f, 1e-6f);
}

// Uniform sums give a uniform image whatever the tiling; a pixel with no samples is black in
// its tiles.
TEST(KsiOldPostProcess, TilesCoverTheImageAndEmptyPixelsAreBlack) {
    IdentityTonemapping identity;
    const float3 expected = xyzToLinearSrgb({1.0f / 3, 1.0f / 3, 1.0f / 3});
    // The widths differ by one pixel, and 961 is split into two tile columns. A seam between tiles
    // would show as a deviation from the uniform colour.
    for (const uint32_t width : {960u, 961u}) {
        for (const bool full : {false, true}) {
            KsiOld k;
            ASSERT_TRUE(k.create({width, 9}, 50.0f, nullptr));
            fillUniform(k);
            ASSERT_TRUE(k.postProcess(false, "linear", identity, full, false));
            for (uint32_t i = 0; i < width * 9; ++i) {
                ASSERT_NEAR(k.output.data[i].x, std::min(expected.x, 1.0f), 1e-4f)
                    << "width " << width << " pixel " << i;
                ASSERT_NEAR(k.output.data[i].y, std::min(expected.y, 1.0f), 1e-4f);
            }
        }
    }

    // 961 wide: two tile columns of 481 nominal pixels; the second (the last one processed)
    // starts 32 pixels early at 449. Pixel 480 lies in both.
    for (const bool full : {false, true}) {
        KsiOld k;
        ASSERT_TRUE(k.create({961, 4}, 50.0f, nullptr));
        fillUniform(k);
        // Pixel 480 in row 2 loses its samples but keeps its sums, so the count alone has to make
        // it black.
        k.counts.data[480 + 2 * 961] = 0;
        ASSERT_TRUE(k.postProcess(false, "linear", identity, full, false));
        // The second tile is 961 - 449 = 512 pixels wide, which is 1024 at doubled resolution.
        // With the full flag the last tile is found in tiles[0], without it in tiles[1].
        const uint32_t tw2 = 2 * (961 - 449);
        const ImageFloat3& tile = full ? k.tiles[0] : k.tiles[1];
        for (uint32_t dy = 0; dy < 2; ++dy) {
            for (uint32_t dx = 0; dx < 2; ++dx) {
                // Pixel 480 is 31 pixels into the tile, so it covers columns 62 and 63, and row 2
                // covers rows 4 and 5.
                const float3 v = tile.data[(2 * (480 - 449) + dx) + (4 + dy) * tw2];
                EXPECT_EQ(v.x + v.y + v.z, 0.0f);
            }
        }
        // Its neighbour is not.
        EXPECT_GT(tile.data[(2 * (478 - 449)) + 4 * tw2].y, 0.1f);
    }
}

TEST(KsiOldPostProcess, DenoisingATileKeepsAUniformImage) {
    KsiOld k;
    ASSERT_TRUE(k.create({40, 30}, 50.0f, nullptr));
    fillUniform(k);
    for (uint32_t i = 0; i < k.albedo2x.width * k.albedo2x.height; ++i) {
        k.albedo2x.data[i] = {0x3C00, 0x3C00, 0x3C00};  // 1.0 per sample... summed over 4
    }
    IdentityTonemapping identity;
    ASSERT_TRUE(k.postProcess(false, "linear", identity, true, true));
    const float3 expected = xyzToLinearSrgb({1.0f / 3, 1.0f / 3, 1.0f / 3});
    // The tolerance is ten times that of the test without denoising, since the denoiser need not
    // return a flat image exactly.
    for (uint32_t i = 0; i < 40 * 30; ++i)
        ASSERT_NEAR(k.output.data[i].y, std::min(expected.y, 1.0f), 1e-3f) << i;
}

// The scene's camera with bloom on: the sensor's sharpness, the lens planes and the step count
// follow it, and a pixel without samples stays black instead of smearing over the image.
TEST(KsiOldPostProcess, BloomPlanesFollowTheCameraAndIgnoreEmptyPixels) {
    korvel_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    korvel_sdk::Node camera = scene.createNode("camera", "cam");
    korvel_sdk::Node lens = scene.createNode("thinLens", "lens");
    korvel_sdk::Node sensor = scene.createNode("sensor", "sensor");
    ASSERT_TRUE(camera.input("lens").setNode(lens));
    ASSERT_TRUE(camera.input("sensor").setNode(sensor));
    ASSERT_TRUE(scene.settings(true).input("camera").setNode(camera));
    sensor.input("sharpness").setReal(130);
    sensor.input("bloom").input("apply").setString("atEnd");
    sensor.input("bloom").input("uniform").setReal(0.5);

    KsiOld k;
    ASSERT_TRUE(k.create({24, 16}, 50.0f, nullptr));
    // The buffer does not watch the scene: changed sensor inputs take effect when updateSharpness
    // is called. The value 130 is limited to 100.
    k.updateSharpness(scene);
    EXPECT_EQ(k.sharpness(), 100.0f);
    ASSERT_TRUE(k.lensEffects.bloomEnabled());
    ASSERT_NE(k.lensPlanes[0].data, nullptr);
    EXPECT_EQ(k.lensPlanes[0].width, 24u);  // bloom alone works at output resolution
    // Bloom adds one step to the plain image, and with bloom on denoising adds another.
    EXPECT_EQ(k.imageCount(false), 2u);
    EXPECT_EQ(k.imageCount(true), 3u);

    fillUniform(k);
    k.counts.data[5 + 7 * 24] = 0;
    // Radiance rows are 25 wide for 24 pixels, so this is the sum at column 12, row 8.
    k.radiance.data[12 + 8 * 25] = {500, 500, 500};  // a bright pixel to bloom
    k.exposure = 1.0f;
    IdentityTonemapping identity;
    ASSERT_TRUE(k.postProcess(false, "linear", identity, true, false));
    for (uint32_t i = 0; i < 24 * 16; ++i) {
        // A division by the pixel's count of 0 would give an infinity or NaN, which bloom could
        // then spread to other pixels.
        ASSERT_TRUE(std::isfinite(k.output.data[i].x) && std::isfinite(k.output.data[i].y)) << i;
    }
    for (uint32_t dy = 0; dy < 2; ++dy) {
        for (uint32_t dx = 0; dx < 2; ++dx) {
            // The tile is 48 wide at doubled resolution, so pixel (5, 7) covers columns 10 and 11
            // of rows 14 and 15.
            EXPECT_EQ(k.tiles[0].data[(10 + dx) + (14 + dy) * 48].y, 0.0f);
        }
    }

    sensor.input("bloom").input("apply").setString("never");
    k.updateSharpness(scene);
    EXPECT_EQ(k.lensPlanes[0].data, nullptr);
    EXPECT_EQ(k.imageCount(true), 1u);
}

TEST(KsiOldDisplay, DitheringAveragesTheExactLevelAndClampsWithoutDiffusing) {
    KsiOld k;
    ImageFloat3 half;
    ASSERT_TRUE(half.create({256, 200}));
    // Red lies between two levels, while green and blue lie outside 0..1. If their excess were
    // diffused, some neighbours would leave 255 or 0.
    std::fill(half.data, half.data + 256 * 200, float3{0.5f, 2.0f, -1.0f});
    k.makeDisplayImage("linear", &half, false);
    ASSERT_EQ(k.displayRgba8.width, 256u);
    double sum = 0;
    for (uint32_t i = 0; i < 256 * 200; ++i) {
        const Rgba8 p = k.displayRgba8.data[i];
        ASSERT_TRUE(p.r == 127 || p.r == 128) << int(p.r);
        ASSERT_EQ(p.g, 255);
        ASSERT_EQ(p.b, 0);
        ASSERT_EQ(p.a, 255);
        sum += p.r;
    }
    // A value is scaled by 255.99985, so 0.5 becomes 127.99992. The mean has to come close to
    // that, although each pixel is a whole level.
    EXPECT_NEAR(sum / (256 * 200), 127.99992, 2e-3);
    EXPECT_EQ(k.displayManaged.data, nullptr);  // the scratch image does not stay
}

TEST(KsiOldDisplay, DisplayTransformSwitchedOffShowsLinearValues) {
    KsiOld k;
    ASSERT_TRUE(k.output.create({16, 16}));
    std::fill(k.output.data, k.output.data + 256, float3{0.2f, 0.2f, 0.2f});
    // Dithering spreads neighbouring levels over the pixels, so the exact level is found only in
    // the mean.
    auto mean = [&] {
        double s = 0;
        for (uint32_t i = 0; i < 256; ++i) s += k.displayRgba8.data[i].g;
        return s / 256;
    };
    // A null image means the buffer's own output. With true as the last argument the call follows
    // displayTransform; with false it converts regardless of it.
    k.makeDisplayImage("sRGB", nullptr, true);
    EXPECT_NEAR(mean(), 255.99985 * 0.4845, 1.5);  // sRGB encoding of 0.2
    k.displayTransform = false;
    k.makeDisplayImage("sRGB", nullptr, true);
    // Unconverted, 0.2 gives a mean of 51.2; encoded as sRGB it is about 124.
    EXPECT_NEAR(mean(), 255.99985 * 0.2, 0.5);
    k.makeDisplayImage("sRGB", nullptr, false);  // writers always convert
    EXPECT_NEAR(mean(), 255.99985 * 0.4845, 1.5);
}

// The display image, converted in parallel and dithered on the buffer's row pool, against the
// same steps on this thread: the processor applied one row at a time, then the bands (one per
// processor, one per row when rows are fewer) one after another. Odd sizes, so that the bands
// are uneven and the conversion has a ragged last block.
TEST(KsiOldDisplay, ParallelImageHasTheBitsOfTheOneThreadSteps) {
    const uint32_t processors = uint32_t(std::max(1, hl::os::numLogicalProcessors(-1)));
    const korvel_sdk::impl::ColorProcessorHandle toSrgb = korvel_sdk::impl::createColorProcessor(
        *korvel_sdk::impl::sharedColorConfig(), "linear", "sRGB", "", "");
    ASSERT_TRUE(toSrgb);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and the factor 2^-24 brings them
        // to [0, 1). Values below 0 and above 1 are wanted, so that limiting is covered too.
        return float(seed >> 8) * 0x1p-24f * 1.4f - 0.1f;  // [-0.1, 1.3)
    };
    KsiOld k;  // one buffer: its pool is reused from size to size
    for (const uint2 size : {uint2{301, 53}, uint2{13, 5}, uint2{7, 1}}) {
        const uint32_t w = size.x, h = size.y;
        ImageFloat3 src;
        ASSERT_TRUE(src.create(size));
        // A braced list is evaluated from left to right, so the sequence and with it the image are
        // the same in each run.
        for (uint32_t i = 0; i < w * h; ++i) src.data[i] = {next(), next(), next()};
        k.makeDisplayImage("sRGB", &src, false);
        ASSERT_EQ(k.displayRgba8.width, w);
        ASSERT_EQ(k.displayRgba8.height, h);

        ImageFloat3 converted;
        ASSERT_TRUE(converted.create(size));
        std::memcpy(converted.data, src.data, sizeof(float3) * w * h);
        for (uint32_t y = 0; y < h; ++y) {
            toSrgb->apply(&converted.data[size_t(y) * w].x, int(w), 1, 3, sizeof(float),
                          sizeof(float3), std::ptrdiff_t(w) * sizeof(float3));
        }
        Vector2d<Rgba8> expected;
        ASSERT_TRUE(expected.create(size));
        // Error diffusion carries its error on within a band and not across bands, so the
        // reference has to use the same split. With 8 processors, 53 rows give 8 bands, 5 rows
        // give 5 and a single row gives 1.
        const uint32_t bands = std::min(processors, h);
        for (uint32_t b = 0; b < bands; ++b) {
            uint32_t y0 = 0, y1 = 0;
            ASSERT_TRUE(evenShare(h, bands, b, y0, y1));
            ASSERT_TRUE(diffuseRgbRows(converted, expected, y0, y1, DitherSeed::levels));
        }
        uint32_t differing = 0, first = 0;
        for (uint32_t i = 0; i < w * h; ++i) {
            const Rgba8 a = k.displayRgba8.data[i], e = expected.data[i];
            // The bytes have to be equal, without a tolerance. The first differing index is kept
            // so that the message can name its row and column.
            if (a.r != e.r || a.g != e.g || a.b != e.b || a.a != e.a) {
                if (differing++ == 0) first = i;
            }
        }
        EXPECT_EQ(differing, 0u) << w << " x " << h << ", first at row " << first / w << " column "
                                 << first % w;
    }
}

}  // namespace
}  // namespace hl::korvel
