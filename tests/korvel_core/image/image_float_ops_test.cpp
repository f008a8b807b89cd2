#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "korvel/core/image/image_complex.h"
#include "korvel/core/image/image_float.h"
#include "tests/support/process_threads.h"

namespace hl::korvel {
namespace {

// Pixel (x, y) = x + 100 y: every pixel says where it came from.
ImageFloat indexed(uint2 size) {
    ImageFloat img;
    EXPECT_TRUE(img.create(size));
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) img.at(x, y) = float(x + 100 * y);
    return img;
}

ImageFloat random(uint2 size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    ImageFloat img;
    EXPECT_TRUE(img.create(size));
    for (uint64_t i = 0; i < img.pixelCount(); ++i) img.data[i] = d(rng);
    return img;
}

TEST(ImageFloatOps, CropCopyRegionPasteAndPad) {
    struct Case {
        int2 c1, c2;
        uint2 size;
        float first;  // the value of the result's pixel (0, 0)
    };
    const Case cases[] = {
        {{2, 3}, {5, 4}, {4, 2}, 302},
        {{-5, -5}, {100, 100}, {10, 10}, 0},
        {{9, 9}, {9, 9}, {1, 1}, 909},
        {{5, 4}, {2, 3}, {0, 0}, 0},  // wrong order: empty
    };
    for (const Case& c : cases) {
        ImageFloat img = indexed({10, 10});
        img.crop(c.c1, c.c2);
        ASSERT_EQ(img.width, c.size.x) << c.c1.x;
        ASSERT_EQ(img.height, c.size.y) << c.c1.x;
        if (img.pixelCount()) {
            EXPECT_EQ(img.at(0, 0), c.first);
            EXPECT_EQ(img.at(img.width - 1, img.height - 1),
                      c.first + img.width - 1 + 100 * (img.height - 1));
        }
    }

    // Pasting a 3 x 3 block half outside both images writes only what lies inside.
    ImageFloat dst;
    ASSERT_TRUE(dst.resizeZeroed({4, 4}));
    dst.paste({2, -1}, {-1, 0}, {3, 3}, indexed({3, 3}));
    const float expected[16] = {0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst.data[i], expected[i]) << i;

    ImageFloat padded;
    indexed({2, 2}).padTo(padded, {3, 4}, -1.0f);
    ASSERT_EQ(padded.width, 3u);
    ASSERT_EQ(padded.height, 4u);
    EXPECT_EQ(padded.at(1, 1), 101.0f);
    EXPECT_EQ(padded.at(2, 0), -1.0f);
    EXPECT_EQ(padded.at(0, 3), -1.0f);
}

TEST(ImageFloatOps, TrimBounds) {
    struct Case {
        uint2 size, bright;
        bool found;
        uint2 lo, hi;
    };
    const Case cases[] = {
        {{5, 5}, {1, 1}, true, {1, 1}, {3, 3}},  // one peel
        {{5, 5}, {2, 2}, false, {}, {}},         // the second peel reaches extents of 0
        {{5, 5}, {0, 4}, true, {0, 0}, {4, 4}},  // nothing to peel
        {{1, 5}, {0, 2}, false, {}, {}},         // one pixel wide
        {{7, 5}, {3, 1}, true, {1, 1}, {5, 3}},
    };
    for (const Case& c : cases) {
        ImageFloat img;
        ASSERT_TRUE(img.resizeZeroed(c.size));
        img.at(c.bright.x, c.bright.y) = 1.0f;
        uint2 lo{99, 99}, hi{99, 99};
        ASSERT_EQ(img.trimBounds(0.5f, lo, hi), c.found) << c.bright.x << "," << c.bright.y;
        if (c.found) {
            EXPECT_EQ(lo.x, c.lo.x);
            EXPECT_EQ(lo.y, c.lo.y);
            EXPECT_EQ(hi.x, c.hi.x);
            EXPECT_EQ(hi.y, c.hi.y);
            EXPECT_NE(img.data, nullptr);
        } else {
            EXPECT_EQ(img.data, nullptr);
            EXPECT_EQ(img.width, 0u);
        }
    }
    // All dark fails and empties; NaN counts as content.
    ImageFloat dark;
    ASSERT_TRUE(dark.resizeZeroed({6, 6}));
    uint2 lo, hi;
    EXPECT_FALSE(dark.trimBounds(0.0f, lo, hi));
    EXPECT_EQ(dark.data, nullptr);
    ASSERT_TRUE(dark.resizeZeroed({6, 6}));
    dark.at(0, 3) = std::nanf("");
    EXPECT_TRUE(dark.trimBounds(0.0f, lo, hi));
    EXPECT_EQ(hi.x, 5u);
}

TEST(ImageFloatOps, DownsampleBoxWindowsShareAnEdge) {
    ImageFloat img = indexed({5, 5});
    img.downsampleBox({2, 2});
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 3u);
    EXPECT_FLOAT_EQ(img.at(2, 2), 404.0f);  // only source (4, 4)
    EXPECT_FLOAT_EQ(img.at(0, 0), 101.0f);  // mean of rows and columns 0-2
    EXPECT_FLOAT_EQ(img.at(1, 0), 103.0f);  // columns 2-4

    ImageFloat same = indexed({5, 5});
    same.downsampleBox({0, 2});
    EXPECT_EQ(same.width, 5u);
}

TEST(ImageFloatOps, ResamplingKeepsTheMeanAndEdges) {
    // A smooth pattern: every resampler should keep its mean close.
    ImageFloat smooth;
    ASSERT_TRUE(smooth.create({64, 48}));
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            smooth.at(x, y) = 2.0f + std::sin(x * 0.2f) * std::cos(y * 0.15f);
    const double mean = smooth.sum() / smooth.pixelCount();
    struct Case {
        const char* name;
        void (*apply)(ImageFloat&);
        uint2 size;
    };
    const Case cases[] = {
        {"resize",
         [](ImageFloat& i) {
             i.resize({100, 30});
         },
         {100, 30}},
        {"resizeFiltered",
         [](ImageFloat& i) {
             i.resizeFiltered({31, 77}, true);
         },
         {31, 77}},
        {"downsample",
         [](ImageFloat& i) {
             i.downsample({20, 20});
         },
         {20, 20}},
        {"resizeToSquare", [](ImageFloat& i) { i.resizeToSquare(16); }, {16, 16}},
    };
    for (const Case& c : cases) {
        ImageFloat img(smooth);
        c.apply(img);
        ASSERT_EQ(img.width, c.size.x) << c.name;
        ASSERT_EQ(img.height, c.size.y) << c.name;
        EXPECT_NEAR(img.sum() / img.pixelCount(), mean, mean * 0.02) << c.name;
    }

    // Edge to edge: the first and last outputs sample the outer edges (clamped to the edge
    // pixels); a side of 1 samples the centre.
    ImageFloat ramp = indexed({4, 1});
    ramp.resize({7, 1});
    EXPECT_FLOAT_EQ(ramp.at(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(ramp.at(3, 0), 1.5f);
    EXPECT_FLOAT_EQ(ramp.at(6, 0), 3.0f);
    ImageFloat one = indexed({4, 1});
    one.resize({1, 1});
    EXPECT_FLOAT_EQ(one.at(0, 0), 1.5f);
    ImageFloat neg;
    ASSERT_TRUE(neg.create({2, 2}));
    neg.fill(-1.0f);
    neg.resizeFiltered({3, 3}, true);
    EXPECT_EQ(neg.sum(), 0.0);

    // downsample never enlarges.
    ImageFloat small = indexed({4, 4});
    small.downsample({8, 2});
    EXPECT_EQ(small.width, 4u);
}

TEST(ImageFloatOps, RotateAboutTheCentre) {
    ImageFloat img = indexed({4, 4});
    img.rotate(0.0f);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(img.data[i], indexed({4, 4}).data[i]);
    img.rotate(float(M_PI));
    EXPECT_EQ(img.at(0, 0), 0.0f);    // source (4, 4) lies outside
    EXPECT_EQ(img.at(1, 1), 303.0f);  // source (3, 3)
    EXPECT_EQ(img.at(3, 2), 201.0f);  // source (1, 2)
}

TEST(ImageFloatOps, ConvolveGaussian) {
    // A constant stays constant (edges repeat); sigma not above 0 changes nothing; a kernel
    // with a zero side makes every pixel 0.
    struct Case {
        uint2 kernel;
        float sigma;
        float expected;
    };
    const Case cases[] = {{{5, 5}, 1.0f, 3.0f}, {{5, 3}, 0.0f, 3.0f}, {{0, 3}, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        ImageFloat img;
        ASSERT_TRUE(img.create({6, 4}));
        img.fill(3.0f);
        img.convolveGaussian(c.kernel, c.sigma);
        for (uint64_t i = 0; i < img.pixelCount(); ++i) EXPECT_NEAR(img.data[i], c.expected, 1e-5);
    }
    // An impulse far from the edges spreads into the normalised kernel, energy kept.
    ImageFloat impulse;
    ASSERT_TRUE(impulse.resizeZeroed({9, 9}));
    impulse.at(4, 4) = 1.0f;
    impulse.convolveGaussian({3, 3}, 0.8f);
    EXPECT_NEAR(impulse.sum(), 1.0, 1e-6);
    EXPECT_EQ(impulse.at(4, 4), impulse.maxValue());
    EXPECT_EQ(impulse.at(3, 4), impulse.at(5, 4));
    EXPECT_EQ(impulse.at(2, 4), 0.0f);
}

TEST(ImageFloatOps, MedianMatchesBruteForce) {
    ImageFloat one = indexed({1, 1});
    one.at(0, 0) = 7.0f;
    one.median();
    EXPECT_EQ(one.at(0, 0), 7.0f);

    // Corner (0, 0) of a 3 x 3 image: its four values 5, 1, 9, 3 -> (3 + 5) / 2.
    ImageFloat small;
    ASSERT_TRUE(small.create({3, 3}));
    const float values[9] = {5, 1, 0, 9, 3, 0, 0, 0, 0};
    std::copy(values, values + 9, small.data);
    small.median();
    EXPECT_EQ(small.at(0, 0), 4.0f);

    const ImageFloat source = random({37, 23}, 4);
    ImageFloat img(source);
    img.median();
    for (uint32_t y = 0; y < 23; ++y) {
        for (uint32_t x = 0; x < 37; ++x) {
            std::vector<float> v;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = int(x) + dx, yy = int(y) + dy;
                    if (xx >= 0 && yy >= 0 && xx < 37 && yy < 23) v.push_back(source.at(xx, yy));
                }
            std::sort(v.begin(), v.end());
            const size_t n = v.size();
            const float expected = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5f;
            ASSERT_EQ(img.at(x, y), expected) << x << "," << y;
        }
    }
}

// A median asked for on two threads starts no more than two, at any image size, whatever the
// processor count; the result is the same as on one per processor.
TEST(ImageFloatOps, MedianKeepsToTheThreadsItIsGiven) {
    for (const uint2 size : {uint2{700, 300}, uint2{1400, 1200}}) {
        const ImageFloat source = random(size, 7);
        ImageFloat every(source);
        every.median();

        // The fewest threads seen over a few tries: a thread of the process that is not the
        // median's (a sanitizer's or a library's, coming and going) shows in one try, not in all.
        long fewest = 0;
        ImageFloat two(source);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const long before = korvel_test::processThreads();
            std::atomic<bool> done{false};
            std::atomic<long> peak{before};
            std::thread watch([&] {
                while (!done.load()) {
                    peak.store(std::max(peak.load(), korvel_test::processThreads()));
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
            for (int k = 0; k < 3; ++k) {
                ImageFloat again(source);
                again.median(2);
            }
            if (attempt == 0) two.median(2);
            done = true;
            watch.join();
            fewest = attempt == 0 ? peak.load() - before : std::min(fewest, peak.load() - before);
            if (fewest <= 1 + 2) break;
        }
        // The watcher itself and the median's two workers.
        EXPECT_LE(fewest, 1 + 2) << size.x << " x " << size.y;
        ASSERT_EQ(0, std::memcmp(two.data, every.data, size_t(two.pixelCount()) * sizeof(float)));
    }
}

TEST(ImageFloatOps, ReductionsAndArithmetic) {
    EXPECT_EQ(ImageFloat().maxValue(), 1.17549435e-38f);
    ImageFloat img = indexed({3, 2});
    EXPECT_EQ(img.maxValue(), 102.0f);
    img.multiply(-1.0f);
    EXPECT_EQ(img.maxValue(), 1.17549435e-38f);

    ImageFloat a = indexed({3, 2}), b = indexed({4, 3});
    a.addImage(b);  // b is read at the same (x, y)
    EXPECT_EQ(a.at(2, 1), 204.0f);
    a.multiplyImage(b);
    EXPECT_EQ(a.at(1, 1), 202.0f * 101.0f);
    ImageFloat tooSmall = indexed({2, 2});
    a.addImage(tooSmall);  // refused: smaller than this image
    EXPECT_EQ(a.at(1, 1), 202.0f * 101.0f);
}

TEST(ImageFloatOps, FrequencyDomainConversions) {
    ImageFloat flat;
    ASSERT_TRUE(flat.create({4, 4}));
    flat.fill(1.0f);

    ImageComplex c;
    ASSERT_TRUE(flat.toComplex(c, 2));
    EXPECT_FLOAT_EQ(c.at(0, 0).x, 1.0f);
    EXPECT_NEAR(c.at(1, 0).x, 0.0f, 1e-7);

    // Padded to 8 x 8: the DC term is 16 / 64; shifted, it moves to (4, 4).
    ASSERT_TRUE(flat.toComplexPadded2(c, {8, 8}, 2));
    EXPECT_FLOAT_EQ(c.at(0, 0).x, 0.25f);
    ASSERT_TRUE(flat.toComplexPadded(c, {8, 8}, 2));
    EXPECT_FLOAT_EQ(c.at(4, 4).x, 0.25f);

    ImageFloat power;
    ASSERT_TRUE(power.create({8, 8}));
    ASSERT_TRUE(power.fromComplexPower(c, 64.0f));
    EXPECT_FLOAT_EQ(power.at(4, 4), 4.0f);
    ImageFloat wrongSize = indexed({4, 8});
    EXPECT_FALSE(wrongSize.fromComplexPower(c, 1.0f));

    // Refusals empty the destination.
    EXPECT_FALSE(flat.toComplexPadded2(c, {2, 8}, 1));
    EXPECT_EQ(c.data, nullptr);
    ImageFloat odd = indexed({6, 4});
    ASSERT_TRUE(flat.toComplex(c, 1));
    EXPECT_FALSE(odd.toComplex(c, 1));
    EXPECT_EQ(c.data, nullptr);
}

}  // namespace
}  // namespace hl::korvel
