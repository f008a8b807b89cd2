#include "korvel/core/ksi/ksi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hl/random.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/gpu/vulkan_context.h"
#include "korvel/core/ksi/error_diffusion.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel::ksi {
namespace {

// Tone mapping that leaves colours as they are.
struct IdentityTonemapping : Tonemapping {
    float3 map(float3& out, const float3& in) const override { return out = in; }
};

// Exposes the protected 8-bit conversions.
struct TestKsi : Ksi {
    using Ksi::fromImageRgbaToRgba8;
    using Ksi::fromImageRgbToRgba8;
};

TEST(KsiBuffer, CreateAllocatesByAlphaModeAndClears) {
    Ksi k;
    EXPECT_EQ(k.currentSharpness(), -1.0f);
    ASSERT_TRUE(k.create({6, 4}, "Embedded", nullptr, 0, 0));
    ASSERT_NE(k.transparency.data, nullptr);
    EXPECT_EQ(k.albedoSums.width, 12u);
    EXPECT_EQ(k.normalSums.height, 8u);
    EXPECT_EQ(k.display2x.width, 12u);
    EXPECT_EQ(k.display.width, 6u);
    EXPECT_EQ(k.displayRgba8.height, 4u);
    EXPECT_EQ(k.albedoSums.data[5].x, 0);
    EXPECT_EQ(k.currentSharpness(), 50.0f);
    float expected[16];
    computeReconstructionKernel(expected, 50);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(k.filterKernel()[i], expected[i]);

    ASSERT_TRUE(k.create({6, 4}, "none", nullptr, 0, 0));
    EXPECT_EQ(k.transparency.data, nullptr);
    ASSERT_TRUE(k.create({6, 4}, "SEPARATE", nullptr, 0, 0));
    EXPECT_NE(k.transparency.data, nullptr);

    // Samples written by the render threads are cleared.
    ASSERT_TRUE(k.sampleCounts.create({6, 4}));
    k.sampleCounts.data[3] = 9;
    k.transparency.data[2] = 1.5f;
    k.normalSums.data[7].y = 0x3C00;
    k.clearSamples();
    EXPECT_EQ(k.sampleCounts.data[3], 0u);
    EXPECT_EQ(k.transparency.data[2], 0.0f);
    EXPECT_EQ(k.normalSums.data[7].y, 0);

    // A GPU context without the sums for its pipeline: false, and the buffer is empty.
    hl::korvel::VulkanContext context;
    EXPECT_FALSE(k.create({6, 4}, "embedded", &context, nullptr, nullptr));
    EXPECT_EQ(k.display.data, nullptr);
    EXPECT_EQ(k.transparency.data, nullptr);
}

TEST(KsiBuffer, SharpnessNoiseAndGrainSettings) {
    Ksi k;
    ASSERT_TRUE(k.create({2, 2}, "", nullptr, 0, 0));
    k.setSharpness(70);
    float expected[16];
    computeReconstructionKernel(expected, 70);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(k.filterKernel()[i], expected[i]);

    struct Case {
        bool enabled;
        const char* type;
        float weight;
        int32_t wantType;
    };
    const Case cases[] = {{true, "gaussian", 2, 1},  {true, "poisson", 2, 2},
                          {true, "Gaussian", 2, 0},  {true, "gaussian", 0, 0},
                          {false, "gaussian", 2, 0}, {true, "speckle", 2, 0}};
    for (const Case& c : cases) {
        k.setImageNoise(c.enabled, c.type, c.weight, 0.3f);
        EXPECT_EQ(k.imageNoise.type, c.wantType) << c.type << " " << c.weight;
    }
    k.setImageNoise(true, "gaussian", 2, 0.3f);
    EXPECT_FLOAT_EQ(k.imageNoise.sigma, 0.125f);
    EXPECT_FLOAT_EQ(k.imageNoise.chromaticity, 0.3f);
    k.setImageNoise(true, "poisson", 2, 0.3f);
    EXPECT_FLOAT_EQ(k.imageNoise.poissonScale, 0.375f);

    EXPECT_FLOAT_EQ(k.filmGrain.meanRadius, 0.025f);
    k.setFilmGrain(true, 0.1f, 0.5f, 0.2f);
    EXPECT_FLOAT_EQ(k.filmGrain.meanRadius, 0.1f);
    EXPECT_FLOAT_EQ(k.filmGrain.relativeDeviation, 0.5f);
    k.setFilmGrain(false, 0.1f, 0.5f, 0.2f);
    EXPECT_EQ(k.filmGrain.meanRadius, 0.0f);
}

ImageFloat3 filled(uint2 size, float3 v) {
    ImageFloat3 img;
    EXPECT_TRUE(img.create(size));
    for (uint32_t i = 0; i < size.x * size.y; ++i) img.data[i] = v;
    return img;
}

ImageFloat filledLum(uint2 size, float v) {
    ImageFloat img;
    EXPECT_TRUE(img.create(size));
    for (uint32_t i = 0; i < size.x * size.y; ++i) img.data[i] = v;
    return img;
}

TEST(KsiImages, NonNumbersAndBlackPixelsOnEachPath) {
    Ksi k;
    ASSERT_TRUE(k.create({4, 2}, "", nullptr, 0, 0));
    bool transformOn = false;
    k.displayTransform = &transformOn;
    const IdentityTonemapping tm;
    const float nan = std::nanf("");

    // Interactive: a NaN becomes 0.
    auto color = filled({4, 2}, {0.2f, 0.3f, 0.25f});
    color.data[1] = {nan, 0.3f, 0.2f};
    k.generateImageFromIPR_CPU(false, "sRGB", tm, 1, color, {0, 0}, {4, 2}, 1.0f);
    EXPECT_EQ(k.display.data[1].x, 0.0f);
    EXPECT_EQ(k.display.data[1].z, 0.0f);

    // Preview: a NaN becomes 1 after the tone mapping; Y = 0 keeps the colour unscaled.
    const auto lum = filledLum({4, 2}, 0.6f);
    color.data[2] = {0.1f, 0.0f, 0.05f};
    k.generateImageFromPRO_CPU(false, tm, color, lum, {0, 0}, {4, 2}, 2.0f,
                               EnumTonemappingMode::limitToOne, true);
    EXPECT_EQ(k.display.data[1].x, 1.0f);
    EXPECT_EQ(k.display.data[1].y, 1.0f);
    const float3 unscaled = xyzToLinearSrgb({0.1f, 0.0f, 0.05f});
    EXPECT_FLOAT_EQ(k.display.data[2].x, std::clamp(unscaled.x, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(k.display.data[2].z, std::clamp(unscaled.z, 0.0f, 1.0f));
    // Other pixels take exposure x L as their luminance.
    const float3 want = xyzToLinearSrgb({0.2f * 4, 0.3f * 4, 0.25f * 4});
    EXPECT_NEAR(k.display.data[0].y, std::clamp(want.y, 0.0f, 1.0f), 1e-5f);

    // Double resolution: Y = 0 enters as black.
    const auto lum2 = filledLum({8, 4}, 0.6f);
    k.generateImageFromPRO_CPU(false, tm, color, lum2, {0, 0}, {4, 2}, 1.0f,
                               EnumTonemappingMode::limitToOne, false);
    for (uint32_t s : {4u, 5u, 12u, 13u}) {
        EXPECT_EQ(k.display2x.data[s].x, 0.0f);
        EXPECT_EQ(k.display2x.data[s].z, 0.0f);
    }
}

// The preview is scaled and tone mapped in one pass, or in two around the denoiser: a uniform
// image comes out alike either way (the filter moves it a little), limited to 1 where the
// exposure lifts it above.
TEST(KsiImages, PreviewIsTheSameWithTheDenoiserInBetween) {
    // Flat auxiliaries, as a render of one plain surface facing the camera gives: the buffers
    // are not cleared at creation, and a filter guided by whatever they held is not repeatable.
    struct Denoised : Ksi {
        bool buildDenoiseAuxiliaries1x1() override {
            for (ImageFloat3* aux : {&albedo2x, &normal2x}) {
                const float3 value = aux == &albedo2x ? float3{0.5f, 0.5f, 0.5f} : float3{0, 0, 1};
                std::fill(aux->data, aux->data + size_t(aux->width) * aux->height, value);
            }
            return true;
        }
    };
    const IdentityTonemapping tm;
    const float3 white = xyzFromLinearSrgb({0.25f, 0.5f, 0.75f});
    const auto color = filled({8, 8}, white);
    for (const float exposure : {1.0f, 3.0f}) {
        SCOPED_TRACE(exposure);
        Ksi plain;
        Denoised denoised;
        for (Ksi* k : {static_cast<Ksi*>(&plain), static_cast<Ksi*>(&denoised)}) {
            ASSERT_TRUE(k->create({8, 8}, "", nullptr, 0, 0));
            k->generateImageFromPRO_CPU(false, tm, color, filledLum({8, 8}, 0.5f), {0, 0}, {8, 8},
                                        exposure, EnumTonemappingMode::limitToOne, true);
        }
        // Luminance 0.5 x the exposure carries the colour's chromaticity.
        const float scale = 0.5f * exposure / white.y;
        for (uint32_t i = 0; i < 64; ++i) {
            ASSERT_NEAR(plain.display.data[i].x, std::min(0.25f * scale, 1.0f), 1e-4f) << i;
            ASSERT_NEAR(plain.display.data[i].z, std::min(0.75f * scale, 1.0f), 1e-4f) << i;
            ASSERT_LE(denoised.display.data[i].z, 1.0f) << i;
            ASSERT_NEAR(denoised.display.data[i].x, plain.display.data[i].x, 1e-2f) << i;
        }
    }
}

TEST(KsiImages, ModeZeroKeepsValuesAboveOneAndTheResolveFollows) {
    Ksi k;
    ASSERT_TRUE(k.create({4, 4}, "", nullptr, 0, 0));
    const IdentityTonemapping tm;
    // White XYZ of luminance 1, each subpixel at luminance 3: RGB about 3.
    const float3 white = xyzFromLinearSrgb({1, 1, 1});
    const auto color = filled({4, 4}, white);
    const auto lum = filledLum({8, 8}, 3.0f);
    k.generateImageFromPRO_CPU(false, tm, color, lum, {0, 0}, {4, 4}, 1.0f,
                               EnumTonemappingMode::keepAboveOne, false);
    EXPECT_NEAR(k.display2x.data[9].x, 3.0f, 1e-4f);
    EXPECT_NEAR(k.display.data[5].y, 3.0f, 1e-4f);  // weights sum to 1
    k.generateImageFromPRO_CPU(false, tm, color, lum, {0, 0}, {4, 4}, 1.0f,
                               EnumTonemappingMode::limitToOne, false);
    EXPECT_NEAR(k.display.data[5].y, 1.0f, 1e-5f);
    EXPECT_LE(k.display.data[0].x, 1.0f);
}

// Mode 1 limits each output pixel after the filter, not each subpixel before it: a subpixel's
// few samples average above 1 where its pixel's mean is below 1, and limiting the subpixels took
// that light (a room's bright patches read up to 15 % dark at 65 samples a pixel).
TEST(KsiImages, ModeOneLimitsThePixelNotItsSubpixels) {
    Ksi k;
    ASSERT_TRUE(k.create({4, 4}, "", nullptr, 0, 0));
    const IdentityTonemapping tm;
    const float3 white = xyzFromLinearSrgb({1, 1, 1});
    const auto color = filled({4, 4}, white);
    // Subpixel columns alternate 1.6 and 0.2: every pixel's mean is 0.9, and the symmetric
    // kernel weighs both columns alike.
    auto lum = filledLum({8, 8}, 0.2f);
    for (uint32_t i = 0; i < 64; i += 2) lum.data[i] = 1.6f;
    k.generateImageFromPRO_CPU(false, tm, color, lum, {0, 0}, {4, 4}, 1.0f,
                               EnumTonemappingMode::limitToOne, false);
    // Pixels away from the left and right edges, where a repeated column tips the balance.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 1; x < 3; ++x) {
            EXPECT_NEAR(k.display.data[x + 4 * y].x, 0.9f, 1e-3f) << x << "," << y;
            EXPECT_NEAR(k.display.data[x + 4 * y].z, 0.9f, 1e-3f) << x << "," << y;
        }
}

TEST(ErrorDiffusion, ConstantsAndMeansSurviveTheEightBitConversion) {
    const uint2 size{64, 256};
    const uint32_t n = size.x * size.y;
    TestKsi k;
    ASSERT_TRUE(k.create(size, "", nullptr, 0, 0));
    Vector2d<Rgba8> out;
    ASSERT_TRUE(out.create(size));

    // 0.5 scales to just below 128: the carried error lifts it, except where little is carried.
    const auto half = filled(size, {0.5f, 0.5f, 0.5f});
    k.fromImageRgbToRgba8(out, half);
    uint32_t low = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(out.data[i].r == 128 || out.data[i].r == 127) << i;
        low += out.data[i].r == 127;
        ASSERT_EQ(out.data[i].a, 255);
    }
    EXPECT_LT(low, n / 20);

    const auto one = filled(size, {1, 1, 1});
    k.fromImageRgbToRgba8(out, one);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out.data[i].b, 255);

    // A smooth gradient keeps its mean level within a fraction of a step (truncating alone
    // would lose half a step).
    ImageFloat3 ramp;
    ASSERT_TRUE(ramp.create(size));
    double sumIn = 0;
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) {
            const float v = 0.2f + 0.5f * x / 64.0f + 0.0003f * y;
            ramp.data[x + size.x * y] = {v, v * 0.5f, 0.9f};
            sumIn += v;
        }
    k.fromImageRgbToRgba8(out, ramp);
    double sumOut = 0;
    for (uint32_t i = 0; i < n; ++i) sumOut += out.data[i].r;
    EXPECT_NEAR(sumOut / n, sumIn / n * 255.99985, 0.1);

    // The four-channel form diffuses alpha too.
    Vector2d<float4> rgba;
    ASSERT_TRUE(rgba.create(size));
    for (uint32_t i = 0; i < n; ++i) rgba.data[i] = {0.25f, 0.5f, 0.75f, 0.3f};
    k.fromImageRgbaToRgba8(out, rgba);
    double alpha = 0;
    for (uint32_t i = 0; i < n; ++i) alpha += out.data[i].a;
    EXPECT_NEAR(alpha / n, 0.3 * 255.99985, 0.1);
}

TEST(KsiImages, DisplayTransformSwitchAndEmbeddedAlpha) {
    korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    const korvel_sdk::Node beauty = sdk.createNode("beautyPass", "beauty");
    ASSERT_FALSE(beauty.isNull());

    Ksi k;
    ASSERT_TRUE(k.create({4, 1}, "embedded", nullptr, 0, 0));
    ASSERT_TRUE(k.sampleCounts.create({4, 1}));
    bool transformOn = false;
    k.displayTransform = &transformOn;
    for (uint32_t i = 0; i < 4; ++i) k.display.data[i] = {0.5f, 0.5f, 0.5f};
    // Pixel 0: every sample transparent; 1: no samples; 2: half; 3: opaque.
    const float sums[4] = {4, 0, 2, 0};
    const uint32_t counts[4] = {4, 0, 4, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        k.transparency.data[i] = sums[i];
        k.sampleCounts.data[i] = counts[i];
    }
    k.finishDisplayImage(beauty, "sRGB", true);
    EXPECT_LE(std::abs(int(k.displayRgba8.data[3].r) - 128), 1);  // linear, quantised
    EXPECT_EQ(k.displayRgba8.data[0].a, 0);
    EXPECT_EQ(k.displayRgba8.data[1].a, 255);
    EXPECT_EQ(k.displayRgba8.data[2].a, 127);
    EXPECT_EQ(k.displayRgba8.data[3].a, 255);

    transformOn = true;
    k.finishDisplayImage(beauty, "sRGB", true);
    EXPECT_GT(k.displayRgba8.data[3].r, 180);  // sRGB encoding of 0.5

    // Another node type, or "separate" alpha, leaves alpha at 255.
    const korvel_sdk::Node other = sdk.createNode("lambert", "");
    k.finishDisplayImage(other, "sRGB", true);
    EXPECT_EQ(k.displayRgba8.data[0].a, 255);
    k.alphaMode = "separate";
    k.finishDisplayImage(beauty, "sRGB", true);
    EXPECT_EQ(k.displayRgba8.data[0].a, 255);
}

// The shown images made band by band while the display image is filled are the images that
// filling it first and then converting it give: the preview against the production image
// followed by its display conversion, the interactive image against the same tone mapping done
// here, over several colour spaces (one unknown), the display transform switched off and a
// partial region.
TEST(KsiImages, ShownImagesMatchTheFillThenTheConversion) {
    korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    const korvel_sdk::Node beauty = sdk.createNode("beautyPass", "beauty");
    const uint2 size{37, 29};
    const IdentityTonemapping tm;
    hl::PcgRng rng(7, 3);
    ImageFloat3 color;
    ASSERT_TRUE(color.create(size));
    ImageFloat lum;
    ASSERT_TRUE(lum.create({2 * size.x, 2 * size.y}));
    for (uint32_t i = 0; i < size.x * size.y; ++i) {
        const float y = i % 11 == 0 ? 0.0f : 1.5f * rng.uniformFloat();
        color.data[i] = {y * (0.5f + rng.uniformFloat()), y, y * (0.5f + rng.uniformFloat())};
    }
    color.data[5] = {std::nanf(""), 0.3f, 0.2f};
    color.data[6] = {-0.2f, 0.4f, 0.1f};
    for (uint32_t i = 0; i < 4 * size.x * size.y; ++i) lum.data[i] = 2.0f * rng.uniformFloat();

    struct Case {
        const char* space;
        bool transformOn;
        uint2 origin, region;
    };
    const Case cases[] = {{"sRGB", true, {0, 0}, size},
                          {"Rec709", true, {0, 0}, size},
                          {"sRGB", false, {0, 0}, size},
                          {"", true, {3, 5}, {20, 17}},
                          // No conversion: both show the linear values.
                          {"noSuchSpace", true, {0, 0}, size}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.space << "' " << c.transformOn << " " << c.region.x);
        bool transformOn = c.transformOn;
        Ksi fused, plain;
        for (Ksi* k : {&fused, &plain}) {
            ASSERT_TRUE(k->create(size, "embedded", nullptr, 0, 0));
            ASSERT_TRUE(k->createPool(5));
            ASSERT_TRUE(k->sampleCounts.create(size));
            // Outside the region the display keeps what it held.
            for (uint32_t i = 0; i < size.x * size.y; ++i) {
                k->transparency.data[i] = float(i % 3);
                k->sampleCounts.data[i] = 4;
                k->display.data[i] = {0.25f, float(i % 7) * 0.1f, 0.5f};
            }
            k->displayTransform = &transformOn;
        }
        const auto same = [&](const char* what) {
            SCOPED_TRACE(what);
            const size_t n = size_t(size.x) * size.y;
            EXPECT_EQ(std::memcmp(fused.display.data, plain.display.data, n * sizeof(float3)), 0);
            EXPECT_EQ(std::memcmp(fused.displayManaged.data, plain.displayManaged.data,
                                  n * sizeof(float3)),
                      0);
            EXPECT_EQ(
                std::memcmp(fused.displayRgba8.data, plain.displayRgba8.data, n * sizeof(Rgba8)),
                0);
        };

        fused.generateShownPreview(false, tm, color, lum, c.origin, c.region, 1.5f, beauty, c.space,
                                   true);
        plain.generateImageFromPRO_CPU(false, tm, color, lum, c.origin, c.region, 1.5f,
                                       EnumTonemappingMode::limitToOne, true);
        plain.finishDisplayImage(beauty, c.space, true);
        same("preview");

        fused.generateImageFromIPR_CPU(false, c.space, tm, 1, color, c.origin, c.region, 0.7f);
        for (uint32_t y = c.origin.y; y < c.origin.y + c.region.y; ++y) {
            for (uint32_t x = c.origin.x; x < c.origin.x + c.region.x; ++x) {
                const float3 in = color.data[x + y * size.x];
                const float3 v = xyzToLinearSrgb({in.x * 0.7f, in.y * 0.7f, in.z * 0.7f});
                auto f = [](float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; };
                plain.display.data[x + y * size.x] = {f(v.x), f(v.y), f(v.z)};
            }
        }
        plain.generateImageRgba8(c.space, nullptr, true);
        same("interactive");
    }
}

// A shown image whose last steps wait for `completeShownImages` is the image made at once,
// even when the colour, luminance and sums change before it completes (the render threads add
// samples meanwhile); an embedded-alpha beauty pass is made at once, its alpha from the sums.
TEST(KsiImages, DeferredShownImagesIgnoreLaterSamples) {
    korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    const korvel_sdk::Node beauty = sdk.createNode("beautyPass", "beauty");
    const korvel_sdk::Node other = sdk.createNode("lambert", "");
    const uint2 size{23, 19};
    const IdentityTonemapping tm;
    hl::PcgRng rng(5, 9);
    ImageFloat3 color;
    ImageFloat lum;
    ASSERT_TRUE(color.create(size) && lum.create({2 * size.x, 2 * size.y}));
    const size_t n = size_t(size.x) * size.y;
    const auto fill = [&](float scale) {
        for (size_t i = 0; i < n; ++i) {
            const float y = scale * rng.uniformFloat();
            color.data[i] = {y * (0.5f + rng.uniformFloat()), y, y * rng.uniformFloat()};
        }
        for (size_t i = 0; i < 4 * n; ++i) lum.data[i] = scale * 2.0f * rng.uniformFloat();
    };

    enum Route { preview, interactive, production };
    for (const korvel_sdk::Node& node : {beauty, other}) {
        for (const Route route : {preview, interactive, production}) {
            SCOPED_TRACE(testing::Message() << node.type().buf() << " route " << int(route));
            Ksi later, now;
            for (Ksi* k : {&later, &now}) {
                ASSERT_TRUE(k->create(size, "embedded", nullptr, 0, 0));
                ASSERT_TRUE(k->createPool(4));
                ASSERT_TRUE(k->sampleCounts.create(size));
                for (size_t i = 0; i < n; ++i) {
                    k->transparency.data[i] = float(i % 5);
                    k->sampleCounts.data[i] = 4;
                }
            }
            fill(1.5f);
            const auto make = [&](Ksi& k, bool deferred) {
                if (route == preview) {
                    k.generateShownPreview(false, tm, color, lum, {0, 0}, size, 1.5f, node, "sRGB",
                                           true, deferred);
                } else if (route == interactive) {
                    k.generateImageFromIPR_CPU(false, "sRGB", tm, 1, color, {0, 0}, size, 0.7f,
                                               deferred);
                } else {
                    k.generateImageFromPRO_CPU(false, tm, color, lum, {0, 0}, size, 1.5f,
                                               EnumTonemappingMode::limitToOne, false);
                    k.finishDisplayImage(node, "sRGB", true, deferred);
                }
            };
            make(now, false);
            make(later, true);
            // Samples arrive before the deferred steps run.
            fill(3.0f);
            for (size_t i = 0; i < n; ++i) {
                later.transparency.data[i] = 2.0f;
                later.sampleCounts.data[i] = 8;
            }
            later.completeShownImages();
            EXPECT_EQ(std::memcmp(later.display.data, now.display.data, n * sizeof(float3)), 0);
            EXPECT_EQ(
                std::memcmp(later.displayManaged.data, now.displayManaged.data, n * sizeof(float3)),
                0);
            EXPECT_EQ(
                std::memcmp(later.displayRgba8.data, now.displayRgba8.data, n * sizeof(Rgba8)), 0);
            // Completing again changes nothing.
            later.completeShownImages();
            EXPECT_EQ(
                std::memcmp(later.displayRgba8.data, now.displayRgba8.data, n * sizeof(Rgba8)), 0);
        }
    }
}

}  // namespace
}  // namespace hl::korvel::ksi
