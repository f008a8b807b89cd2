/*
 * Checks the image FFTs, the split of lines among threads and the kernel convolution against slow
 * reference sums written out in the tests. randomComplex makes repeatable input from a seed,
 * directDft works out the expected spectrum, and expectNear compares the two. The transforms
 * overwrite their image, so the tests keep a second one, copied or made from the same seed. The
 * forward direction carries the factor 1 / (w h) and the inverse none; the references and round
 * trips depend on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "korvel/core/image/convolution_kernel.h"
#include "korvel/core/image/fft2d.h"
#include "korvel/core/image/image_complex.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/image/line_bands.h"

namespace hl::korvel {
namespace {

using Complex = std::complex<double>;

// The same size and seed give the same pixels, so a test can rebuild its input after an in-place
// transform. A side of 0 is allowed and gives an image without pixels.
ImageComplex randomComplex(uint2 size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    ImageComplex img;
    // ASSERT_TRUE would not compile here, as it needs a function that returns void.
    EXPECT_TRUE(img.create(size));
    // Braces fix the order of the two draws: real part first, then imaginary.
    for (uint64_t i = 0; i < img.pixelCount(); ++i) img.data[i] = {d(rng), d(rng)};
    return img;
}

// The 2-D DFT by its definition, in double precision, with the forward 1 / (w h) scaling.
std::vector<Complex> directDft(const ImageComplex& img, bool inverse, bool realOnly) {
    const uint32_t w = img.width, h = img.height;
    const double sign = inverse ? 1.0 : -1.0;
    // Converting w first does the product in double, so it cannot wrap at 32 bits.
    const double scale = inverse ? 1.0 : 1.0 / (double(w) * h);
    std::vector<Complex> out(size_t(w) * h);
    for (uint32_t v = 0; v < h; ++v) {
        for (uint32_t u = 0; u < w; ++u) {
            // One output sums over the whole input, so the cost is (w h) squared: 4 x 16 pixels
            // take 4096 terms. Sizes passed to this reference should stay small.
            Complex s = 0;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const float2 p = img.at(x, y);
                    // For w = 4, h = 1, u = 1 and x = 1 the forward angle is -pi / 2, a factor of
                    // -i.
                    const double a = sign * 2 * M_PI * (double(u) * x / w + double(v) * y / h);
                    s += Complex(p.x, realOnly ? 0.0 : p.y) * std::polar(1.0, a);
                }
            }
            out[u + size_t(v) * w] = s * scale;
        }
    }
    return out;
}

// `ref` must hold pixelCount() values in the image's row order, index x + y * w.
void expectNear(const ImageComplex& img, const std::vector<Complex>& ref, double tol) {
    for (uint64_t i = 0; i < img.pixelCount(); ++i) {
        EXPECT_NEAR(img.data[i].x, ref[i].real(), tol) << "pixel " << i;
        EXPECT_NEAR(img.data[i].y, ref[i].imag(), tol) << "pixel " << i;
    }
}

TEST(LineBands, SplitLinesContiguously) {
    struct Case {
        uint32_t lines, workers;
        std::vector<std::pair<uint32_t, uint32_t>> bands;
    };
    // Bands give their first and last line, both included, so they cannot express an empty one; no
    // case here has more workers than lines. The last band takes the remainder: 256 lines on 3
    // workers are 85, 85 and 86.
    const Case cases[] = {
        {256, 3, {{0, 84}, {85, 169}, {170, 255}}},    // rows of 512 x 256
        {512, 3, {{0, 169}, {170, 339}, {340, 511}}},  // its columns
        {4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {8, 1, {{0, 7}}},
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < c.workers; ++i) {
            // No expected band starts or ends at 99, so an output that lineBand leaves unset fails
            // the checks.
            uint32_t first = 99, last = 99;
            lineBand(c.lines, c.workers, i, first, last);
            EXPECT_EQ(first, c.bands[i].first) << c.lines << "/" << c.workers << " #" << i;
            EXPECT_EQ(last, c.bands[i].second) << c.lines << "/" << c.workers << " #" << i;
        }
    }
}

TEST(Fft2d, MatchesDirectDftForEveryShapeAndThreadCount) {
    struct Case {
        uint2 size;
        uint32_t threads;
    };
    // Thread counts above the line count and a side of 1 included.
    const Case cases[] = {{{8, 4}, 1}, {{8, 4}, 3}, {{4, 16}, 16}, {{1, 8}, 2}, {{16, 1}, 5}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y << " on " << c.threads);
        const ImageComplex input = randomComplex(c.size, seed++);

        // Called only for storage of the right size; the copy below replaces its pixels.
        ImageComplex img = randomComplex(c.size, 0);
        std::memcpy(img.data, input.data, input.pixelCount() * sizeof(float2));
        ASSERT_TRUE(Fft2d::transformComplex(img, Fft2d::Forward, c.threads));
        expectNear(img, directDft(input, false, false), 1e-5);

        std::memcpy(img.data, input.data, input.pixelCount() * sizeof(float2));
        ASSERT_TRUE(Fft2d::transformComplex(img, Fft2d::Inverse, c.threads));
        // The tolerance is ten times wider than for the forward direction: the inverse sums up to
        // 64 pixels without scaling down, so its values and rounding errors are larger.
        expectNear(img, directDft(input, true, false), 1e-4);

        // Real input: the imaginary parts are ignored.
        std::memcpy(img.data, input.data, input.pixelCount() * sizeof(float2));
        ASSERT_TRUE(Fft2d::transform(img, c.threads));
        expectNear(img, directDft(input, false, true), 1e-5);
    }
}

TEST(Fft2d, RoundTripParsevalAndConstantImage) {
    const ImageComplex input = randomComplex({64, 32}, 7);
    ImageComplex img = randomComplex({64, 32}, 7);
    ASSERT_TRUE(Fft2d::transformComplex(img, Fft2d::Forward, 3));
    double energyIn = 0, energySpectrum = 0;
    for (uint64_t i = 0; i < img.pixelCount(); ++i) {
        energyIn +=
            double(input.data[i].x) * input.data[i].x + double(input.data[i].y) * input.data[i].y;
        energySpectrum +=
            double(img.data[i].x) * img.data[i].x + double(img.data[i].y) * img.data[i].y;
    }
    // Parseval's theorem for a forward transform scaled by 1 / N: the input energy is N times the
    // spectrum's, here with N = 64 * 32 = 2048. The tolerance is relative to the energy.
    EXPECT_NEAR(energyIn, energySpectrum * 64 * 32, energyIn * 1e-5);

    // Needs no further scaling, because the forward pass has already divided by the pixel count.
    ASSERT_TRUE(Fft2d::transformComplex(img, Fft2d::Inverse, 3));
    for (uint64_t i = 0; i < img.pixelCount(); ++i) {
        EXPECT_NEAR(img.data[i].x, input.data[i].x, 1e-5);
        EXPECT_NEAR(img.data[i].y, input.data[i].y, 1e-5);
    }

    ImageComplex flat;
    ASSERT_TRUE(flat.create({512, 256}));
    for (uint64_t i = 0; i < flat.pixelCount(); ++i) flat.data[i] = {2.5f, 0.0f};
    ASSERT_TRUE(Fft2d::transform(flat, 3));
    // With the forward scaling, element 0 is the mean of the image, so a constant 2.5 gives 2.5
    // there and nearly 0 elsewhere.
    EXPECT_NEAR(flat.data[0].x, 2.5f, 1e-5);
    float rest = 0;
    for (uint64_t i = 1; i < flat.pixelCount(); ++i)
        rest = std::max(rest, std::abs(flat.data[i].x) + std::abs(flat.data[i].y));
    EXPECT_LT(rest, 1e-5f);
}

TEST(Fft2d, RefusesSidesThatAreNotPowersOfTwo) {
    // One bad side is enough for a refusal, whichever it is. The refusal has to come before the
    // first write, since the pixels are compared with an untouched twin. For {0, 8} there are no
    // pixels, so only the return values count.
    for (uint2 size : {uint2{384, 256}, uint2{256, 384}, uint2{0, 8}, uint2{6, 8}}) {
        ImageComplex img = randomComplex(size, 3);
        const ImageComplex before = randomComplex(size, 3);
        EXPECT_FALSE(Fft2d::transformComplex(img, Fft2d::Forward, 4));
        EXPECT_FALSE(Fft2d::transform(img, 4));
        for (uint64_t i = 0; i < img.pixelCount(); ++i) {
            EXPECT_EQ(img.data[i].x, before.data[i].x);
            EXPECT_EQ(img.data[i].y, before.data[i].y);
        }
    }
}

TEST(Fft1d, ImpulseRoundTripAndDirectDft) {
    // An impulse of 1 spreads evenly: 1 / 4 in all four bins. The inverse adds the four quarters
    // back to 1 at index 0, and they cancel at the other three.
    float re[4] = {1, 0, 0, 0}, im[4] = {0, 0, 0, 0};
    ASSERT_TRUE(fft1d(re, im, 4, false));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(re[i], 0.25f);
        EXPECT_FLOAT_EQ(im[i], 0.0f);
    }
    ASSERT_TRUE(fft1d(re, im, 4, true));
    const float back[4] = {1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(re[i], back[i], 1e-7);
        EXPECT_NEAR(im[i], 0.0f, 1e-7);
    }

    // A 16 x 1 complex image through fft1d (rows, then columns of length 1) against the DFT.
    const ImageComplex input = randomComplex({16, 1}, 11);
    ImageComplex img = randomComplex({16, 1}, 11);
    ASSERT_TRUE(img.transform(false));
    expectNear(img, directDft(input, false, false), 1e-6);

    EXPECT_FALSE(fft1d(re, im, 3, false));
    EXPECT_FALSE(fft1d(re, im, 0, false));
}

TEST(ImageComplex, TransformMatchesThreadedTransformAndRefusesOddSizes) {
    ImageComplex a = randomComplex({16, 8}, 5), b = randomComplex({16, 8}, 5);
    // The inverse pass works on the spectra left by the forward pass, so both images go through
    // the full round trip side by side.
    for (bool inverse : {false, true}) {
        ASSERT_TRUE(a.transform(inverse));
        ASSERT_TRUE(Fft2d::transformComplex(b, inverse ? Fft2d::Inverse : Fft2d::Forward, 2));
        for (uint64_t i = 0; i < a.pixelCount(); ++i) {
            EXPECT_NEAR(a.data[i].x, b.data[i].x, 1e-4);
            EXPECT_NEAR(a.data[i].y, b.data[i].y, 1e-4);
        }
    }
    ImageComplex odd = randomComplex({8, 6}, 9);
    const ImageComplex same = randomComplex({8, 6}, 9);
    EXPECT_FALSE(odd.transform(false));
    // A byte comparison: the refused image must be left exactly as it was.
    EXPECT_EQ(std::memcmp(odd.data, same.data, odd.pixelCount() * sizeof(float2)), 0);
}

TEST(ImageComplex, CopyShiftedSwapsQuadrantsDiagonally) {
    ImageComplex src, dst;
    ASSERT_TRUE(src.create({4, 2}));
    ASSERT_TRUE(dst.create({4, 2}));
    for (uint32_t i = 0; i < 8; ++i) src.data[i] = {float(i), -float(i)};
    // Moves by half of each side with wrap-around: (0, 0) takes source (2, 1), which is 2 + 1 * 4
    // = 6.
    ASSERT_TRUE(dst.copyShifted(src));
    // Row 0: 6 7 4 5; row 1: 2 3 0 1.
    const float expected[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dst.data[i].x, expected[i]) << i;
    ImageComplex wrong;
    ASSERT_TRUE(wrong.create({4, 4}));
    // Source and destination must have the same size; 4 x 4 against 4 x 2 is refused.
    EXPECT_FALSE(wrong.copyShifted(src));
}

TEST(ConvolveWithKernel, EqualsDirectLinearConvolution) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    ImageFloat image, kernel;
    ASSERT_TRUE(image.create({13, 9}));
    ASSERT_TRUE(kernel.create({5, 4}));
    for (uint64_t i = 0; i < image.pixelCount(); ++i) image.data[i] = d(rng);
    for (uint64_t i = 0; i < kernel.pixelCount(); ++i) kernel.data[i] = d(rng);

    ConvolutionKernel k;
    ASSERT_TRUE(k.setImage(kernel, false));
    // 13 + 5 - 1 and 9 + 4 - 1 round up to 32 x 16: no wrap-around.
    ASSERT_TRUE(k.computeSpectrum({32, 16}, 3));
    ImageFloat result;
    // The offset {2, 2} is the kernel's centre, so result (x, y) is the full convolution at (x +
    // 2, y + 2) and the result keeps the image's size.
    ASSERT_TRUE(convolveWithKernel(k.spectrum, image, {5 / 2, 4 / 2}, 3, result));
    ASSERT_EQ(result.width, 13u);
    ASSERT_EQ(result.height, 9u);
    for (uint32_t y = 0; y < 9; ++y) {
        for (uint32_t x = 0; x < 13; ++x) {
            double s = 0;
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 5; ++c) {
                    // The source index falls as the kernel index rises, so this is a convolution
                    // and not a correlation. Pixels outside the image count as 0: at (0, 0) only
                    // columns and rows 0 to 2 contribute, 9 of the 20 kernel values.
                    const int sx = int(x) + 2 - int(c), sy = int(y) + 2 - int(r);
                    if (sx >= 0 && sy >= 0 && sx < 13 && sy < 9)
                        s += kernel.at(c, r) * image.at(sx, sy);
                }
            }
            EXPECT_NEAR(result.at(x, y), s, 1e-4) << x << "," << y;
        }
    }

    // A spectrum whose side is not a power of two, or smaller than the image, fails.
    EXPECT_FALSE(k.computeSpectrum({24, 16}, 1));
    EXPECT_FALSE(k.computeSpectrum({4, 2}, 1));
    // A failed computeSpectrum also drops the spectrum of the earlier success, so no stale one is
    // left to use.
    EXPECT_EQ(k.spectrum.data, nullptr);
    ImageComplex small;
    ASSERT_TRUE(small.create({8, 8}));
    // The sides are powers of two here, but 8 x 8 cannot hold the 13 x 9 image.
    EXPECT_FALSE(convolveWithKernel(small, image, {0, 0}, 1, result));
}

}  // namespace
}  // namespace hl::korvel
