// The file texture: lookups, orientation, alpha, colour spaces, the reload test and the
// fallback buffer for files the texture cache refuses.
#include <sys/time.h>

#include <cmath>
#include <utility>

#ifdef __F16C__
#include <immintrin.h>
#endif

#include "../test_files.h"
#include "image_test_files.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel::TextureImage;

// A 2 x 2 image whose texel (i, j) is (0.1 + i, 0.2 + j, 0.3 + i + 2 j) / 4 (alpha 1).
std::vector<float> distinctTexels(int channels) {
    std::vector<float> px;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const float c[4] = {(0.1f + i) / 4, (0.2f + j) / 4, (0.3f + i + 2 * j) / 4, 1};
            for (int k = 0; k < channels; ++k) px.push_back(c[k]);
        }
    }
    return px;
}

class FileTexture : public NodeLibTest {
protected:
    FileTexture() : dir("file_texture") {
        sets[0] = {0.5f, 0.5f};
        ctx.setUVs(sets);
        ctx.setNumUVs(16);
    }
    // A file texture reading `file`, its UV the context's raw UV set 0 (through a texform,
    // which does not wrap).
    ks::Node texture(const std::string& file, const char* interpolation = "none",
                     const char* name = "") {
        ks::Node n = make("fileTexture", name);
        ks::Node tf = make("texform", "");
        EXPECT_TRUE(tf.input("wrapU").setBool(false));
        EXPECT_TRUE(tf.input("wrapV").setBool(false));
        EXPECT_TRUE(n.input("uvCoord").connect(tf.output("outUV")));
        EXPECT_TRUE(tf.nodePrep());
        EXPECT_TRUE(n.setPath(file.c_str()));
        EXPECT_TRUE(n.input("interpolation").setString(interpolation));
        return n;
    }
    const kn::FileTextureNodeInfo& rec(const ks::Node& n) {
        return record<kn::FileTextureNodeInfo>(n);
    }
    template <class T>
    T at(const ks::Node& n, const char* output, float u, float v, bool expect = true) {
        sets[0] = {u, v};
        T value{};
        EXPECT_EQ(eval(fileTextureEval, n, output, &value, &ctx), expect) << output;
        return value;
    }
    ks::Rgba colorAt(const ks::Node& n, float u, float v) {
        return at<ks::Rgba>(n, "outColor", u, v);
    }
    std::string exr2x2(const char* name = "grid.exr") {
        const std::string path = dir / name;
        EXPECT_TRUE(writeTestImage(path, 2, 2, 3, distinctTexels(3)));
        return path;
    }

    TempDir dir;
    hl::math::VecT<2, float> sets[16];
    ks::EvalCtx ctx;
};

void expectTexel(const ks::Rgba& c, int i, int j) {
    const std::vector<float> px = distinctTexels(3);
    const int k = (j * 2 + i) * 3;
    EXPECT_NEAR(c.r, px[k], 1e-6) << i << "," << j;
    EXPECT_NEAR(c.g, px[k + 1], 1e-6) << i << "," << j;
    EXPECT_NEAR(c.b, px[k + 2], 1e-6) << i << "," << j;
}

TEST_F(FileTexture, ClosestAndBilinearAtTexelCentres) {
    const std::string path = exr2x2();
    for (const char* mode : {"none", "bilinear", "bicubic"}) {
        SCOPED_TRACE(mode);
        ks::Node n = texture(path, mode);
        ASSERT_TRUE(n.nodePrep());
        ASSERT_TRUE(rec(n).image);  // the cache holds three-channel float files
        if (std::string(mode) == "bicubic") continue;
        // (0.5, 0.5) lies on texel (1, 1)'s corner: the closest texel is (1, 1).
        if (std::string(mode) == "none") expectTexel(colorAt(n, 0.5f, 0.5f), 1, 1);
        // Texel centres read the texel exactly.
        expectTexel(colorAt(n, 0.75f, 0.75f), 1, 1);
        expectTexel(colorAt(n, 0.25f, 0.75f), 0, 1);
        expectTexel(colorAt(n, 0.75f, 0.25f), 1, 0);
    }
    // No processor for a linear file; outRes, outAspect and the colour space from the file.
    ks::Node n = texture(path);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_FALSE(rec(n).toLinear);
    EXPECT_EQ(at<ks::Vec2>(n, "outRes", 0, 0), (ks::Vec2{2, 2}));
    EXPECT_EQ(at<double>(n, "outAspect", 0, 0), 1);
    EXPECT_EQ(at<hl::String>(n, "outColorSpace", 0, 0), "linear");
}

// u = 1 is outside a cached image and inside a fallback one; path outputs answer everywhere.
TEST_F(FileTexture, EdgesOfCachedAndFallbackImages) {
    const std::string cached = exr2x2();
    const std::string two = dir / "two.tif";
    ASSERT_TRUE(writeTestImage(two, 2, 2, 2, {0.1f, 0.9f, 0.2f, 0.8f, 0.3f, 0.7f, 0.4f, 0.6f}));
    ks::Node a = texture(cached);
    ks::Node b = texture(two);
    ASSERT_TRUE(a.nodePrep());
    ASSERT_TRUE(b.nodePrep());
    ASSERT_TRUE(rec(a).image);
    ASSERT_FALSE(rec(b).image);
    ASSERT_FALSE(rec(b).fallback.empty());
    ASSERT_TRUE(a.input("borderColor").setRgba({0.2, 0.2, 0.2, 0}));
    ASSERT_TRUE(a.nodePrep());
    const ks::Rgba border = colorAt(a, 1.0f, 0.5f);
    EXPECT_EQ(border.r, 0.2);
    EXPECT_EQ(border.a, 0);
    // The fallback's last column at u = 1 (getpixel of column 2 is black: outside the data).
    const ks::Rgba inside = at<ks::Rgba>(b, "outColor", 0.75f, 0.25f);
    EXPECT_FLOAT_EQ(float(inside.r), 0.2f);
    EXPECT_FLOAT_EQ(float(inside.g), 0.8f);  // two channels: blue copies green
    EXPECT_FLOAT_EQ(float(inside.b), 0.8f);
    EXPECT_EQ(at<ks::Rgba>(b, "outColor", 1.0f, 0.5f).r, 0.0);  // inside, black: not the border
    // The path outputs off the image and with no image.
    ks::Node none = texture(dir / "missing.png");
    ASSERT_TRUE(none.nodePrep());
    for (const ks::Node* n : {&a, &none}) {
        EXPECT_EQ(at<hl::String>(*n, "outFile", 3.0f, -2.0f), n == &a ? "grid" : "missing");
        EXPECT_FALSE(at<hl::String>(*n, "outPath", 3.0f, -2.0f).isEmpty());
    }
    EXPECT_EQ(at<ks::Vec2>(none, "outRes", 0, 0), (ks::Vec2{0, 0}));
    EXPECT_EQ(at<double>(none, "outAspect", 0, 0), 1);
}

// A one-channel 4 x 3 image whose texel (i, j) is (i + 10 j) / 32.
std::vector<float> gradient() {
    std::vector<float> px;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 4; ++i) px.push_back(float(i + 10 * j) / 32);
    }
    return px;
}

TEST_F(FileTexture, BilinearWrapsColumnsAndClampsRows) {
    const std::string path = dir / "gradient.exr";
    ASSERT_TRUE(writeTestImage(path, 4, 3, 1, gradient()));
    ks::Node n = texture(path, "bilinear");
    ASSERT_TRUE(n.nodePrep());
    ASSERT_TRUE(rec(n).image);
    // Texel-space positions and the expected value times 32.
    const struct {
        float x, y, expect;
    } rows[] = {
        {1.5f, 1.5f, 11},                  // a centre
        {2.0f, 1.5f, 11.5f},               // half way between columns 1 and 2
        {0.25f, 1.5f, 10 + 0.25f * 3},     // blends with the last column of the row
        {3.75f, 1.5f, 10 + 0.75f * 3},     // and the last with the first
        {1.5f, 0.25f, 1},                  // the top row repeats
        {1.5f, 2.75f, 21},                 // the bottom row repeats
    };
    for (const auto& r : rows) {
        const ks::Rgba c = colorAt(n, r.x / 4, r.y / 3);
        EXPECT_NEAR(c.r * 32, r.expect, 1e-4) << r.x << "," << r.y;
        EXPECT_EQ(c.g, c.r);
        EXPECT_EQ(c.a, 1);
    }
}

TEST_F(FileTexture, BicubicWeightsSumToOne) {
    const std::string constant = dir / "constant.exr";
    ASSERT_TRUE(writeTestImage(constant, 5, 4, 4, std::vector<float>(5 * 4 * 4, 0.375f)));
    ks::Node n = texture(constant, "bicubic");
    ASSERT_TRUE(n.nodePrep());
    ASSERT_TRUE(rec(n).image);
    // Sub-texel offsets on both sides of the centres, the first half texel (where the
    // fraction is negative) included.
    for (float x : {0.1f, 0.5f, 0.73f, 2.5f, 4.9f}) {
        for (float y : {0.05f, 0.49f, 1.5f, 3.99f}) {
            EXPECT_NEAR(at<double>(n, "outR", x / 5, y / 4), 0.375, 1e-6) << x << "," << y;
        }
    }
    // At a texel centre of a gradient the B-spline weighs 1/6, 2/3, 1/6 each way, and the
    // neighbour of column 0 is column 3 (rows likewise wrap).
    const std::string path = dir / "gradient.exr";
    ASSERT_TRUE(writeTestImage(path, 4, 3, 1, gradient()));
    ks::Node g = texture(path, "bicubic");
    ASSERT_TRUE(g.nodePrep());
    const float w[3] = {1 / 6.0f, 2 / 3.0f, 1 / 6.0f};
    const int cols[3] = {3, 0, 1}, rowsOf[3] = {2, 0, 1};
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) sum += w[i] * w[j] * (cols[i] + 10 * rowsOf[j]) / 32.0;
    }
    EXPECT_NEAR(at<double>(g, "outR", 0.5f / 4, 0.5f / 3), sum, 1e-5);
}

TEST_F(FileTexture, OrientationCodes) {
    const std::string path = exr2x2();
    // (0.25, 0.75) under each orientation, and the texel it then reads.
    const struct {
        const char* orientation;
        int i, j;
    } rows[] = {{"normal", 0, 1},       {"flipHorizontal", 1, 1}, {"rotate180", 1, 0},
                {"flipVertical", 0, 0}, {"transpose", 1, 0},      {"rotateRight", 1, 1},
                {"transverse", 0, 1},   {"rotateLeft", 0, 0}};
    uint32_t code = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.orientation);
        ks::Node n = texture(path);
        ASSERT_TRUE(n.input("orientation").setString(r.orientation));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(rec(n).settings.orientationCode, code++);
        expectTexel(colorAt(n, 0.25f, 0.75f), r.i, r.j);
    }
    // EXIF codes from JPEG files; one out of range is refused.
    for (int exif : {6, 9}) {
        const std::string jpg = dir / ("exif" + std::to_string(exif) + ".jpg");
        ASSERT_TRUE(writeTestImage(jpg, 2, 2, 3, distinctTexels(3), OIIO::TypeDesc::UINT8,
                                   [&](OIIO::ImageSpec& s) { s.attribute("Orientation", exif); }));
        ks::Node n = texture(jpg);
        ASSERT_TRUE(n.input("orientation").setString("useExif"));
        LogCapture log;
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(rec(n).settings.orientationCode, exif == 6 ? 6u : 1u);
        EXPECT_EQ(countOf(log.text(), "Invalid EXIF Orientation: 9"), exif == 9 ? 1 : 0);
    }
}

TEST_F(FileTexture, AlphaOfThreeAndFourChannelFiles) {
    const std::string path = exr2x2();
    const double mean = (0.1 + 0.2 + 0.3) / 4 / 3;  // texel (0, 0)
    const struct {
        bool strict, invert;
        double alpha;
    } rows[] = {{true, false, 1}, {false, false, mean}, {true, true, 1}, {false, true, 1 - mean}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.strict << r.invert);
        ks::Node n = texture(path);
        ASSERT_TRUE(n.input("strictAlpha").setBool(r.strict));
        ASSERT_TRUE(n.input("invert").setBool(r.invert));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_FALSE(rec(n).settings.hasAlpha);
        EXPECT_NEAR(at<double>(n, "outAlpha", 0.25f, 0.25f), r.alpha, 1e-6);
    }
    // A PNG with alpha 0.25 over the default border; outVector stays the raw colour.
    const std::string png = dir / "quarter.png";
    // The library hands and takes colours premultiplied by alpha.
    ASSERT_TRUE(writeTestImage(png, 1, 1, 4, {0.2f, 0.1f, 0.0f, 0.25f}, OIIO::TypeDesc::UINT8));
    ks::Node n = texture(png);
    ASSERT_TRUE(n.input("colorSpace").setString("linear"));
    ASSERT_TRUE(n.nodePrep());
    ASSERT_TRUE(rec(n).settings.hasAlpha);
    const ks::Vec3 raw = at<ks::Vec3>(n, "outVector", 0.5f, 0.5f);
    const double a = at<double>(n, "outAlpha", 0.5f, 0.5f);
    EXPECT_NEAR(a, 64 / 255.0, 1e-6);
    EXPECT_NEAR(raw.x, 0.2, 0.01);
    EXPECT_NEAR(raw.y, 0.1, 0.01);
    const ks::Rgba c = colorAt(n, 0.5f, 0.5f);
    EXPECT_NEAR(c.r, (1 - a) * 0.2 + a * raw.x, 1e-6);
    EXPECT_NEAR(c.b, (1 - a) * 0.2, 1e-6);
    EXPECT_NEAR(c.a, a, 1e-6);
}

TEST_F(FileTexture, ColourSpaceResolution) {
    const std::string aces = dir / "wood_ACEScg.exr";
    const std::string jpg = dir / "photo.JPG";
    const std::string tagged = dir / "tagged.tif";
    ASSERT_TRUE(writeTestImage(aces, 1, 1, 3, {0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(writeTestImage(jpg, 1, 1, 3, {0.5f, 0.5f, 0.5f}, OIIO::TypeDesc::UINT8));
    ASSERT_TRUE(writeTestImage(tagged, 1, 1, 3, {0.5f, 0.5f, 0.5f}, OIIO::TypeDesc::FLOAT,
                               [](OIIO::ImageSpec& s) { s.attribute("oiio:ColorSpace", "sRGB"); }));
    const struct {
        const std::string* file;
        const char* colorSpace;
        const char* resolved;
        bool processor;
        int warnings;
    } rows[] = {{&aces, "Auto", "ACEScg", true, 0},   {&jpg, "auto", "sRGB", true, 0},
                {&tagged, "Auto", "sRGB", true, 0},   {&aces, "Rec709", "Rec709", true, 0},
                {&jpg, "noSuchSpace", "sRGB", true, 1}, {&aces, "noSuchSpace", "linear", false, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(*r.file + " " + r.colorSpace);
        ks::Node n = texture(*r.file);
        ASSERT_TRUE(n.input("colorSpace").setString(r.colorSpace));
        LogCapture log;
        const bool prepared = n.nodePrep();
        const std::string text = log.text();
        ASSERT_TRUE(prepared);
        EXPECT_EQ(at<hl::String>(n, "outColorSpace", 0, 0), r.resolved);
        EXPECT_EQ(bool(rec(n).toLinear), r.processor);
        EXPECT_EQ(countOf(text, "uses non-existent color space 'noSuchSpace'."), r.warnings);
    }
}

// sRGB texels are converted, except for a normal, and for a scalar while the space is "Auto".
TEST_F(FileTexture, WhenColoursAreConverted) {
    const std::string png = dir / "grey.png";
    ASSERT_TRUE(writeTestImage(png, 1, 1, 3, {0.5f, 0.5f, 0.5f}, OIIO::TypeDesc::UINT8));
    const double raw = 128 / 255.0;
    for (const char* space : {"Auto", "sRGB"}) {
        SCOPED_TRACE(space);
        ks::Node n = texture(png);
        ASSERT_TRUE(n.input("colorSpace").setString(space));
        ASSERT_TRUE(n.nodePrep());
        ctx.flags = 0;
        const double linear = colorAt(n, 0.5f, 0.5f).r;
        EXPECT_LT(linear, raw - 0.1);
        ctx.setForNormal(true);
        EXPECT_NEAR(colorAt(n, 0.5f, 0.5f).r, raw, 1e-6);
        ctx.flags = 0;
        ctx.setForScalar(true);
        EXPECT_NEAR(colorAt(n, 0.5f, 0.5f).r, std::string(space) == "Auto" ? raw : linear, 1e-6);
        ctx.flags = 0;
    }
}

// Colour spaces are applied once, at load: colour lookups read linear texels (halves for 8-bit
// files, floats for the others) holding what converting the looked-up texel gives, and blend
// linear texels; an inverted lookup and the border still convert what they read.
TEST_F(FileTexture, ColourSpacesAppliedOnceAtLoad) {
    const std::string png = dir / "levels.png", exr = dir / "levels.exr";
    ASSERT_TRUE(writeTestImage(png, 2, 2, 3, distinctTexels(3), OIIO::TypeDesc::UINT8));
    ASSERT_TRUE(writeTestImage(exr, 2, 2, 3, distinctTexels(3)));
    const struct {
        const std::string* file;
        const char* space;
        bool half, levels;
    } rows[] = {{&png, "sRGB", true, true},
                {&png, "ACEScg", true, false},  // a matrix mixes channels: no table of levels
                {&exr, "Rec709", false, false},
                {&exr, "sRGB", false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(*r.file + " " + r.space);
        ks::Node n = texture(*r.file, "bilinear");
        ASSERT_TRUE(n.input("colorSpace").setString(r.space));
        ASSERT_TRUE(n.input("borderColor").setRgba({0.5, 0.25, 0.75, 1}));
        ASSERT_TRUE(n.nodePrep());
        const kn::FileTextureNodeInfo& info = rec(n);
        ASSERT_TRUE(info.image);
        ASSERT_TRUE(info.linear.ready());
        EXPECT_EQ(info.linear.half, r.half);
        EXPECT_EQ(info.linear.levels, r.levels);
        auto converted = [&](float rgb[3]) {
            kn::convertPixel(info.toLinear, rgb);
            for (int c = 0; c < 3; ++c) rgb[c] = std::min(std::max(rgb[c], 0.0f), 1.0f);
        };
        auto tolerance = [&](double v) { return r.half ? std::fabs(v) / 2048 : 0.0; };
        float want[2][2][3];
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const kn::Texel raw = kn::closestTexel(*info.image.get(), i, j);
                float* w = want[j][i];
                w[0] = raw.r, w[1] = raw.g, w[2] = raw.b;
                converted(w);
                const ks::Rgba got = colorAt(n, (i + 0.5f) / 2, (j + 0.5f) / 2);
                EXPECT_NEAR(got.r, w[0], tolerance(w[0])) << i << "," << j;
                EXPECT_NEAR(got.g, w[1], tolerance(w[1])) << i << "," << j;
                EXPECT_NEAR(got.b, w[2], tolerance(w[2])) << i << "," << j;
            }
        }
        // Halfway between texels (0, 0) and (1, 0): the mean of the linear texels.
        const ks::Rgba mid = colorAt(n, 0.5f, 0.25f);
        const double mean = (double(want[0][0][0]) + want[0][1][0]) / 2;
        EXPECT_NEAR(mid.r, mean, 2 * tolerance(mean) + 1e-7);

        // Inverted: the file's value inverted, then converted.
        ASSERT_TRUE(n.input("invert").setBool(true));
        ASSERT_TRUE(n.nodePrep());
        const kn::Texel raw = kn::closestTexel(*info.image.get(), 1, 1);
        float inverted[3] = {1 - raw.r, 1 - raw.g, 1 - raw.b};
        converted(inverted);
        EXPECT_NEAR(colorAt(n, 0.75f, 0.75f).g, inverted[1], 1e-6);
        ASSERT_TRUE(n.input("invert").setBool(false));
        ASSERT_TRUE(n.nodePrep());

        // Outside the image: the border, converted once at Prep.
        float border[3] = {0.5f, 0.25f, 0.75f};
        kn::convertPixel(info.toLinear, border);  // the border is not clamped
        const ks::Rgba outside = colorAt(n, -0.5f, 0.5f);
        EXPECT_FLOAT_EQ(float(outside.r), border[0]);
        EXPECT_FLOAT_EQ(float(outside.b), border[2]);
    }
    // A linear file has nothing to convert.
    ks::Node n = texture(exr);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_FALSE(rec(n).linear.ready());
}

// Linear texels are stored in tiles: every lookup reads what the same lookup reads in a row-major
// image of the converted texels, bit for bit, across tile edges, the padded edge tiles (10 x 7
// is no multiple of the tile), wrapped columns and clamped rows.
TEST_F(FileTexture, TiledLinearTexelsReadAsRowMajor) {
#ifndef __F16C__
    GTEST_SKIP() << "rounds to halves with F16C";
#else
    constexpr int w = 10, h = 7;
    std::vector<float> px;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            for (int level : {17 + 23 * i + 5 * j, 40 + 3 * i + 29 * j, 200 + 11 * i * j,
                              255 - 9 * i - 13 * j})
                px.push_back(float(level % 256) / 255);
        }
    }
    const std::string png = dir / "tiled.png";
    ASSERT_TRUE(writeTestImage(png, w, h, 4, px, OIIO::TypeDesc::UINT8));
    // sRGB keeps the levels with a table of their halves; ACEScg mixes channels, so its colour
    // texels are not answered by the table and the image falls back to halves.
    for (const auto& [space, levels] : {std::pair{"sRGB", true}, std::pair{"ACEScg", false}}) {
        SCOPED_TRACE(space);
        ks::Node n = texture(png, "bilinear");
        ASSERT_TRUE(n.input("colorSpace").setString(space));
        ASSERT_TRUE(n.nodePrep());
        const kn::FileTextureNodeInfo& info = rec(n);
        ASSERT_TRUE(info.image);
        ASSERT_TRUE(info.linear.ready());
        ASSERT_TRUE(info.linear.half);
        EXPECT_EQ(info.linear.levels, levels);

        // The row-major reference: each texel converted on its own and rounded to a half.
        auto half = [](float v) { return _cvtsh_ss(_cvtss_sh(v, _MM_FROUND_TO_NEAREST_INT)); };
        TextureImage rowMajor;
        rowMajor.width = w;
        rowMajor.height = h;
        rowMajor.format = hl::korvel::TextureImageFormat::Rgba32f;
        ASSERT_TRUE(rowMajor.pixels.create(uint64_t(w) * h * 4 * sizeof(float)));
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const kn::Texel raw = kn::closestTexel(*info.image.get(), i, j);
                float rgb[3] = {raw.r, raw.g, raw.b};
                kn::convertPixel(info.toLinear, rgb);
                float* out = rowMajor.floats() + (j * w + i) * 4;
                for (int c = 0; c < 3; ++c) out[c] = half(rgb[c]);
                out[3] = half(raw.a);
            }
        }
        auto expectSame = [](const kn::Texel& got, const kn::Texel& want, const char* filter) {
            EXPECT_EQ(got.r, want.r) << filter;
            EXPECT_EQ(got.g, want.g) << filter;
            EXPECT_EQ(got.b, want.b) << filter;
            EXPECT_EQ(got.a, want.a) << filter;
        };
        // Texel-space positions; tiles are 4 texels wide and tall.
        const struct {
            float x, y;
        } positions[] = {
            {1.5f, 1.5f},  {3.7f, 1.2f},  // inside the first tile; across its right edge
            {4.3f, 3.8f},  {3.9f, 4.1f},  // across a tile corner from either side
            {8.2f, 2.5f},  {9.1f, 5.6f},  // into the padded last column of tiles and its corner
            {0.2f, 3.0f},  {9.8f, 3.0f},  // columns wrap, at either side
            {5.5f, 0.2f},  {5.5f, 6.8f},  // rows clamp at the top and at the bottom
            {0.1f, 6.9f},  {9.9f, 0.1f},  // wrapped and clamped at once
            {6.0f, 4.0f},                 // on texel edges, half way between four texels
        };
        for (const auto& p : positions) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            expectSame(kn::sampleBilinear(info.linear, p.x, p.y),
                       kn::sampleBilinear(rowMajor, p.x, p.y), "bilinear");
            expectSame(kn::sampleBicubic(info.linear, p.x, p.y),
                       kn::sampleBicubic(rowMajor, p.x, p.y), "bicubic");
            const auto x = uint32_t(p.x), y = uint32_t(p.y);
            expectSame(kn::closestTexel(info.linear, x, y), kn::closestTexel(rowMajor, x, y),
                       "closest");
        }
        // Closest indices beyond the image are limited to it.
        expectSame(kn::closestTexel(info.linear, 12, 9), kn::closestTexel(rowMajor, w - 1, h - 1),
                   "closest");
    }
#endif
}

void setMtime(const std::string& path, long seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST_F(FileTexture, ReloadsOnlyWhenSomethingChanged) {
    const std::string path = exr2x2();
    setMtime(path, 1000000);
    ks::Node n = texture(path);
    ASSERT_TRUE(n.nodePrep());
    const TextureImage* first = rec(n).image.get();
    ASSERT_TRUE(first);
    // The border alone, and an unchanged file, keep the image.
    ASSERT_TRUE(n.input("borderColor").setRgba({1, 0, 0, 1}));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(rec(n).image.get(), first);
    EXPECT_EQ(colorAt(n, 2.0f, 0.5f).r, 1);  // the new border is read all the same
    // Connecting outColor makes failures reported, which is part of the reload test.
    ks::Node user = make("fileTexture", "user");
    ASSERT_TRUE(user.input("borderColor").connect(n.output("outColor")));
    EXPECT_FALSE(rec(n).settings.reportFailures);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_TRUE(rec(n).settings.reportFailures);
    // A rewritten file (a new modification time) is read anew.
    ASSERT_TRUE(writeTestImage(path, 2, 2, 3, std::vector<float>(12, 0.625f)));
    setMtime(path, 1000100);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_FLOAT_EQ(float(colorAt(n, 0.25f, 0.25f).r), 0.625f);
}

TEST_F(FileTexture, MissingAndUnreadableFiles) {
    const std::string broken = dir / "broken.png";
    ASSERT_TRUE(writeFile(broken, "not an image"));
    const std::string tx = dir / "tiled.TX";
    ASSERT_TRUE(writeFile(tx, "x"));
    const struct {
        std::string file;
        bool report;
        const char* name;
        const char* message;
    } rows[] = {{dir / "missing.png", true, "t0", "Path for t0 not found: "},
                {dir / "missing.png", false, "t1", nullptr},
                {broken, true, "t2", "Texture for t2 failed to load: "},
                {tx, false, "t3", "OpenImageIO is crashing with .tx files, so I have disabled"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        ks::Node n = texture(r.file, "none", r.name);
        ks::Node user = make("fileTexture", "");
        if (r.report) {
            ASSERT_TRUE(user.input("borderColor").connect(n.output("outColor")));
        }
        for (int prep = 0; prep < 2; ++prep) {  // a failed load is retried, and reported
            LogCapture log;
            ASSERT_TRUE(n.nodePrep());
            const std::string text = log.text();
            if (r.message) {
                EXPECT_EQ(countOf(text, r.message), 1) << text;
            } else {
                EXPECT_EQ(countOf(text, "not found"), 0) << text;
            }
        }
        EXPECT_FALSE(rec(n).settings.loaded);
        EXPECT_EQ(colorAt(n, 0.5f, 0.5f).r, 0.2);  // the default border answers
    }
}

TEST_F(FileTexture, FallbackReadsOfTwoAndFiveChannels) {
    const std::string five = dir / "five.tif";
    std::vector<float> px;
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 5; ++c) px.push_back(0.1f * float(c + 1) + 0.01f * float(k));
    }
    ASSERT_TRUE(writeTestImage(five, 2, 2, 5, px));
    for (const char* mode : {"none", "bilinear", "bicubic"}) {
        SCOPED_TRACE(mode);
        ks::Node n = texture(five, mode);
        ASSERT_TRUE(n.nodePrep());
        ASSERT_FALSE(rec(n).image);
        ASSERT_FALSE(rec(n).fallback.empty());
        EXPECT_EQ(rec(n).spec.nchannels, 5);
        const ks::Rgba c = at<ks::Rgba>(n, "outColor", 0.25f, 0.25f);
        if (std::string(mode) != "bicubic") {
            EXPECT_NEAR(c.g, 0.2, 1e-6);
            EXPECT_NEAR(at<double>(n, "outAlpha", 0.25f, 0.25f), 0.4, 1e-6);  // the fourth
        }
        EXPECT_TRUE(std::isfinite(c.r));
    }
}

}  // namespace
}  // namespace korvel_test
