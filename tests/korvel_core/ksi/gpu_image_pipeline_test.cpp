/*
 * Holds the GPU image pipeline to a second implementation of its formulas in double precision on
 * the CPU. The first tests need no device: they read the push blocks by byte offset and check what
 * tonemapPrefix makes of an operator. The shader tests upload a random Field through Mirrors, run
 * the passes and compare the floats read back with values built from pixelValue or cellValue,
 * referenceTonemap and weighted. The rest cover a table of known colours, a negative channel in
 * the filmic curve, and creation, release and failure. A pipeline and its Mirrors have to go
 * before the VulkanContext they were made on.
 */
#include "korvel/core/ksi/gpu_image_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../gpu/gpu_child.h"
#include "../runtime/log_capture.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/tonemap/camera_response.h"
#include "korvel/core/tonemap/tone_operators.h"
#include "korvel/core/tonemap/vision_tone.h"

namespace {

using hl::korvel::Aces2;
using hl::korvel::CameraResponseFunctions;
using hl::korvel::FalseColor;
using hl::korvel::FilmicHable;
using hl::korvel::GpuBufferMirror;
using hl::korvel::Reinhard;
using hl::korvel::Tonemapping;
using hl::korvel::uint2;
using hl::korvel::VisionTone;
using hl::korvel::VulkanContext;
using hl::korvel::ksi::GpuImagePipeline;
using hl::korvel::ksi::ImageConstants;
using hl::korvel::ksi::RegionConstants;
using hl::korvel::ksi::SizeConstants;
using hl::korvel::ksi::TonemapPrefix;
using hl::korvel::ksi::tonemapPrefix;

using D3 = std::array<double, 3>;

// Copies the bytes out, which is valid at any offset and independent of the struct's field names.
template <class T>
T at(const void* block, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const char*>(block) + offset, sizeof v);
    return v;
}

// ---- Push blocks and the tone-mapping prefix (no device needed) ----

TEST(GpuImagePipeline, PushBlocksHoldEveryFieldAtItsOffset) {
    // The prefix is 14 four-byte values, 56 bytes; an image block adds one size pair and a factor
    // (68), a region block four pairs and a factor (92).
    EXPECT_EQ(sizeof(SizeConstants), 8u);
    EXPECT_EQ(sizeof(ImageConstants), 68u);
    EXPECT_EQ(sizeof(RegionConstants), 92u);

    TonemapPrefix tm;
    // Each field gets a value of its own, so two swapped fields cannot pass.
    tm.reinhard = {1.5f, 0.25f};
    tm.falsecolor = {2.5f, 0.5f};
    tm.aces.exposureBias = 3.5f;
    tm.filmicHable = {11, 12, 13, 14, 15, 16, 17, 18};
    tm.tmType = 2;
    const auto checkPrefix = [](const void* b) {
        EXPECT_EQ(at<float>(b, 0), 1.5f);
        EXPECT_EQ(at<float>(b, 4), 0.25f);
        EXPECT_EQ(at<float>(b, 8), 2.5f);
        EXPECT_EQ(at<float>(b, 12), 0.5f);
        EXPECT_EQ(at<float>(b, 16), 3.5f);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(at<float>(b, 20 + 4 * k), float(11 + k)) << k;
        EXPECT_EQ(at<uint32_t>(b, 52), 2u);
    };

    ImageConstants image;
    image.tm = tm;
    image.sizeImage1x1 = {640, 480};
    image.factorImageMultiplier = 0.125f;
    checkPrefix(&image);
    EXPECT_EQ(at<uint32_t>(&image, 56), 640u);
    EXPECT_EQ(at<uint32_t>(&image, 60), 480u);
    EXPECT_EQ(at<float>(&image, 64), 0.125f);

    RegionConstants region;
    region.tm = tm;
    region.sizeImage = {1, 2};
    region.sizeRegion = {3, 4};
    region.beginRegion = {5, 6};
    region.outRegion = {7, 8};
    region.factorImageMultiplier = 9.5f;
    checkPrefix(&region);
    // The four pairs carry 1 to 8 in order: offset 56 holds 1, offset 84 holds 8.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(at<uint32_t>(&region, 56 + 4 * k), k + 1) << k;
    EXPECT_EQ(at<float>(&region, 88), 9.5f);

    const SizeConstants size{{33, 44}};
    EXPECT_EQ(at<uint32_t>(&size, 0), 33u);
    EXPECT_EQ(at<uint32_t>(&size, 4), 44u);
}

TEST(GpuImagePipeline, PrefixFollowsTheOperatorsExactClass) {
    Reinhard reinhard;
    reinhard.exposure = 2.0f;
    reinhard.burn = 0.5f;
    TonemapPrefix p = tonemapPrefix(reinhard);
    EXPECT_EQ(p.tmType, 0u);
    EXPECT_EQ(p.reinhard.exposureBias, 2.0f);
    EXPECT_EQ(p.reinhard.burn, 0.5f);

    Aces2 aces;
    aces.exposureBias = 1.25f;
    p = tonemapPrefix(aces);
    EXPECT_EQ(p.tmType, 1u);
    EXPECT_EQ(p.aces.exposureBias, 1.25f);
    // The prefix is built anew for each call, so nothing of the Reinhard operator above remains.
    EXPECT_EQ(p.reinhard.exposureBias, 0.0f);

    FilmicHable hable;
    hable.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 11.2f, 2.0f);
    p = tonemapPrefix(hable);
    EXPECT_EQ(p.tmType, 2u);
    // The seventh argument of setCurve, 11.2, does not go into the prefix itself; it acts through
    // whiteScale, which follows the exposure 2.0.
    const float want[8] = {0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, hable.whiteScale};
    EXPECT_GT(hable.whiteScale, 0.0f);
    EXPECT_EQ(std::memcmp(&p.filmicHable, want, sizeof want), 0);

    FalseColor falseColor;
    falseColor.exposureBias = 0.75f;
    falseColor.gamma = 2.2f;
    p = tonemapPrefix(falseColor);
    EXPECT_EQ(p.tmType, 3u);
    EXPECT_EQ(p.falsecolor.exposureBias, 0.75f);
    EXPECT_EQ(p.falsecolor.gamma, 2.2f);

    // Operators the pipeline does not know pass colours through.
    VisionTone vision;
    CameraResponseFunctions response;
    for (const Tonemapping* other :
         {static_cast<const Tonemapping*>(&vision), static_cast<const Tonemapping*>(&response)}) {
        p = tonemapPrefix(*other);
        EXPECT_EQ(p.tmType, 0u);
        // With exposure 1 and burn 1 the Reinhard scale is (1 + Y) / (1 + Y) = 1, so type 0 serves
        // as the identity.
        EXPECT_EQ(p.reinhard.exposureBias, 1.0f);
        EXPECT_EQ(p.reinhard.burn, 1.0f);
    }
}

// ---- The formulas, on the CPU ----

D3 rows(const float m[3][3], const D3& v) {
    D3 r;
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}
D3 toRgb(const D3& xyz) { return rows(hl::korvel::kLinearSrgbFromXyz, xyz); }
D3 toXyz(const D3& rgb) { return rows(hl::korvel::kXyzFromLinearSrgb, rgb); }
D3 times(D3 v, double s) {
    for (double& c : v) c *= s;
    return v;
}
D3 clamped(D3 v) {
    for (double& c : v) c = std::clamp(c, 0.0, 1.0);
    return v;
}
D3 positive(D3 v) {
    for (double& c : v) c = std::max(c, 0.0);
    return v;
}

// Colour of full saturation and value for a hue in degrees from 0 to 360. For 150, h is 2.5 and x
// is 1 - |0.5 - 1| = 0.5, giving (0, 1, 0.5).
D3 hsv(double hue) {
    const double h = hue / 60.0, x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
    if (h < 1) return {1, x, 0};
    if (h < 2) return {x, 1, 0};
    if (h < 3) return {0, 1, x};
    if (h < 4) return {0, x, 1};
    if (h < 5) return {x, 0, 1};
    return {1, 0, x};
}

// XYZ in, XYZ out, without a final clamp: callers clamp where the pass they check does. The type
// numbers are the ones tonemapPrefix hands out.
D3 referenceTonemap(const TonemapPrefix& p, D3 xyz) {
    switch (p.tmType) {
        case 1: {
            static const double m1[3][3] = {{0.59719, 0.35458, 0.04823},
                                            {0.07600, 0.90834, 0.01566},
                                            {0.02840, 0.13383, 0.83777}};
            static const double m2[3][3] = {{1.60475, -0.53108, -0.07367},
                                            {-0.10208, 1.10813, -0.00605},
                                            {-0.00327, -0.07276, 1.07602}};
            // The curve works on RGB mixed by m1, and m2 mixes its result back. It is not linear,
            // so the exposure has to be applied before it.
            const D3 rgb = toRgb(times(xyz, p.aces.exposureBias));
            D3 v, out;
            for (int i = 0; i < 3; ++i)
                v[i] = m1[i][0] * rgb[0] + m1[i][1] * rgb[1] + m1[i][2] * rgb[2];
            for (double& c : v)
                c = (c * (c + 0.0245786) - 0.000090537) /
                    (c * (0.983729 * c + 0.4329510) + 0.238081);
            for (int i = 0; i < 3; ++i)
                out[i] = m2[i][0] * v[0] + m2[i][1] * v[1] + m2[i][2] * v[2];
            return toXyz(out);
        }
        case 2: {
            const auto& h = p.filmicHable;
            D3 rgb = toRgb(xyz);
            for (double& x : rgb) {
                // At 0 the curve gives D E / (D F) - E / F = 0, so a channel stopped here comes
                // out black.
                x = std::max(x * h.exposureBias, 0.0);
                x = (x * (h.A * x + h.C * h.B) + h.D * h.E) / (x * (h.A * x + h.B) + h.D * h.F) -
                    h.E / h.F;
            }
            return times(toXyz(rgb), h.invWhite);
        }
        case 3: {
            const double y = std::pow(std::max(xyz[1] * p.falsecolor.exposureBias, 0.0),
                                      double(p.falsecolor.gamma));
            // Below 0.1 blue fades in from black; from 0.1 to 1 the hue runs from 240 to 60, then
            // to 0 at 2, and it stays red beyond. The parts meet: 0.1 gives full blue from either
            // side, and 1 gives hue 60.
            if (y < 0.1) return toXyz(times(hsv(240), std::max(0.0, 10 * y)));
            const double hue =
                y < 1 ? 240 + (60 - 240) * (y - 0.1) / 0.9 : 60 * (1 - (std::min(y, 2.0) - 1));
            return toXyz(hsv(hue));
        }
        default: {
            // The exposure comes first, so the Y in the scale below is the exposed one. With Y = 1
            // and burn 0.6 the colour is scaled by 1.6 / 2 = 0.8.
            xyz = times(xyz, p.reinhard.exposureBias);
            return times(xyz, (1 + xyz[1] * p.reinhard.burn) / (1 + xyz[1]));
        }
    }
}

D3 mapped(const TonemapPrefix& p, const D3& xyz) { return toRgb(referenceTonemap(p, xyz)); }

// Input of a merge: colour sums at pixel resolution and luminances at twice that in both
// directions. A cell takes its colour ratios from the sum and its luminance from merged: a sum of
// Y = 2 with a cell of 0.5 and factor 1.7 is scaled by 0.425, so Y ends at 0.85.
struct Field {
    uint32_t w = 0, h = 0;
    std::vector<float> xyz, merged;  // 3 per pixel; 1 per double-resolution cell

    D3 sum(uint32_t x, uint32_t y) const {
        const float* s = &xyz[3 * (size_t(y) * w + x)];
        return {s[0], s[1], s[2]};
    }
    double cell(uint32_t cx, uint32_t cy) const { return merged[size_t(cy) * 2 * w + cx]; }
    double yFactor(uint32_t x, uint32_t y, double factor) const {
        const float sy = xyz[3 * (size_t(y) * w + x) + 1];
        // Dividing by a luminance of 0 or next to it would give infinity or huge values, so such a
        // pixel turns black.
        return sy > 1e-24f ? factor / sy : 0.0;
    }
    // The cell (2x + i, 2y + j) scaled with its pixel's sum.
    D3 cellValue(uint32_t x, uint32_t y, uint32_t i, uint32_t j, double factor) const {
        return times(sum(x, y), cell(2 * x + i, 2 * y + j) * yFactor(x, y, factor));
    }
    // The four cells are averaged before the tone curve, so the mapped result differs in general
    // from the average of four mapped cells.
    D3 pixelValue(uint32_t x, uint32_t y, double factor) const {
        const double m = 0.25 * (cell(2 * x, 2 * y) + cell(2 * x + 1, 2 * y) +
                                 cell(2 * x, 2 * y + 1) + cell(2 * x + 1, 2 * y + 1));
        return times(sum(x, y), m * yFactor(x, y, factor));
    }
};

// Needs at least 7 x 6 pixels, because (3, 2) and (6, 5) are overwritten below. X and Z run from
// 0.02 to 1.6 times Y, wide enough to leave the sRGB gamut and give negative channels.
Field randomField(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> chroma(0.02f, 1.6f), lum(0.02f, 3.0f), cell(0.0f, 2.5f);
    Field f{w, h, std::vector<float>(3 * w * h), std::vector<float>(4 * w * h)};
    for (uint32_t i = 0; i < w * h; ++i) {
        const float y = lum(rng);
        f.xyz[3 * i] = y * chroma(rng);
        f.xyz[3 * i + 1] = y;
        f.xyz[3 * i + 2] = y * chroma(rng);
    }
    for (float& m : f.merged) m = cell(rng);
    // Pixels whose sums have no luminance: 0 and just below the threshold.
    f.xyz[3 * (2 * w + 3) + 1] = 0.0f;
    f.xyz[3 * (5 * w + 6) + 1] = 1e-25f;
    return f;
}

// The 4 x 4 weighted sum over the cells at rows 2y - 1 .. 2y + 2 and columns 2x - 1 .. 2x + 2,
// a neighbour outside [begin, end) replaced by the pixel, limited to 1 after the sum:
// `cellAt(nx, ny, i, j)` gives the RGB, raised to 0, of neighbour (nx, ny)'s cell (i, j).
template <class CellAt>
D3 weighted(uint32_t x, uint32_t y, uint2 begin, uint2 end, const float weights[16],
            const CellAt& cellAt) {
    const auto neighbour = [](uint32_t p, int d, uint32_t b, uint32_t e) {
        // Signed 64 bits, so that 0 - 1 is -1 and falls outside instead of wrapping.
        const int64_t q = int64_t(p) + d;
        return q < int64_t(b) || q >= int64_t(e) ? p : uint32_t(q);
    };
    D3 sum{0, 0, 0};
    for (int r = 0; r < 4; ++r) {
        const int gy = r + 1;
        // gy runs from 1 to 4: gy / 2 - 1 gives the pixel offsets -1, 0, 0, 1 and gy % 2 the cell
        // rows 1, 0, 1, 0, which are rows 2y - 1 to 2y + 2. At a border only the pixel changes:
        // for y = 0 the first row becomes the pixel's own cell row 1.
        const uint32_t ny = neighbour(y, gy / 2 - 1, begin.y, end.y);
        for (int c = 0; c < 4; ++c) {
            const int gx = c + 1;
            const uint32_t nx = neighbour(x, gx / 2 - 1, begin.x, end.x);
            const D3 v = cellAt(nx, ny, uint32_t(gx % 2), uint32_t(gy % 2));
            for (int k = 0; k < 3; ++k) sum[k] += v[k] * weights[r * 4 + c];
        }
    }
    return clamped(sum);
}

void expectClose(const float* got, const std::vector<double>& want, const char* what,
                 double relative = 1e-5) {
    uint32_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        // Relative above 1, absolute below. The test that follows is a negated <= so that NaN
        // counts as wrong, and only the first five are printed while all are counted.
        const double tolerance = relative * std::max(1.0, std::fabs(want[i]));
        if (!(std::fabs(got[i] - want[i]) <= tolerance) && wrong++ < 5) {
            ADD_FAILURE() << what << "[" << i << "] = " << got[i] << ", expected " << want[i];
        }
    }
    EXPECT_EQ(wrong, 0u) << what;
}

// Host view of the staging side; what the device holds appears here once a download has copied it.
float* floats(GpuBufferMirror& m) { return static_cast<float*>(m.staging.mapped); }

// Sets every float of `m` on the device to `value`.
void fillDevice(GpuBufferMirror& m, float value) {
    std::fill_n(floats(m), m.count, value);
    m.upload();
}

// Owns the two input buffers of a pipeline. Declare it after the context, so that its destructor
// releases the buffers while the device still exists.
struct Mirrors {
    GpuBufferMirror xyz, merged;
    Mirrors(VulkanContext& vk, const Field& f) {
        EXPECT_TRUE(GpuBufferMirror::create(xyz, &vk, 3 * f.w * f.h, 4));
        EXPECT_TRUE(GpuBufferMirror::create(merged, &vk, 4 * f.w * f.h, 4));
        std::copy(f.xyz.begin(), f.xyz.end(), floats(xyz));
        std::copy(f.merged.begin(), f.merged.end(), floats(merged));
        xyz.upload();
        merged.upload();
    }
    ~Mirrors() {
        xyz.release();
        merged.release();
    }
};

// One operator for each of the types 0 to 3, then VisionTone, which becomes type 0 with burn 1.
// Reinhard's burn is not 1 here, so the two uses of type 0 can be told apart.
std::vector<std::unique_ptr<Tonemapping>> operators() {
    std::vector<std::unique_ptr<Tonemapping>> ops;
    auto reinhard = std::make_unique<Reinhard>();
    reinhard->exposure = 1.3f;
    reinhard->burn = 0.6f;
    ops.push_back(std::move(reinhard));
    auto aces = std::make_unique<Aces2>();
    aces->exposureBias = 0.8f;
    ops.push_back(std::move(aces));
    auto hable = std::make_unique<FilmicHable>();
    hable->setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 11.2f, 2.0f);
    ops.push_back(std::move(hable));
    auto falseColor = std::make_unique<FalseColor>();
    falseColor->exposureBias = 0.7f;
    falseColor->gamma = 0.8f;
    ops.push_back(std::move(falseColor));
    ops.push_back(std::make_unique<VisionTone>());
    return ops;
}

// The region's pixels of `got` against `want(x, y)`; every other pixel must still hold
// `untouched`.
template <class Want>
void expectRegion(const float* got, uint32_t w, uint32_t h, uint2 begin, uint2 end, float untouched,
                  const Want& want, const char* what) {
    // want is asked only inside the region. The comparison covers the whole image, so a write
    // outside the region is reported as well.
    std::vector<double> expected(3 * w * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool inside = x >= begin.x && x < end.x && y >= begin.y && y < end.y;
            const D3 v = inside ? want(x, y) : D3{untouched, untouched, untouched};
            for (int k = 0; k < 3; ++k) expected[3 * (size_t(y) * w + x) + k] = v[k];
        }
    }
    expectClose(got, expected, what);
}

// ---- Each shader against the formulas on Mesa's CPU device ----

// Every shader on a w x h image; `rowGroups` above 0 stands for a device that takes no more
// groups along x, so that the image's lines of groups come folded into rows.
void expectShadersMatchTheFormulas(uint32_t w, uint32_t h, uint32_t rowGroups) {
    VulkanContext vk;
    ASSERT_TRUE(vk.create());
    // Set before the pipeline exists, so that its passes are all dispatched under the lowered
    // limit.
    if (rowGroups != 0) vk.maxGroupCounts[0] = rowGroups;
    const Field f = randomField(w, h, 94);
    Mirrors sums(vk, f);
    GpuImagePipeline pipe(&vk);
    ASSERT_TRUE(pipe.create(w, h, sums.xyz, sums.merged));
    // Weights without symmetry, so that a swapped row and column shows.
    float weights[16];
    std::mt19937 rng(7);
    for (float& x : weights) x = std::uniform_real_distribution<float>(-0.2f, 0.5f)(rng);
    const double factor = 1.7;
    // Lies outside the range 0 to 1 of the region passes, so a pixel that still holds it was not
    // written.
    const float sentinel = 7.0f;

    // The whole image, an inner block and one pixel. For the single pixel each neighbour lies
    // outside, so the weighted sum uses its own four cells alone. At 9 x 7 that pixel is the last
    // corner.
    const struct {
        uint2 begin, end;
    } regions[] = {{{0, 0}, {w, h}}, {{2, 2}, {7, 5}}, {{8, 6}, {9, 7}}};
    std::vector<float> out(3 * w * h);

    for (const auto& op : operators()) {
        const TonemapPrefix p = tonemapPrefix(*op);
        SCOPED_TRACE(testing::Message() << "tmType " << p.tmType);

        // Image 1 x 1 and 2 x 2: unclamped.
        pipe.prepareDenoise1x1(*op, float(factor), true);
        std::vector<double> want1(3 * w * h), want2(12 * w * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const D3 v = mapped(p, f.pixelValue(x, y, factor));
                for (int k = 0; k < 3; ++k) want1[3 * (y * w + x) + k] = v[k];
                for (uint32_t j = 0; j < 2; ++j) {
                    for (uint32_t i = 0; i < 2; ++i) {
                        const D3 c = mapped(p, f.cellValue(x, y, i, j, factor));
                        // Cells lie in rows of 2w: for w = 9, pixel (3, 1) and i = 1, j = 0 the
                        // index is 2 x 18 + 7 = 43.
                        const size_t cell = size_t(2 * y + j) * 2 * w + 2 * x + i;
                        for (int k = 0; k < 3; ++k) want2[3 * cell + k] = c[k];
                    }
                }
            }
        }
        expectClose(floats(pipe.denoise1x1), want1, "image 1x1");
        pipe.prepareDenoise2x2(*op, float(factor), true);
        expectClose(floats(pipe.denoise2x2), want2, "image 2x2");
        // The burn keeps out VisionTone, which also has type 0. Zero can be asked for exactly,
        // because the sum is multiplied by 0.
        if (p.tmType == 0 && p.reinhard.burn != 1.0f) {
            // Sums without luminance enter the operator as black.
            for (const uint32_t pixel : {2 * w + 3, 5 * w + 6})
                for (int k = 0; k < 3; ++k) EXPECT_EQ(floats(pipe.denoise1x1)[3 * pixel + k], 0.0f);
        }
        if (dynamic_cast<const VisionTone*>(op.get())) {
            // The unlisted operator: only the conversion to RGB.
            for (uint32_t i = 0; i < w * h; ++i) {
                const D3 rgb = toRgb(f.pixelValue(i % w, i / w, factor));
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(floats(pipe.denoise1x1)[3 * i + k], rgb[k],
                                1e-5 * std::max(1.0, std::fabs(rgb[k])));
            }
        }

        // The double-resolution image downsampled: the whole image is the region, the
        // image border repeats the border pixel's own cells.
        const std::vector<float> cells(floats(pipe.denoise2x2),
                                       floats(pipe.denoise2x2) + 12 * w * h);
        pipe.finishDenoised2x2(out.data(), weights, true);
        const auto storedCell = [&](uint32_t nx, uint32_t ny, uint32_t i, uint32_t j) {
            const float* c = &cells[3 * ((size_t(2 * ny + j) * 2 * w) + 2 * nx + i)];
            return positive(D3{c[0], c[1], c[2]});
        };
        expectRegion(
            out.data(), w, h, {0, 0}, {w, h}, 0.0f,
            [&](uint32_t x, uint32_t y) {
                return weighted(x, y, {0, 0}, {w, h}, weights, storedCell);
            },
            "downsample");
        // Kept because the region passes below overwrite out.
        const std::vector<float> downsampled = out;

        for (const auto& r : regions) {
            SCOPED_TRACE(testing::Message() << "region " << r.begin.x << "," << r.begin.y << " to "
                                            << r.end.x << "," << r.end.y);
            pipe.setRegion(r.begin, r.end);

            // Refilled before each pass: they write the same buffer, and correct pixels from the
            // pass before would hide one that writes nothing.
            fillDevice(pipe.out1x1, sentinel);
            pipe.generate1x1(out.data(), *op, float(factor), true);
            expectRegion(
                out.data(), w, h, r.begin, r.end, sentinel,
                [&](uint32_t x, uint32_t y) {
                    return clamped(mapped(p, f.pixelValue(x, y, factor)));
                },
                "merge");

            fillDevice(pipe.out1x1, sentinel);
            // Maps the sum times the factor without the merged luminances. No host array is
            // passed, hence the download before reading.
            pipe.tonemapRegion(float(factor), *op, true);
            pipe.out1x1.download();
            expectRegion(
                floats(pipe.out1x1), w, h, r.begin, r.end, sentinel,
                [&](uint32_t x, uint32_t y) {
                    return clamped(mapped(p, times(f.sum(x, y), factor)));
                },
                "region");

            fillDevice(pipe.out1x1, sentinel);
            pipe.generate(out.data(), weights, *op, float(factor), true);
            const auto cellAt = [&](uint32_t nx, uint32_t ny, uint32_t i, uint32_t j) {
                return positive(mapped(p, f.cellValue(nx, ny, i, j, factor)));
            };
            expectRegion(
                out.data(), w, h, r.begin, r.end, sentinel,
                [&](uint32_t x, uint32_t y) {
                    // The region's bounds, not the image's, limit the neighbours here, so a pixel
                    // on the region's edge can differ from the same pixel of a whole-image pass.
                    return weighted(x, y, r.begin, r.end, weights, cellAt);
                },
                "merge weighted");
            if (r.end.x == w && r.end.y == h && r.begin.x == 0 && r.begin.y == 0) {
                // The same cells filtered the same way as the downsampled image.
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_NEAR(out[i], downsampled[i], 2e-6) << i;
            }
        }
    }

    // Copy: the denoised image clamped to [0, 1].
    std::vector<double> want(3 * w * h);
    // The range goes past 0 and 1 so that both limits act. The test fills only the staging side
    // and calls no upload itself.
    for (size_t i = 0; i < want.size(); ++i) {
        const float v = std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
        floats(pipe.denoise1x1)[i] = v;
        want[i] = std::clamp(double(v), 0.0, 1.0);
    }
    pipe.finishDenoised1x1(out.data(), weights, true);
    expectClose(out.data(), want, "copy");
    expectClose(floats(pipe.out1x1), want, "copy in out1x1");
    if (rowGroups != 0) {
        // 360 pixels at 128 per group are 3 groups, folded into 2 rows of 2.
        EXPECT_EQ(pipe.denoiseGroup.copyProgram->lastGroups[0], rowGroups);
        EXPECT_GT(pipe.denoiseGroup.copyProgram->lastGroups[1], 1u);
    }
    pipe.release();
}

TEST(GpuImagePipelineCpu, ShadersMatchTheFormulas) {
    // 63 pixels fit in one group of 128, and 0 leaves the device's own limits alone.
    korvel_test::runOnCpuVulkan([] { expectShadersMatchTheFormulas(9, 7, 0); });
}

// 360 pixels are 3 groups of 128; the device here takes 2 along x.
TEST(GpuImagePipelineCpu, ShadersMatchTheFormulasOnFoldedLines) {
    korvel_test::runOnCpuVulkan([] { expectShadersMatchTheFormulas(40, 9, 2); });
}

// ---- The operators on a table of XYZ inputs ----

TEST(GpuImagePipelineCpu, OperatorsOnATableOfColours) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        // Owning the operator makes a case move-only, hence the std::move when one is added.
        struct Case {
            const char* what;
            std::unique_ptr<Tonemapping> op;
            D3 xyz;
            D3 rgb;  // hand-computed
        };
        const D3 gray = toXyz({0.18, 0.18, 0.18});
        // False colour looks at Y alone, so X and Z are arbitrary multiples of it.
        const auto xyzAtY = [](double y) { return D3{0.5 * y, y, 0.8 * y}; };
        std::vector<Case> cases;
        auto add = [&](const char* what, std::unique_ptr<Tonemapping> op, D3 xyz, D3 rgb) {
            cases.push_back({what, std::move(op), xyz, rgb});
        };
        for (const D3 rgb : {D3{0.2, 0.5, 0.7}, D3{0.9, 0.4, 0.1}, D3{0.05, 0.3, 0.6}}) {
            // Burn 1 makes the scale 1 for any Y, so the input comes back; this relies on a
            // default exposure of 1.
            auto linear = std::make_unique<Reinhard>();
            linear->burn = 1.0f;
            add("Reinhard, burn 1", std::move(linear), toXyz(rgb), rgb);
        }
        // ACES keeps grey grey: fit(0.18) = 0.0367336 / 0.3478850.
        add("ACES grey", std::make_unique<Aces2>(), gray, {0.105591, 0.105591, 0.105590});
        auto hable = std::make_unique<FilmicHable>();
        // The 0.36 below is 0.18 times the exposure 2, and 0.0930620 / 0.725129 gives the expected
        // 0.12834.
        hable->setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 11.2f, 2.0f);
        // h(0.36) = 0.04144 / 0.25944 - 0.0666667 = 0.0930620; h(11.2) = 0.725129.
        add("Hable grey", std::move(hable), gray, {0.128338, 0.128338, 0.128338});
        const auto falseColor = [] { return std::make_unique<FalseColor>(); };
        add("false colour 0.05", falseColor(), xyzAtY(0.05), {0, 0, 0.5});
        add("false colour 0.1", falseColor(), xyzAtY(0.1), {0, 0, 1});
        // Hue 240 - 180 x 0.45 / 0.9 = 150, a green with half blue.
        add("false colour 0.55", falseColor(), xyzAtY(0.55), {0, 1, 0.5});
        add("false colour 1", falseColor(), xyzAtY(1.0), {1, 1, 0});
        add("false colour 2", falseColor(), xyzAtY(2.0), {1, 0, 0});
        add("false colour 3", falseColor(), xyzAtY(3.0), {1, 0, 0});
        add("false colour negative", falseColor(), xyzAtY(-0.5), {0, 0, 0});

        const uint32_t w = uint32_t(cases.size());
        // One pixel per case in a single row, so each can be its own region with its own operator.
        // The merged cells are handed over to create the pipeline, but tonemapRegion works from
        // the sums.
        Field f{w, 1, std::vector<float>(3 * w), std::vector<float>(4 * w, 1.0f)};
        for (uint32_t i = 0; i < w; ++i)
            for (int k = 0; k < 3; ++k) f.xyz[3 * i + k] = float(cases[i].xyz[k]);
        Mirrors sums(vk, f);
        GpuImagePipeline pipe(&vk);
        ASSERT_TRUE(pipe.create(w, 1, sums.xyz, sums.merged));
        for (uint32_t i = 0; i < w; ++i) {
            const Case& c = cases[i];
            pipe.setRegion({i, 0}, {i + 1, 1});
            pipe.tonemapRegion(1.0f, *c.op, true);
            pipe.out1x1.download();
            const float* got = floats(pipe.out1x1) + 3 * i;
            // The CPU operator gives the same colour.
            hl::korvel::float3 cpu;
            c.op->map(cpu, {float(c.xyz[0]), float(c.xyz[1]), float(c.xyz[2])});
            // map() gives XYZ; converting and clamping it makes it comparable with out1x1.
            const D3 cpuRgb = clamped(toRgb({cpu.x, cpu.y, cpu.z}));
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(got[k], c.rgb[k], 2e-5) << c.what << " channel " << k;
                EXPECT_NEAR(got[k], cpuRgb[k], 2e-5) << c.what << " channel " << k << " (CPU)";
            }
        }
        pipe.release();
    });
}

// A colour far outside the sRGB gamut: the filmic curve meets its pole below 0, where the CPU
// operator stops at 0.
TEST(GpuImagePipelineCpu, FilmicCurveStopsNegativeChannelsAtZero) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        FilmicHable hable;
        // Exposure 1, so the red channel meets the curve at -0.125 itself.
        hable.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 11.2f, 1.0f);
        // Red channel at the pole: (0.15 x + 0.5) x + 0.06 = 0 at x = -0.125.
        const D3 xyz = toXyz({-0.125, 0.5, 0.4});
        // Merged cells at the pixel's own luminance: the operator sees the sum itself.
        const float y = float(xyz[1]);
        Field f{1, 1, {float(xyz[0]), y, float(xyz[2])}, {y, y, y, y}};
        Mirrors sums(vk, f);
        GpuImagePipeline pipe(&vk);
        ASSERT_TRUE(pipe.create(1, 1, sums.xyz, sums.merged));
        pipe.prepareDenoise1x1(hable, 1.0f, true);
        hl::korvel::float3 cpu;
        hable.map(cpu, {float(xyz[0]), y, float(xyz[2])});
        // Not clamped, because denoise1x1 holds unclamped colours.
        const D3 want = toRgb({cpu.x, cpu.y, cpu.z});
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(floats(pipe.denoise1x1)[k])) << k;
            EXPECT_NEAR(floats(pipe.denoise1x1)[k], want[k], 1e-5) << k;
        }
        pipe.release();
    });
}

// ---- Life cycle ----

TEST(GpuImagePipelineCpu, ReleaseAndFailedCreationLeaveNothing) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        const Field f = randomField(16, 8, 3);
        // On the heap so that it can be destroyed before the context is released at the end.
        auto held = std::make_unique<Mirrors>(vk, f);
        Mirrors& sums = *held;
        {
            GpuImagePipeline pipe(&vk);
            for (int cycle = 0; cycle < 3; ++cycle) {
                // No release between the rounds: create() on a live pipeline has to replace what
                // it holds.
                ASSERT_TRUE(pipe.create(16, 8, sums.xyz, sums.merged)) << cycle;
                // Made zeroed on both sides.
                for (uint32_t i = 0; i < pipe.out1x1.count; ++i)
                    ASSERT_EQ(floats(pipe.out1x1)[i], 0.0f);
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(static_cast<float*>(pipe.weights.mapped)[i], 0.0f);
                // Overwriting the staging side first shows that the zeros read next come from the
                // device.
                std::fill_n(floats(pipe.out1x1), pipe.out1x1.count, 5.0f);
                pipe.out1x1.download();
                for (uint32_t i = 0; i < pipe.out1x1.count; ++i)
                    ASSERT_EQ(floats(pipe.out1x1)[i], 0.0f);
                EXPECT_EQ(pipe.out1x1.count, 3u * 16 * 8);
                EXPECT_EQ(pipe.denoise2x2.count, 12u * 16 * 8);
                EXPECT_EQ(pipe.weights.bytes(), 64u);
            }
            pipe.release();
            EXPECT_EQ(pipe.weights.buffer, VK_NULL_HANDLE);
            EXPECT_EQ(pipe.mergeGroup.mergeWeightedProgram, nullptr);
            // Creating again after a release, and a destructor that releases.
            ASSERT_TRUE(pipe.create(16, 8, sums.xyz, sums.merged));
        }
        {
            // Too large for 32-bit counts, after the programs were made.
            korvel_test::LogCapture log;
            GpuImagePipeline pipe(&vk);
            // denoise2x2 would need 12 x 20000 x 20000 = 4.8e9 floats, above the 4.29e9 that 32
            // bits can count.
            EXPECT_FALSE(pipe.create(20000, 20000, sums.xyz, sums.merged));
            EXPECT_EQ(pipe.regionGroup.regionProgram, nullptr);
            EXPECT_EQ(pipe.out1x1.staging.buffer, VK_NULL_HANDLE);
            // Sums smaller than the image.
            EXPECT_FALSE(pipe.create(32, 8, sums.xyz, sums.merged));
            // 32 x 8 pixels take 768 floats where the sums hold 384, and the refusal must leave no
            // program behind.
            EXPECT_EQ(pipe.imageGroup.image1x1Program, nullptr);
            // Operations after a failed creation do nothing.
            std::vector<float> out(3, 9.0f);
            // Three floats suffice for the output, as nothing may be written.
            pipe.generate1x1(out.data(), Reinhard(), 1.0f, true);
            EXPECT_EQ(out[0], 9.0f);
        }
        {
            // The weights' mapping, the last step, fails: every buffer and program goes.
            korvel_test::LogCapture log;
            // Only the weights' 64-byte map is refused; the others reach the driver.
            static PFN_vkMapMemory realMap;
            // Kept in a static because the replacement must be a plain function pointer, so its
            // lambda cannot capture.
            realMap = vk.vk.MapMemory;
            vk.vk.MapMemory = [](VkDevice d, VkDeviceMemory m, VkDeviceSize o, VkDeviceSize size,
                                 VkMemoryMapFlags fl, void** p) -> VkResult {
                return size == 64 ? VK_ERROR_MEMORY_MAP_FAILED : realMap(d, m, o, size, fl, p);
            };
            GpuImagePipeline pipe(&vk);
            EXPECT_FALSE(pipe.create(16, 8, sums.xyz, sums.merged));
            // Put back before anything else maps memory through this context.
            vk.vk.MapMemory = realMap;
            EXPECT_EQ(pipe.weights.buffer, VK_NULL_HANDLE);
            EXPECT_EQ(pipe.out1x1.device.buffer, VK_NULL_HANDLE);
            EXPECT_EQ(pipe.mergeGroup.mergeProgram, nullptr);
            bool said = false;
            for (const auto& m : log.messages())
                said = said || m.text.find("Failed to map buffer!") != std::string::npos;
            EXPECT_TRUE(said);
        }
        // The validation layer reports any object still alive when the device goes.
        held.reset();
        // Comes last: the pipelines went with their scopes and the input buffers just before.
        vk.release();
    });
}

}  // namespace
