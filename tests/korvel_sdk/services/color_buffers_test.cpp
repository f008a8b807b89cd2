// The render core's pixel buffer and the colour conversions that take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../os_test_support.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/vector2d.h"

namespace {

using hl::String;
using hl::korvel::float3;
using hl::korvel::float4;
using hl::korvel::Rgba8;
using hl::korvel::Vector2d;
using hl::korvel_sdk::ColorConfig;
namespace impl = hl::korvel_sdk::impl;

// Distinct channels per pixel, so a channel or pixel out of place shows.
void fill(Vector2d<float3>& b) {
    for (uint32_t i = 0; i < b.width * b.height; ++i) {
        b.data[i] = {0.05f + 0.1f * float(i), 0.5f, 1.5f - 0.2f * float(i)};
    }
}

// The single-colour conversion, which the buffers must agree with.
hl::math::Rgbad expected(const float3& p, const char* space) {
    return ColorConfig::linearToColorSpace({p.x, p.y, p.z, 1.0}, space);
}

TEST(Vector2dBuffer, CreateSizesAndRefusals) {
    Vector2d<float3> b;
    ASSERT_TRUE(b.create({3, 2}));
    EXPECT_NE(b.data, nullptr);
    EXPECT_EQ(b.width, 3u);
    EXPECT_EQ(b.height, 2u);
    EXPECT_EQ(b.count, 6u);
    // A zero side is an owned, empty buffer.
    ASSERT_TRUE(b.create({0, 5}));
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(b.height, 5u);
    // More than 2^32 - 1 pixels: refused, and the buffer is left empty.
    ASSERT_TRUE(b.create({4, 4}));
    EXPECT_FALSE(b.create({65536, 65537}));
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.width, 0u);
    EXPECT_EQ(b.count, 0u);

    // A move hands the pixels over; the source is empty.
    ASSERT_TRUE(b.create({2, 2}));
    float3* pixels = b.data;
    Vector2d<float3> moved(std::move(b));
    EXPECT_EQ(moved.data, pixels);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.count, 0u);
}

TEST(ColorBuffers, LinearRgbToRgba8CreatesTheDestinationAndSetsAlpha) {
    Vector2d<float3> src;
    ASSERT_TRUE(src.create({4, 2}));
    fill(src);
    Vector2d<Rgba8> dst;
    ASSERT_TRUE(impl::linearRgbToRgba8(src, dst, String()));  // empty name: sRGB
    ASSERT_EQ(dst.width, 4u);
    ASSERT_EQ(dst.height, 2u);
    for (uint32_t i = 0; i < 8; ++i) {
        const hl::math::Rgbad want = expected(src.data[i], "sRGB");
        const double got[3] = {double(dst.data[i].r), double(dst.data[i].g), double(dst.data[i].b)};
        const double w[3] = {want.r, want.g, want.b};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], std::min(w[c], 1.0) * 255.0, 1.0) << i << " " << c;
        }
        EXPECT_EQ(dst.data[i].a, 255) << i;
    }

    // A destination of another size: false, nothing touched.
    Vector2d<Rgba8> other;
    ASSERT_TRUE(other.create({3, 2}));
    for (uint32_t i = 0; i < 6; ++i) other.data[i] = {1, 2, 3, 4};
    EXPECT_FALSE(impl::linearRgbToRgba8(src, other, "sRGB"));
    EXPECT_EQ(other.width, 3u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(other.data[i].a, 4);

    // An empty source never creates the destination.
    Vector2d<Rgba8> untouched;
    EXPECT_FALSE(impl::linearRgbToRgba8(Vector2d<float3>(), untouched, "sRGB"));
    EXPECT_EQ(untouched.data, nullptr);
}

TEST(ColorBuffers, FailedConversionLogsAndStillSetsAlpha) {
    LogCapture log;
    Vector2d<float3> src;
    ASSERT_TRUE(src.create({2, 1}));
    fill(src);
    Vector2d<Rgba8> dst;
    ASSERT_TRUE(dst.create({2, 1}));
    dst.data[0] = {7, 7, 7, 0};
    dst.data[1] = {7, 7, 7, 0};
    EXPECT_FALSE(impl::linearRgbToRgba8(src, dst, "bogus"));
    EXPECT_TRUE(log.contains("Cannot convert from 'linear' to 'bogus'."));
    EXPECT_EQ(dst.data[0].a, 255);
    EXPECT_EQ(dst.data[1].a, 255);

    Vector2d<float4> rgba;
    ASSERT_TRUE(rgba.create({1, 1}));
    rgba.data[0] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FALSE(impl::linearRgbaToColorSpace(rgba, "bogus"));
    EXPECT_EQ(rgba.data[0].x, 0.1f);
}

// Built-in and configuration processors alike: each pixel as the single-colour transform gives.
TEST(ColorBuffers, FloatConversionsMatchTheColourTransform) {
    for (const char* space : {"sRGB", "Rec709", "ACEScg"}) {
        Vector2d<float3> src;
        ASSERT_TRUE(src.create({3, 2}));
        fill(src);
        const float3 before = src.data[1];
        Vector2d<float3> dst;
        ASSERT_TRUE(dst.create({3, 2}));
        ASSERT_TRUE(impl::linearRgbToColorSpace(src, dst, space)) << space;

        Vector2d<float4> rgba;
        ASSERT_TRUE(rgba.create({3, 2}));
        for (uint32_t i = 0; i < 6; ++i) {
            const float3& p = src.data[i];
            rgba.data[i] = {p.x, p.y, p.z, 0.25f * float(i)};
        }
        ASSERT_TRUE(impl::linearRgbaToColorSpace(rgba, space)) << space;

        for (uint32_t i = 0; i < 6; ++i) {
            const hl::math::Rgbad want = expected(src.data[i], space);
            EXPECT_NEAR(dst.data[i].x, want.r, 2e-3) << space << " " << i;
            EXPECT_NEAR(dst.data[i].y, want.g, 2e-3) << space << " " << i;
            EXPECT_NEAR(dst.data[i].z, want.b, 2e-3) << space << " " << i;
            EXPECT_NEAR(rgba.data[i].x, want.r, 2e-3) << space << " " << i;
            EXPECT_NEAR(rgba.data[i].z, want.b, 2e-3) << space << " " << i;
            EXPECT_EQ(rgba.data[i].w, 0.25f * float(i)) << space << " " << i;
        }
        // The source is only read.
        EXPECT_EQ(src.data[1].x, before.x);
        EXPECT_EQ(src.data[1].z, before.z);
    }
}

TEST(ColorBuffers, FloatConversionsRefuseEmptyAndMismatchedBuffers) {
    Vector2d<float3> src;
    ASSERT_TRUE(src.create({2, 2}));
    fill(src);
    Vector2d<float3> empty;
    EXPECT_FALSE(impl::linearRgbToColorSpace(src, empty, "sRGB"));
    EXPECT_EQ(empty.data, nullptr);  // no allocation here, unlike the 8-bit form
    Vector2d<float3> small;
    ASSERT_TRUE(small.create({2, 1}));
    small.data[0] = {9, 9, 9};
    EXPECT_FALSE(impl::linearRgbToColorSpace(src, small, "sRGB"));
    EXPECT_EQ(small.data[0].x, 9.0f);
    Vector2d<float4> none;
    EXPECT_FALSE(impl::linearRgbaToColorSpace(none, "sRGB"));
}

}  // namespace
