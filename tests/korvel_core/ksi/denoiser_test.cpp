/*
 * Measures the denoiser on a synthetic render, for which a nearly noise-free reference can be
 * computed, and checks its limits on broken, partial and invalid input. A scene supplies albedo
 * and normals and renders them at any sample count; tests denoise a copy in place and compare
 * errors against the reference. Scene and reference are built once on first use and shared, so
 * nothing may write to them. The last tests cover the auxiliary averages that serve as guides, and
 * the cleaning of those guides.
 */
#include "korvel/core/ksi/denoiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../runtime/log_capture.h"
#include "hl/random.h"
#include "korvel/core/runtime/half_float.h"

namespace hl::korvel {
namespace {

constexpr uint32_t kSide = 128;

float3 operator*(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// A 4 m floor lit by a 1.5 m square light 1 m above it: each pixel's irradiance is a
// Monte-Carlo estimate over the light (cosines and 1 / r^2), times a checker albedo with a red
// disc; a hemispherical bump tilts the shading normals.
struct Scene {
    ImageFloat3 albedo, normal;
    Scene() {
        EXPECT_TRUE(albedo.create({kSide, kSide}));
        EXPECT_TRUE(normal.create({kSide, kSide}));
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const size_t i = x + y * kSide;
                // The checker has squares of 16 pixels, starting dark: pixel (20, 3) is in square
                // (1, 0), an odd sum, so its albedo is 0.8.
                const float g = ((x / 16) + (y / 16)) % 2 ? 0.8f : 0.2f;
                albedo.data[i] = {g, g, g};
                const float dx = x + 0.5f - 92, dy = y + 0.5f - 36;
                if (dx * dx + dy * dy < 18 * 18) albedo.data[i] = {0.8f, 0.1f, 0.1f};
                normal.data[i] = {0, 0, 1};
                const float bx = x + 0.5f - 40, by = y + 0.5f - 84, r = 22;
                // These are the normals of a sphere of radius 22 pixels and have unit length by
                // construction. The strict comparison keeps the argument of the root positive.
                if (bx * bx + by * by < r * r)
                    normal.data[i] = {bx / r, by / r, std::sqrt(r * r - bx * bx - by * by) / r};
            }
    }
    static bool isBright(uint32_t x, uint32_t y) { return ((x / 16) + (y / 16)) % 2; }

    ImageFloat3 render(uint32_t samples, uint64_t seed) const {
        ImageFloat3 img;
        EXPECT_TRUE(img.create({kSide, kSide}));
        const float lightSize = 1.5f, lightArea = lightSize * lightSize, height = 1.0f;
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const size_t i = x + y * kSide;
                const float px = (x + 0.5f) / kSide * 4 - 2, py = (y + 0.5f) / kSide * 4 - 2;
                const float3 n = normal.data[i];
                // Each pixel has its own seed, so the noise does not depend on the order of the
                // loop. The factor exceeds the 128 * 128 = 16384 pixels, so images with different
                // seeds share no pixel seeds.
                PcgRng rng(seed * 1000003 + i, 1);
                double e = 0;
                for (uint32_t s = 0; s < samples; ++s) {
                    const float lx = 0.3f + (rng.uniformFloat() - 0.5f) * lightSize;
                    const float ly = -0.2f + (rng.uniformFloat() - 0.5f) * lightSize;
                    const float dx = lx - px, dy = ly - py, dz = height;
                    const float r2 = dx * dx + dy * dy + dz * dz, r = std::sqrt(r2);
                    // Tilted normals can face away from part of the light. Such samples count as
                    // zero and must not subtract light.
                    const float cosP = std::max(0.0f, (n.x * dx + n.y * dy + n.z * dz) / r);
                    const float cosL = dz / r;
                    e += cosP * cosL / r2;
                }
                // Points are spread evenly over the light, so the estimate is the mean of the
                // samples times the area of 1.5 * 1.5 = 2.25.
                img.data[i] = albedo.data[i] * float(e * lightArea / samples);
            }
        return img;
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}
const ImageFloat3& reference() {
    // Rendered once, since it takes 4096 samples for each of 16384 pixels. Its seed differs from
    // those of the noisy renders, so their errors are independent of its own small one.
    static const ImageFloat3 r = scene().render(4096, 7);
    return r;
}

double relMse(const ImageFloat3& d, const ImageFloat3& r) {
    double sum = 0;
    for (uint32_t i = 0; i < r.width * r.height; ++i) {
        const float* a = &d.data[i].x;
        const float* b = &r.data[i].x;
        // The 0.01 keeps dark pixels from dominating and avoids a division by zero. An error of
        // 0.1 counts 0.01 / 0.02 = 0.5 where the reference is 0.1, but about 0.01 where it is 1.
        for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]) / (b[c] * b[c] + 0.01);
    }
    return sum / (3.0 * r.width * r.height);
}

// The denoiser overwrites its colour image, so tests pass a copy and keep the noisy input or the
// shared reference intact.
ImageFloat3 copyOf(const ImageFloat3& src) {
    ImageFloat3 img;
    EXPECT_TRUE(img.create({src.width, src.height}));
    std::copy(src.data, src.data + src.width * src.height, img.data);
    return img;
}

bool guided(ImageFloat3& img) {
    Denoiser d;
    return d.denoise(false, img, scene().albedo, scene().normal, {kSide, kSide}, true);
}

TEST(Denoiser, MonteCarloNoiseDropsAndGuidesHelp) {
    const ImageFloat3 noisy4 = scene().render(4, 1), noisy16 = scene().render(16, 2);
    auto d4 = copyOf(noisy4), d16 = copyOf(noisy16), colourOnly = copyOf(noisy4);
    ASSERT_TRUE(guided(d4));
    ASSERT_TRUE(guided(d16));
    // Empty guide images mean that no guides are given; the call still has to succeed and work
    // from the colour alone.
    const ImageFloat3 none;
    ASSERT_TRUE(Denoiser{}.denoise(false, colourOnly, none, none, {kSide, kSide}, true));
    const double before = relMse(noisy4, reference()), after4 = relMse(d4, reference());
    const double after16 = relMse(d16, reference()), plain = relMse(colourOnly, reference());
    RecordProperty("relMSE", std::to_string(before) + " -> " + std::to_string(after4) + " (n 4), " +
                                 std::to_string(after16) + " (n 16), colour only " +
                                 std::to_string(plain));
    EXPECT_LE(after4, before / 4) << before << " -> " << after4;
    EXPECT_LT(after16, after4);
    EXPECT_LT(after4, plain);

    // Texture survives: the mean of each checker class stays near the reference.
    double sums[2][2] = {};
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const size_t i = x + y * kSide;
            // The disc's green albedo of 0.1 is below both checker values, 0.2 and 0.8, so this
            // test picks out just the disc, which belongs to neither class.
            if (scene().albedo.data[i].y < 0.15f) continue;  // the red disc
            sums[Scene::isBright(x, y)][0] += d4.data[i].y;
            sums[Scene::isBright(x, y)][1] += reference().data[i].y;
        }
    // Blurring across the squares would raise the dark mean and lower the bright one, so both
    // ratios would leave the 3 percent band even if the overall error were small.
    for (auto& s : sums) EXPECT_NEAR(s[0] / s[1], 1.0, 0.03);
}

TEST(Denoiser, ConvergedAndConstantImagesStay) {
    auto r = copyOf(reference());
    ASSERT_TRUE(guided(r));
    double num = 0, den = 0;
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        const float3 a = r.data[i], b = reference().data[i];
        num += (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
        den += b.x * b.x + b.y * b.y + b.z * b.z;
    }
    // This is the root of the squared change relative to the reference's own energy: an image with
    // hardly any noise may change by less than 2 percent.
    EXPECT_LT(std::sqrt(num / den), 0.02);

    ImageFloat3 flat;
    ASSERT_TRUE(flat.create({40, 30}));
    for (uint32_t i = 0; i < 1200; ++i) flat.data[i] = {0.3f, 0.6f, 0.9f};
    ASSERT_TRUE(Denoiser{}.denoise(false, flat));
    for (uint32_t i = 0; i < 1200; ++i) {
        EXPECT_NEAR(flat.data[i].x, 0.3f, 1e-6f);
        EXPECT_NEAR(flat.data[i].z, 0.9f, 1e-6f);
    }
}

TEST(Denoiser, NonFiniteInputsGiveFiniteOutput) {
    auto img = copyOf(scene().render(4, 3));
    const float inf = std::numeric_limits<float>::infinity();
    // The three pixels carry NaN, both infinities and a negative value. A filter that merely
    // averaged them in would spread NaN to the neighbours, so the loop looks at the whole image.
    img.data[100] = {std::nanf(""), 1, 1};
    img.data[5000] = {inf, -inf, 2};
    img.data[9000] = {-1, 0.5f, std::nanf("")};
    ASSERT_TRUE(guided(img));
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        ASSERT_TRUE(std::isfinite(img.data[i].x) && std::isfinite(img.data[i].y) &&
                    std::isfinite(img.data[i].z))
            << i;
        ASSERT_GE(img.data[i].x, 0.0f);
    }
    // Without hdr the result stays in [0, 1].
    auto ldr = copyOf(scene().render(4, 3));
    // Tripling lifts the brightest pixels above 1; without that the upper limit would hold
    // trivially.
    for (uint32_t i = 0; i < kSide * kSide; ++i) ldr.data[i] = ldr.data[i] * 3.0f;
    ASSERT_TRUE(
        Denoiser{}.denoise(false, ldr, scene().albedo, scene().normal, {kSide, kSide}, false));
    for (uint32_t i = 0; i < kSide * kSide; ++i) ASSERT_LE(ldr.data[i].x, 1.0f + 1e-5f) << i;
}

TEST(Denoiser, SmallerSizeUsesTheColourRowsAndLeavesTheRest) {
    // A 20 x 12 noisy region inside 32 x 16 arrays; the guides are 32 wide too and the colour's
    // rows are 32 apart. Outside the region nothing changes.
    const uint2 arrays{32, 16}, size{20, 12};
    ImageFloat3 color, albedo, normal;
    ASSERT_TRUE(color.create(arrays));
    ASSERT_TRUE(albedo.create(arrays));
    ASSERT_TRUE(normal.create(arrays));
    PcgRng rng(5, 1);
    for (uint32_t y = 0; y < arrays.y; ++y)
        for (uint32_t x = 0; x < arrays.x; ++x) {
            const size_t i = x + y * arrays.x;
            const bool inside = x < size.x && y < size.y;
            // The noise lies between 0.25 and 0.75 around a mean of 0.5, which is what the errors
            // below are measured against.
            color.data[i] =
                inside ? float3{0.5f, 0.5f, 0.5f} * (0.5f + rng.uniformFloat()) : float3{9, 9, 9};
            albedo.data[i] = {0.5f, 0.5f, 0.5f};
            normal.data[i] = {0, 0, 1};
        }
    const auto before = copyOf(color);
    double errBefore = 0, errAfter = 0;
    ASSERT_TRUE(ksi::denoise1x1(false, color, albedo, normal, size, true));
    for (uint32_t y = 0; y < arrays.y; ++y)
        for (uint32_t x = 0; x < arrays.x; ++x) {
            const size_t i = x + y * arrays.x;
            if (x < size.x && y < size.y) {
                errBefore += std::abs(before.data[i].x - 0.5f * 1.0f);
                errAfter += std::abs(color.data[i].x - 0.5f * 1.0f);
            } else {
                // Stepping rows by the region's 20 pixels and not by the array's 32 would write to
                // the wrong places, and averaging in a 9 would push the inner error far up.
                ASSERT_EQ(color.data[i].x, 9.0f) << x << "," << y;
            }
        }
    // The 9s outside never leak in: the region comes out near its own mean.
    EXPECT_LT(errAfter, errBefore / 2);
}

TEST(Denoiser, BadArgumentsFailWithOneLine) {
    ImageFloat3 color, small, none;
    ASSERT_TRUE(color.create({8, 8}));
    ASSERT_TRUE(small.create({8, 4}));
    for (uint32_t i = 0; i < 64; ++i) color.data[i] = {0.25f, 0.25f, 0.25f};
    struct Case {
        const char* what;
        ImageFloat3* color;
        const ImageFloat3* albedo;
        uint2 size;
        const char* line;
    };
    // Just the start of the message is compared, so the wording after the prefix may differ from
    // case to case.
    const char* invalid = "An OIDN 'InvalidArgument' error occurred: ";
    const Case cases[] = {
        {"empty colour", &none, &none, {8, 8}, invalid},
        {"zero size", &color, &none, {0, 8}, invalid},
        {"wider than colour", &color, &none, {9, 8}, invalid},
        {"taller than albedo", &color, &small, {8, 8}, invalid},
    };
    Denoiser d;
    for (const Case& c : cases) {
        // A new capture for each case means that the count of one line refers to this call alone.
        // The denoiser itself is reused, so a failure must not keep the next call from reporting.
        korvel_test::LogCapture log;
        EXPECT_FALSE(d.denoise(false, *c.color, *c.albedo, none, c.size, true)) << c.what;
        ASSERT_EQ(log.messages().size(), 1u) << c.what;
        EXPECT_EQ(log.messages()[0].type, LogType::Error);
        EXPECT_EQ(log.messages()[0].text.rfind(c.line, 0), 0u) << log.messages()[0].text;
    }
    // The arguments must be rejected before any pixel is written.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(color.data[i].x, 0.25f);
}

TEST(DenoiseAuxiliaries, AveragesClampAlbedoOnlyAndEmptyPixelsGiveZero) {
    // A 2 x 1 image: pixel 0 with 2 samples, pixel 1 with none.
    Vector2d<uint32_t> counts;
    Vector2d<half3> albedoSums, normalSums;
    ASSERT_TRUE(counts.create({2, 1}));
    ASSERT_TRUE(albedoSums.create({4, 2}));
    ASSERT_TRUE(normalSums.create({4, 2}));
    counts.data[0] = 2;
    counts.data[1] = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        // Per sample: albedo (1.5, -0.5, 0.5) x 2 samples; normal (-1, 0.25, 3) x 2.
        albedoSums.data[i] = {floatToHalf(3.0f), floatToHalf(-1.0f), floatToHalf(1.0f)};
        normalSums.data[i] = {floatToHalf(-2.0f), floatToHalf(0.5f), floatToHalf(6.0f)};
    }
    ImageFloat3 albedo, normal;
    ASSERT_TRUE(albedo.create({4, 2}));
    ASSERT_TRUE(normal.create({4, 2}));
    buildDenoiseAux1x1(albedo, normal, albedoSums, normalSums, counts);
    EXPECT_FLOAT_EQ(albedo.data[0].x, 1.0f);
    EXPECT_FLOAT_EQ(albedo.data[0].y, 0.0f);
    EXPECT_FLOAT_EQ(albedo.data[0].z, 0.5f);
    EXPECT_FLOAT_EQ(normal.data[0].x, -1.0f);
    EXPECT_FLOAT_EQ(normal.data[0].y, 0.25f);
    EXPECT_FLOAT_EQ(normal.data[0].z, 3.0f);
    EXPECT_EQ(albedo.data[1].x, 0.0f);
    EXPECT_EQ(normal.data[1].z, 0.0f);

    // The legacy 8-bit auxiliaries are kept at twice the output size.
    Denoiser legacy;
    ASSERT_TRUE(legacy.resizeAux8({3, 2}));
    EXPECT_EQ(legacy.albedo8.width, 6u);
    EXPECT_EQ(legacy.normal8.height, 4u);

    buildDenoiseAux2x2(albedo, normal, albedoSums, normalSums, counts);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const size_t i = x + 4 * y;
            // The sums have twice the resolution of the counts, so columns 0 and 1 belong to pixel
            // 0 and columns 2 and 3 to the pixel without samples.
            const bool sampled = x < 2;
            EXPECT_FLOAT_EQ(albedo.data[i].x, sampled ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(albedo.data[i].y, 0.0f);
            EXPECT_FLOAT_EQ(normal.data[i].x, sampled ? -1.0f : 0.0f);
            EXPECT_FLOAT_EQ(normal.data[i].z, sampled ? 3.0f : 0.0f);
        }
}

TEST(Denoiser, OutputResolutionCleansTheGuidesInPlace) {
    auto color = copyOf(scene().render(4, 4));
    // At this resolution the guides are written as well, so the shared scene's images must not be
    // passed themselves.
    auto albedo = copyOf(scene().albedo), normal = copyOf(scene().normal);
    // A speckled albedo pixel inside a flat square is smoothed towards its neighbours.
    albedo.data[8 + 8 * kSide] = {0.6f, 0.6f, 0.6f};
    ASSERT_TRUE(ksi::denoise1x1(false, color, albedo, normal, {kSide, kSide}, true));
    EXPECT_LT(albedo.data[8 + 8 * kSide].x, 0.6f);
    EXPECT_NEAR(albedo.data[4 + 4 * kSide].x, 0.2f, 1e-5f);
    EXPECT_NEAR(normal.data[0].z, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace hl::korvel
