// The image-based light: its latitude-longitude mapping, texel lookups, image loading and
// messages, screen projections, and the importance map that samples its dome.
#include "korvel/core/lights/ibl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../materials/material_fixture.h"
#include "../runtime/log_capture.h"
#include "../support/image_files.h"
#include "korvel/core/camera/camera_thin_lens.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;
using Texel = korvel_test::TexelValue;
using korvel_test::writeFloatImage;

constexpr double kPi = 3.14159265358979323846;

// A float image held by nothing but the caller's reference.
TextureImage* memoryImage(uint32_t w, uint32_t h, TextureImageFormat format, const Texel& texel) {
    // The raw pointer is handed over to the caller. The tests store it in an emitter's `image`
    // member straight away and don't delete it themselves.
    auto* image = new TextureImage;
    // The two dimensions travel in one 64-bit value, width in the low half and height in the high
    // half. The casts come before the shift, because shifting a 32-bit value by 32 would be
    // undefined.
    image->allocate(uint64_t(w) | (uint64_t(h) << 32), format);
    image->width = w;
    image->height = h;
    const uint32_t channels = textureChannelCount(format);
    // Channels are interleaved and rows follow one another without padding. In a 4 texel wide RGB
    // image, channel 2 of texel (1, 1) is float (1 * 4 + 1) * 3 + 2 = 17.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                image->floats()[(uint64_t(y) * w + x) * channels + c] = texel(x, y, c);
    return image;
}

// The length is not checked, so a zero vector would come back as NaNs; callers pass a direction
// with some length.
float3 normalized(float3 d) {
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

class IblTest : public korvel_test::MaterialFixture {
protected:
    // An "imageDome" node naming the file at `path`.
    Node dome(const std::string& path) {
        // The node holds the path in three parts, and the dot goes with the extension:
        // "/tmp/x/good.exr" becomes "/tmp/x", "good" and ".exr". The path needs a slash and, after
        // it, a dot; without them the substring arithmetic breaks.
        Node n = scene().createNode("imageDome", "");
        const size_t slash = path.rfind('/'), dot = path.rfind('.');
        EXPECT_TRUE(n.input("dir").setString(path.substr(0, slash).c_str()));
        EXPECT_TRUE(n.input("file").setString(path.substr(slash + 1, dot - slash - 1).c_str()));
        EXPECT_TRUE(n.input("ext").setString(path.substr(dot).c_str()));
        return n;
    }

    // The illumination map of an in-memory image, on a dome of radius 2.
    void buildMap(Ibl& ibl, TextureImage* image,
                  EnumTypeIllumination role = kIlluminationIllumination) {
        // The radius and area term are filled in by hand, for tests that don't call `prepare`. The
        // area term is R * R * 2 pi / 1024. A cell's area is its row weight times this term, so
        // with 2048 columns and row weights that sum to 1 the cells add up to 4 pi R * R, the
        // whole dome.
        ibl.emitter.image = image;
        ibl.map.create(ibl.emitter, role);
        ibl.map.radius = 2;
        ibl.map.areaTerm = 4 * 0.006135923151542565f;
        ibl.emitter.scale = 1;
    }

    float first(const Spectral8& s) { return s[0]; }

    // GoogleTest constructs the fixture anew for each test, so images cached by one test are not
    // seen by the next.
    TextureCache cache;
    Instance instance;
};

// Azimuth runs backwards along u: -y sits at 0, -x at 0.25, +y at 0.5 and +x at 0.75. v goes from
// 0 at +z to 1 at -z.
TEST(IblMapping, LatitudeLongitudeOfTheAxesAndRoundTrips) {
    struct Case {
        float3 d;
        float u, v;
    };
    // At both poles the azimuth is undefined and u is expected to be 0. Straight down gives
    // `kBelowOne` instead of 1, which keeps the row index at 1023, inside the grid.
    const Case cases[] = {{{0, 0, 1}, 0, 0},         {{0, -1, 0}, 0, 0.5f},
                          {{-1, 0, 0}, 0.25f, 0.5f}, {{0, 1, 0}, 0.5f, 0.5f},
                          {{1, 0, 0}, 0.75f, 0.5f},  {{0, 0, -1}, 0, kBelowOne}};
    for (const Case& c : cases) {
        const float2 uv = latLongUv(c.d);
        EXPECT_NEAR(uv.x, c.u, 1e-6f) << c.d.x << " " << c.d.y << " " << c.d.z;
        EXPECT_NEAR(uv.y, c.v, 1e-6f);
    }
    EXPECT_EQ(iblCellOf(0, 0), 0);
    // The grid has 2048 columns and 1024 rows, stored row by row: v = 0.5 gives row 512 and u =
    // 0.75 gives column 1536, so the cell is 1050112.
    EXPECT_EQ(iblCellOf(0.75f, 0.5f), 512 * 2048 + 1536);
    // Direction to image and back, over the whole sphere.
    for (int i = 1; i < 40; ++i) {
        // The loop over i leaves out 0 and 40, the poles, where different azimuths are the same
        // direction. The 0.01 added to phi moves the samples off the meridian through -y, where u
        // jumps between 1 and 0; without it j = 30 would fall right on that seam.
        for (int j = 0; j < 40; ++j) {
            const double z = std::cos(kPi * i / 40), phi = 2 * kPi * j / 40 + 0.01;
            const double s = std::sqrt(1 - z * z);
            const float3 d{float(s * std::cos(phi)), float(s * std::sin(phi)), float(z)};
            const float2 uv = latLongUv(d);
            const double3 back = latLongDirection(uv.x, uv.y);
            EXPECT_NEAR(back.x, d.x, 1e-4) << i << " " << j;
            EXPECT_NEAR(back.y, d.y, 1e-4) << i << " " << j;
            EXPECT_NEAR(back.z, d.z, 1e-4) << i << " " << j;
        }
    }
}

// On a 4 x 2 image a texel spans 512 x 512 cells, so a cell lies within one texel and the expected
// colour can be read off the cell number.
TEST_F(IblTest, TexelLookupsStayInTheirCellAndWrapColumns) {
    IblEmitter e;
    // 4 x 2 texels, red = column, green = row.
    e.image = memoryImage(4, 2, TextureImageFormat::Rgb32f, [](uint32_t x, uint32_t y, uint32_t c) {
        return c == 0 ? float(x) : c == 1 ? float(y) : 0.0f;
    });
    // A uv outside the cell is pulled back to the cell's edge.
    const uint32_t cell = 511 * 2048 + 1023;  // the last cell of texel (1, 0)
    // On its own, uv (0.9, 0.9) would be texel (3, 1). The cell wins: the lookup has to return red
    // 1 and green 0, so a rounding error in a sampled uv can't bring in a neighbour's colour.
    EXPECT_EQ(e.texelInCell({0.9f, 0.9f}, cell).x, 1.0f);
    EXPECT_EQ(e.texelInCell({0.9f, 0.9f}, cell).y, 0.0f);
    EXPECT_EQ(e.texelInCell({0.0f, 0.0f}, cell + 1).x, 2.0f);  // the next cell starts texel 2
    // Bilinear: at a texel centre the texel itself; just below u = 1 half of column 0 joins.
    EXPECT_NEAR(e.texelBilinear({0.375f, 0.25f}).x, 1.0f, 1e-6f);
    // Texel centres sit at half steps, so u = 0.99999 is position 0.99999 * 4 - 0.5, about 3.5:
    // halfway between column 3 and column 4, which wraps to column 0. The blend of 3 and 0 is 1.5.
    const float3 edge = e.texelBilinear({0.99999f, 0.25f});
    EXPECT_NEAR(edge.x, 3.0f * 0.5f + 0.0f * 0.5f, 1e-3f);
    // The same seam from the other side: u = 0 is position -0.5, and column -1 wraps to column 3.
    const float3 left = e.texelBilinear({0.0f, 0.25f});
    EXPECT_NEAR(left.x, 0.0f * 0.5f + 3.0f * 0.5f, 1e-6f);
    // Rows clamp: the top row is its own neighbour.
    EXPECT_NEAR(e.texelBilinear({0.375f, 0.0f}).y, 0.0f, 1e-6f);
    // v = 0.99999 is position 1.5 between row 1 and a row past the bottom. Clamping gives 1;
    // wrapping as the columns do would give about 0.5.
    EXPECT_NEAR(e.texelBilinear({0.375f, 0.99999f}).y, 1.0f, 1e-6f);
    // With the image gone, both lookups must return black instead of reading through an empty
    // reference.
    e.image.release();
    EXPECT_EQ(e.texelInCell({0.5f, 0.5f}, 0).x, 0.0f);
    EXPECT_EQ(e.texelBilinear({0.5f, 0.5f}).x, 0.0f);
}

TEST_F(IblTest, PixelFormatsReadGreyRgbAndRgba) {
    // The channels hold 0.5, 0.75, 1 and, for alpha, 1.25. These are exact in binary, so the
    // colours can be compared with EXPECT_EQ. Grey is spread over all three components and alpha
    // is dropped.
    const Texel value = [](uint32_t, uint32_t, uint32_t c) { return 0.5f + 0.25f * float(c); };
    struct Case {
        int channels;
        TextureImageFormat format;
        float3 expected;
    };
    const Case cases[] = {{1, TextureImageFormat::Gray32f, {0.5f, 0.5f, 0.5f}},
                          {3, TextureImageFormat::Rgb32f, {0.5f, 0.75f, 1.0f}},
                          {4, TextureImageFormat::Rgba32f, {0.5f, 0.75f, 1.0f}}};
    for (const Case& c : cases) {
        // The channel count is part of the file name, so the three files have different paths in
        // the one cache they share.
        const std::string path = writeFloatImage("format" + std::to_string(c.channels) + ".exr", 8,
                                                 4, c.channels, value);
        ASSERT_FALSE(path.empty());
        IblEmitter e;
        ASSERT_TRUE(e.loadImage(cache, dome(path), Node()));
        EXPECT_TRUE(e.imageChanged);
        ASSERT_EQ(e.image->format, c.format);
        // The uv and the cell passed to a lookup have to belong together, so the cell is computed
        // from the same uv.
        const float3 t = e.texelInCell({0.3f, 0.6f}, uint32_t(iblCellOf(0.3f, 0.6f)));
        EXPECT_EQ(t.x, c.expected.x);
        EXPECT_EQ(t.y, c.expected.y);
        EXPECT_EQ(t.z, c.expected.z);
        EXPECT_EQ(e.scale, 13830.0f);  // the dome's default luminance times multiplier 1
        EXPECT_TRUE(e.bilinear);
    }
}

TEST_F(IblTest, LoadingReportsEachFailureOnceAndKeepsAnUnchangedImage) {
    const std::string good =
        writeFloatImage("good.exr", 4, 2, 3, [](uint32_t, uint32_t, uint32_t) { return 1.0f; });
    // This file is a readable image, but two channels match none of the grey, RGB and RGBA
    // layouts.
    const std::string two =
        writeFloatImage("two.exr", 4, 2, 2, [](uint32_t, uint32_t, uint32_t) { return 1.0f; });
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(two.empty());
    const std::string dir = good.substr(0, good.rfind('/'));
    const std::string missing = dir + "/missing.exr";
    const std::string garbage = dir + "/garbage.exr";
    // The garbage file has to exist, so that loading gets past the "not found" message and fails
    // while decoding.
    FILE* f = fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not an image at all", f);
    fclose(f);

    struct Case {
        std::string path, message;
    };
    const Case cases[] = {{missing, "IBL file not found: " + missing},
                          {garbage, "IBL file could not be read: " + garbage},
                          {two, "IBL file contains unsupported format: " + two}};
    for (const Case& c : cases) {
        IblEmitter e;
        korvel_test::LogCapture log;
        EXPECT_FALSE(e.loadImage(cache, dome(c.path), Node()));
        // A failed load still counts as a change and leaves the image empty, so whoever relies on
        // `imageChanged` learns that an earlier image is gone.
        EXPECT_TRUE(e.imageChanged);
        EXPECT_FALSE(e.image);
        int matches = 0;
        // Each message that contains the expected text adds one to the count. Exactly one is
        // required, so a silent failure and a repeated report both fail the test.
        for (const auto& m : log.messages()) matches += m.text.find(c.message) != std::string::npos;
        EXPECT_EQ(matches, 1) << c.message;
    }
    {
        // A node that names no image loads nothing and says nothing.
        IblEmitter e;
        korvel_test::LogCapture log;
        EXPECT_FALSE(e.loadImage(cache, scene().createNode("colorDome", ""), Node()));
        for (const auto& m : log.messages()) EXPECT_EQ(m.text.find("IBL file"), std::string::npos);
    }
    // The same node and file again: cached, unchanged.
    IblEmitter e;
    const Node n = dome(good);
    ASSERT_TRUE(e.loadImage(cache, n, Node()));
    EXPECT_TRUE(e.imageChanged);
    // The answer is still true, since an image is present; `imageChanged` alone tells the caller
    // that nothing has to be rebuilt.
    ASSERT_TRUE(e.loadImage(cache, n, Node()));
    EXPECT_FALSE(e.imageChanged);
    // A path node overrides the dome's own image.
    const std::string other =
        writeFloatImage("other.exr", 2, 2, 1, [](uint32_t, uint32_t, uint32_t) { return 3.0f; });
    Node path = scene().createNode("inputImagePath", "");
    ASSERT_TRUE(path.setPath(other.c_str()));
    // The dome node `n` still names the 4 x 2 image, so a width of 2 shows that the path node's
    // file was taken.
    ASSERT_TRUE(e.loadImage(cache, n, path));
    EXPECT_TRUE(e.imageChanged);
    EXPECT_EQ(e.image->width, 2u);
}

TEST_F(IblTest, UpdateReadsTheMappingAndRebuildsTheMapOnlyForANewImage) {
    const std::string path =
        writeFloatImage("update.exr", 16, 8, 1,
                        [](uint32_t x, uint32_t, uint32_t) { return x == 3 ? 4.0f : 0.0f; });
    ASSERT_FALSE(path.empty());
    Node n = dome(path);
    // Scale and offset are percentages on the node: 200 becomes a factor of 2 and an offset of 10
    // becomes 0.1.
    ASSERT_TRUE(n.input("scale").setVec2({200, 100}));
    ASSERT_TRUE(n.input("offset").setVec2({10, 0}));
    Ibl ibl;
    // The flag is set beforehand so that the check below proves that building a map with something
    // to sample clears it.
    ibl.emitter.emitterFlags |= Emitter::kNoIlluminate;
    ibl.update(cache, n, Node(), kIlluminationIllumination);
    EXPECT_EQ(ibl.node, n);
    EXPECT_FLOAT_EQ(ibl.map.uvScale[0], 2.0f);
    EXPECT_FLOAT_EQ(ibl.map.uvOffset[0], 0.1f);
    EXPECT_TRUE(ibl.map.mappingActive);
    ASSERT_TRUE(ibl.map.isSampled());
    EXPECT_EQ(ibl.emitter.emitterFlags & Emitter::kNoIlluminate, 0);
    // The same image again: the map stays as it was, the flag set since then too.
    const float* cdf = ibl.map.distribution.cdf.data;
    // The flag serves as a marker here. A rebuild would clear it again, so finding it still set,
    // along with the same table pointer, shows that the map was left alone.
    ibl.emitter.emitterFlags |= Emitter::kNoIlluminate;
    ibl.update(cache, n, Node(), kIlluminationIllumination);
    EXPECT_FALSE(ibl.emitter.imageChanged);
    EXPECT_EQ(ibl.map.distribution.cdf.data, cdf);
    EXPECT_NE(ibl.emitter.emitterFlags & Emitter::kNoIlluminate, 0);
    IblSphericalMap* map = nullptr;
    Emitter* emitter = nullptr;
    EXPECT_TRUE(ibl.imageLight(map, emitter));
    EXPECT_EQ(map, &ibl.map);
    EXPECT_EQ(emitter, &ibl.emitter);
}

TEST_F(IblTest, PrepareSizesTheDomeAndGivesItsSunAClearSkyColour) {
    Scene scene;
    scene.lighting.sphereRadius = 3;
    Ibl ibl;
    ColorDome clear;
    // Both environments get the same sun, a unit vector with z equal to the cosine of the zenith
    // angle, so that their sun colours can be compared.
    for (Environment* e : {static_cast<Environment*>(&ibl), static_cast<Environment*>(&clear)}) {
        e->sunCosZenith = 0.6f;
        e->sunSinZenith = 0.8f;
        e->sunDirection[0] = 0.8f;
        e->sunDirection[1] = 0;
        e->sunDirection[2] = 0.6f;
        e->prepare(scene);
    }
    EXPECT_EQ(ibl.map.radius, 3.0f);
    // For radius 3 the term is 9 * 2 pi / 1024, about 0.0552. It depends on the radius, so a map
    // whose scene changes size needs `prepare` again.
    EXPECT_NEAR(ibl.map.areaTerm, 9 * 2 * kPi / 1024, 1e-6);
    EXPECT_EQ(ibl.emitter.map, &ibl.map);
    Spectral8 a, b;
    ibl.sunRadiance(a, wavelengths(), {0.8f, 0, 0.6f}, 2.0f);
    clear.sunRadiance(b, wavelengths(), {0.8f, 0, 0.6f}, 2.0f);
    // The values must match exactly, not just closely: an image dome is expected to give its sun
    // the same colour as the clear sky does.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a[k], b[k]) << k;
    EXPECT_GT(a[4], 0.0f);
    // With z turned negative the direction is below the horizon and the sun gives nothing.
    ibl.sunRadiance(a, wavelengths(), {0.8f, 0, -0.6f}, 2.0f);
    EXPECT_EQ(a[4], 0.0f);
}

TEST_F(IblTest, ScreenProjectionsServeOnlyTheBackground) {
    Ibl ibl;
    ibl.emitter.image = memoryImage(
        200, 100, TextureImageFormat::Gray32f,
        [](uint32_t x, uint32_t y, uint32_t) { return x == 0 && y == 0 ? 2.0f : 1.0f; });
    ibl.emitter.scale = 1;
    // Filtering would blend the bright corner texel with its neighbours, and the factor of 2
    // checked below would no longer hold.
    ibl.emitter.bilinear = false;
    Node n = scene().createNode("imageDome", "");
    // A Node is a handle: the emitter keeps a copy, yet sees the inputs set later through `n`.
    // `setProjection` has to be called after each such change to take it over.
    ibl.emitter.node = n;
    CameraThinLens camera;
    camera.sensor.resolution = {100, 100};
    Spectral8 out;
    const WavelengthSet& w = wavelengths();
    const float3 up{0, 0, 1};

    ASSERT_TRUE(n.input("projection").setString("screen"));
    ibl.emitter.setProjection(&camera);
    EXPECT_EQ(ibl.emitter.projection, IblEmitter::kScreen);
    Spectral8 corner, inside;
    // Film position (0.1, 0.1) on a 100 x 100 film is uv (0.001, 0.001), inside the bright texel
    // (0, 0). The return value is a cell index, and it comes from the direction: straight up is
    // cell 0.
    EXPECT_EQ(ibl.radiance(corner, w, up, {0.1f, 0.1f}, kIlluminationBackground), 0);
    ibl.radiance(inside, w, up, {50, 50}, kIlluminationBackground);
    EXPECT_NEAR(corner[0], 2 * inside[0], 1e-4f * inside[0]);
    EXPECT_GT(inside[0], 0);
    // Past the film's image: black, but the direction's cell is still reported.
    EXPECT_EQ(ibl.radiance(out, w, up, {150, 50}, kIlluminationBackground), 0);
    EXPECT_EQ(out[0], 0.0f);
    // Another role sees the dome.
    EXPECT_EQ(ibl.radiance(out, w, up, {150, 50}, kIlluminationReflection), 0);
    // By direction, straight up is uv (0, 0), so this role reads the bright corner texel even
    // though the film position lies outside the image.
    EXPECT_NEAR(out[0], corner[0], 1e-4f * corner[0]);

    // screenFit centres an image of another aspect on the film.
    ASSERT_TRUE(n.input("projection").setString("screenFit"));
    ibl.emitter.setProjection(&camera);
    EXPECT_EQ(ibl.emitter.projection, IblEmitter::kScreenFit);
    const IblEmitter& e = ibl.emitter;
    // The 2:1 image fills the film's width of 100 and therefore takes 50 rows, from 25 to 75. That
    // makes the vertical step 1/50 and the offset -0.5: row 50 gives 0.5 and row 25 gives 0.
    EXPECT_NEAR(50 * e.screenStep[0] + e.screenOffset[0], 0.5f, 1e-6f);
    EXPECT_NEAR(50 * e.screenStep[1] + e.screenOffset[1], 0.5f, 1e-6f);
    // The square film shows the whole wide image: its top row meets film row 25.
    EXPECT_NEAR(25 * e.screenStep[1] + e.screenOffset[1], 0.0f, 1e-6f);
    EXPECT_NEAR(e.screenOffset[0], 0.0f, 1e-6f);

    ASSERT_TRUE(n.input("projection").setString("spherical"));
    ibl.emitter.setProjection(&camera);
    EXPECT_EQ(ibl.emitter.projection, IblEmitter::kSpherical);
    // Going back to the spherical projection clears the step, so no screen mapping is left over
    // from the previous call.
    EXPECT_EQ(e.screenStep[0], 0.0f);
}

TEST_F(IblTest, HemisphericalDomeIsBlackBelowTheHorizon) {
    Ibl ibl;
    buildMap(ibl, memoryImage(16, 8, TextureImageFormat::Gray32f,
                              [](uint32_t, uint32_t, uint32_t) { return 1.0f; }));
    Node n = scene().createNode("imageDome", "");
    ASSERT_TRUE(n.input("hemispherical").setBool(true));
    ibl.emitter.node = n;
    ibl.emitter.prepare();
    Spectral8 out;
    // A z of exactly 0 already counts as below the horizon: the result is black and -1 stands for
    // "no cell". The next direction, with z near 0.1, is lit and has a cell.
    EXPECT_EQ(ibl.radiance(out, wavelengths(), {1, 0, 0}, {}, kIlluminationIllumination), -1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GE(
        ibl.radiance(out, wavelengths(), normalized({1, 0, 0.1f}), {}, kIlluminationIllumination),
        0);
    EXPECT_GT(out[0], 0.0f);
    LightSample below;
    below.direction = {0, 0, -1};
    // Light samples take another route than looked-up directions, so the cut at the horizon has to
    // hold there as well; otherwise the two would disagree about the same dome.
    ibl.emitter.sampleRadiance(out, wavelengths(), below);
    EXPECT_EQ(out[0], 0.0f);
}

TEST_F(IblTest, RowWeightsCoverTheSphereAndUniformImagesGiveTheRowDensities) {
    Ibl ibl;
    buildMap(ibl, memoryImage(64, 32, TextureImageFormat::Rgb32f,
                              [](uint32_t, uint32_t, uint32_t) { return 0.5f; }));
    double sum = 0;
    for (float w : ibl.map.rowWeight) sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_EQ(ibl.map.rowWeight[0], ibl.map.rowWeight[1023]);
    ASSERT_TRUE(ibl.map.isSampled());
    for (uint32_t cell : {0u, 5u * 2048 + 17, 512u * 2048 + 1000, kIblCells - 1}) {
        // Cell weights are relative to the mean, so a uniform image gives 1 throughout.
        EXPECT_NEAR(ibl.map.cellWeight(cell), 1.0f, 1e-3f) << cell;
        // In a uniform image every cell is equally likely, with probability 1 / `kIblCells`.
        // Dividing by the cell's area, row weight times area term, turns that into a density per
        // unit area.
        const double expected =
            (1.0 / kIblCells) / (double(ibl.map.rowWeight[cell / 2048]) * ibl.map.areaTerm);
        EXPECT_NEAR(ibl.map.areaPdf(cell, instance), expected, expected * 1e-3) << cell;
    }
    // Rows near the poles are small, so their cells are denser.
    EXPECT_GT(ibl.map.areaPdf(0, instance), 100 * ibl.map.areaPdf(512 * 2048, instance));
}

TEST_F(IblTest, ABrightTexelIsSampledOnlyInItsCellsWithTheirDensity) {
    Ibl ibl;
    // Texel (10, 5) of a 64 x 32 image covers cells 320..351 x 160..191.
    buildMap(ibl,
             memoryImage(64, 32, TextureImageFormat::Rgb32f, [](uint32_t x, uint32_t y, uint32_t) {
                 return x == 10 && y == 5 ? 100.0f : 0.0f;
             }));
    ASSERT_TRUE(ibl.map.isSampled());
    EXPECT_GT(ibl.map.cellWeight(160 * 2048 + 320), 0.0f);
    // Column 319 is the last one of texel 9, which is black, so a bright texel must not leak even
    // one cell sideways.
    EXPECT_EQ(ibl.map.cellWeight(160 * 2048 + 319), 0.0f);
    // Row 159 belongs to the black texel row above. `pdfFrom` reports a cell that can't be sampled
    // as -1, not as 0.
    EXPECT_EQ(ibl.map.pdfFrom(instance, {}, {}, 159 * 2048 + 330, nullptr), -1.0);
    // Fixed seeds make the run repeatable, so a failure can be reproduced.
    StandardRandomManager rng{7, 11};
    for (int i = 0; i < 2000; ++i) {
        SurfaceSample s;
        const float u[2] = {rng.random1Df(), rng.random1Df()};
        // The single random number chooses the cell and the pair in `u` places the point within
        // it.
        ASSERT_TRUE(ibl.map.samplePoint(s, instance, rng.random1Df(), u));
        EXPECT_EQ(uint32_t(s.params[0] * 64), 10u);
        EXPECT_EQ(uint32_t(s.params[1] * 32), 5u);
        // The density stored with a sample and the one queried later for its cell must be
        // identical, or weights that combine the two would not add up.
        EXPECT_EQ(s.pdf, ibl.map.areaPdf(s.element, instance));
        EXPECT_EQ(iblCellOf(s.params[0], s.params[1]), int32_t(s.element));
        // The sampled direction looks at the same texel.
        const float2 back = ibl.map.directionToUv(
            {float(s.position[0]), float(s.position[1]), float(s.position[2])});
        EXPECT_EQ(uint32_t(back.x * 64), 10u);
        EXPECT_EQ(uint32_t(back.y * 32), 5u);
        // The normal points inwards, back to the centre. No factor of the radius 2 appears, so the
        // position is a unit direction and not a point on the dome's surface.
        EXPECT_NEAR(double(s.normal.z), -s.position[2], 1e-6);
    }
}

TEST_F(IblTest, ScaledImageSamplesLandOnTheBrightTexels) {
    Ibl ibl;
    buildMap(ibl,
             memoryImage(32, 16, TextureImageFormat::Gray32f, [](uint32_t x, uint32_t y, uint32_t) {
                 return x == 20 && y == 9 ? 50.0f : 0.0f;
             }));
    const double scale[2] = {2, 2}, offset[2] = {0, 0};
    // The mapping is set after the map has been built. The distribution stays in image space, and
    // the scale is undone when a chosen cell is turned into a direction.
    ibl.map.setMapping(scale, offset, korvel_sdk::Mat3::identity());
    EXPECT_TRUE(ibl.map.mappingActive);
    StandardRandomManager rng{3, 5};
    for (int i = 0; i < 500; ++i) {
        SurfaceSample s;
        const float u[2] = {rng.random1Df(), rng.random1Df()};
        ASSERT_TRUE(ibl.map.samplePoint(s, instance, rng.random1Df(), u));
        // `directionToUv` applies the scale again, so the round trip must end in the bright texel
        // (20, 9). A sampler that ignored the mapping would aim at the wrong part of the sky.
        const float2 uv = ibl.map.directionToUv(
            {float(s.position[0]), float(s.position[1]), float(s.position[2])});
        EXPECT_EQ(uint32_t(uv.x * 32), 20u) << i;
        EXPECT_EQ(uint32_t(uv.y * 16), 9u) << i;
    }
}

TEST_F(IblTest, RotationMapsBothWaysAndASingularOneIsIgnored) {
    IblSphericalMap map;
    const double scale[2] = {1, 1}, offset[2] = {0, 0};
    korvel_sdk::Mat3 singular = korvel_sdk::Mat3::identity();
    // A zero on the diagonal makes the determinant 0. Sampling needs the inverse rotation, so such
    // a matrix must leave both flags off.
    singular(2, 2) = 0;
    map.setMapping(scale, offset, singular);
    EXPECT_FALSE(map.rotationActive);
    EXPECT_FALSE(map.mappingActive);
    korvel_sdk::Mat3 turn{};  // a quarter turn about z
    turn(0, 1) = -1;
    turn(1, 0) = 1;
    turn(2, 2) = 1;
    map.setMapping(scale, offset, turn);
    ASSERT_TRUE(map.rotationActive);
    // (1, 0, 0) turns to (0, 1, 0), which the image shows at u = 0.5.
    EXPECT_NEAR(map.directionToUv({1, 0, 0}).x, 0.5f, 1e-6f);
    float2 uv;
    // The opposite way uses the inverse: the cell at the image centre shows +y, which turns back
    // to +x.
    const double3 d = map.cellToDirection(uint32_t(iblCellOf(0.5f, 0.5f)), 0.5f, 0.5f, uv);
    EXPECT_NEAR(d.x, 1.0, 1e-5);
    // Half a cell is pi / 2048, about 0.0015, which fits the tolerance of 2e-3.
    EXPECT_NEAR(d.y, 0.0, 2e-3);  // the jitter puts it half a cell off
}

TEST_F(IblTest, OnlyTheIlluminationRoleAndALitImageAreSampled) {
    {
        Ibl ibl;
        buildMap(ibl,
                 memoryImage(16, 8, TextureImageFormat::Gray32f,
                             [](uint32_t, uint32_t, uint32_t) { return 1.0f; }),
                 kIlluminationReflection);
        EXPECT_FALSE(ibl.map.isSampled());
        EXPECT_TRUE(ibl.map.excluded);
    }
    // An all-black image: nothing to sample, no density, and no division by a zero total.
    Ibl ibl;
    buildMap(ibl, memoryImage(64, 32, TextureImageFormat::Gray32f,
                              [](uint32_t, uint32_t, uint32_t) { return 0.0f; }));
    EXPECT_FALSE(ibl.map.isSampled());
    SurfaceSample s;
    const float u[2] = {0.5f, 0.5f};
    // Sampling signals failure by its return value, so a caller must check it before using the
    // sample.
    EXPECT_FALSE(ibl.map.samplePoint(s, instance, 0.5f, u));
    EXPECT_FALSE(ibl.map.samplePointFrom(s, instance, {}, nullptr, 0.5f, u));
    LightSample ls;
    HitGeometry hit;
    hit.mode = 2;
    EXPECT_FALSE(ibl.map.sampleEmission(ls, instance, hit, 0.5f, u));
    // The queries say "nothing here" in two ways: `pdfFrom` and `Ibl::pdf` return -1, while
    // `areaPdf` returns 0.
    EXPECT_EQ(ibl.map.pdfFrom(instance, {}, {}, 100, nullptr), -1.0);
    EXPECT_EQ(ibl.map.areaPdf(100, instance), 0.0);
    EXPECT_EQ(ibl.pdf(EnvironmentPdfQuery{100}), -1.0f);
}

TEST_F(IblTest, StatisticsOnManyWorkersMatchOneWorker) {
    IblEmitter e;
    e.image =
        memoryImage(300, 150, TextureImageFormat::Rgb32f, [](uint32_t x, uint32_t y, uint32_t c) {
            // The pattern varies from texel to texel, and 300 x 150 texels don't divide the 2048 x
            // 1024 grid evenly, so work split at a wrong place would change the sums.
            return float((x * 7 + y * 13 + c * 5) % 17) * 0.25f;
        });
    IblSphericalMap one, many;
    one.create(e, kIlluminationIllumination, 1);
    many.create(e, kIlluminationIllumination, 8);
    ASSERT_TRUE(one.isSampled());
    // Floating-point sums depend on the order of addition, so exact equality means that the way
    // the rows are shared out must not affect the result.
    EXPECT_EQ(one.distribution.total, many.distribution.total);
    for (uint32_t cell : {0u, 777777u, kIblCells - 1})
        EXPECT_EQ(one.cellWeight(cell), many.cellWeight(cell));
}

// The irradiance at a point under an HDR image, estimated by sampling the dome through the
// importance map and by sampling the sphere uniformly, agrees.
TEST_F(IblTest, ImportanceAndUniformSamplingAgreeOnTheIrradiance) {
    // A black sky with a bright band and a small sun; every lit texel is above the mean, so
    // the map leaves no light out.
    Ibl ibl;
    TextureImage* image =
        memoryImage(256, 128, TextureImageFormat::Rgb32f, [](uint32_t x, uint32_t y, uint32_t c) {
            // The sun lies inside the band, so it has to be tested first. The band averages about
            // 2 over 30 of 128 rows and the sun adds 9 * 500 / 32768, for a mean of about 0.6,
            // below the darkest lit value of 1.
            if (x >= 40 && x < 43 && y >= 30 && y < 33) return 500.0f;
            if (y >= 20 && y < 50) return 1.0f + float(x) / 256.0f + 0.5f * float(c);
            return 0.0f;
        });
    buildMap(ibl, image);
    // `prepare` would make this link; here it is set by hand, since `buildMap` doesn't.
    ibl.emitter.map = &ibl.map;
    ASSERT_TRUE(ibl.map.isSampled());

    const float3 n = normalized({0.3f, -0.2f, 0.9f});
    HitGeometry hit;
    hit.position = hit.above = hit.below = {0, 0, 0};
    hit.shadingNormal = hit.geometricNormal = n;
    const WavelengthSet& w = wavelengths();
    const int count = 400000;

    // Importance sampling: density per unit area of the dome, radius R, seen from its centre.
    StandardRandomManager rng{1234, 99};
    // Seen from the centre, a patch of area A on the dome covers A / (R * R) of solid angle, so a
    // density per area becomes one per solid angle when multiplied by R * R, here 4.
    const double r2 = double(ibl.map.radius) * ibl.map.radius;
    double sumImportance = 0, sumSqImportance = 0;
    for (int i = 0; i < count; ++i) {
        LightSample s;
        s.flags = LightSample::kFrontSide;
        const float u[2] = {rng.random1Df(), rng.random1Df()};
        // A failed sample contributes 0 but still counts in the average; leaving it out would make
        // the estimate too bright.
        double f = 0;
        if (ibl.map.sampleEmission(s, instance, hit, rng.random1Df(), u)) {
            // The sample keeps its density as a float, so the double is rounded the same way
            // before the exact comparison.
            EXPECT_EQ(double(s.pdf), double(float(ibl.map.areaPdf(s.element, instance))));
            EXPECT_NE(s.flags & LightSample::kAtInfinity, 0u);
            Spectral8 radiance;
            ibl.emitter.sampleRadiance(radiance, w, s);
            const float cosine = std::max(0.0f, dot(s.direction, n));
            f = radiance[0] * cosine / (double(s.pdf) * r2);
        }
        sumImportance += f;
        sumSqImportance += f * f;
    }
    // Uniform directions over the sphere, radiance as the illumination role sees it.
    double sumUniform = 0, sumSqUniform = 0;
    for (int i = 0; i < count; ++i) {
        // Uniform z together with uniform phi gives directions spread evenly over the sphere, with
        // density 1 / (4 pi). That is where the factor 4 pi in `f` comes from.
        const float z = 1 - 2 * rng.random1Df(), phi = float(2 * kPi) * rng.random1Df();
        // Rounding can push 1 - z * z slightly below 0 near the poles, and the square root would
        // then be NaN.
        const float s = std::sqrt(std::max(0.0f, 1 - z * z));
        const float3 d{s * std::cos(phi), s * std::sin(phi), z};
        Spectral8 radiance;
        ibl.radiance(radiance, w, d, {}, kIlluminationIllumination);
        const double f = radiance[0] * std::max(0.0f, dot(d, n)) * 4 * kPi;
        sumUniform += f;
        sumSqUniform += f * f;
    }
    const double a = sumImportance / count, b = sumUniform / count;
    // This is the variance of the mean, not of one sample: the mean of the squares minus the
    // square of the mean, divided by the count.
    const double varA = (sumSqImportance / count - a * a) / count;
    const double varB = (sumSqUniform / count - b * b) / count;
    ASSERT_GT(b, 0);
    // The first bound allows four standard errors of the difference. It widens with the noise, so
    // the second one holds the estimates within 3 percent however noisy they are.
    EXPECT_NEAR(a, b, 4 * std::sqrt(varA + varB));
    EXPECT_NEAR(a, b, 0.03 * b);
    // Importance sampling is the better estimator here.
    EXPECT_LT(varA, varB);
}

TEST_F(IblTest, LightTracingEntersTheSceneDiskAlongTheFrame) {
    IblEmitter e;
    e.sceneRadius = 2;
    e.sceneCenter[0] = 1;
    Frame frame;
    frame.normal = {0, 0, -1};
    frame.tangent = {1, 0, 0};
    frame.bitangent = {0, 1, 0};
    Spectral8 weight;
    double3 origin, direction;
    // The random pair (0.5, 0.5) selects the centre of the disk, so the origin can be worked out
    // by hand: x is the scene centre's 1, and z is 1.01 * 2 = 2.02.
    const double pdf = e.sampleEmission(weight, origin, {0, 0, 1}, direction, frame, 0.5, 0.5);
    EXPECT_NEAR(pdf, 1 / kPi, 1e-12);
    // The weight is the reciprocal of the returned density, as for an emitter of radiance 1.
    EXPECT_NEAR(weight[3], kPi, 1e-6);
    EXPECT_NEAR(origin.x, 1.0, 1e-12);  // the disk's centre, 1.01 R up the given vector
    EXPECT_NEAR(origin.z, 2.02, 1e-12);
    // The vector passed in points from the scene towards the light; the ray leaves the other way,
    // down into the scene.
    EXPECT_EQ(direction.z, -1.0);
    // The density query must agree with the value returned when sampling.
    EXPECT_NEAR(e.emissionPdf({0, 0, 1}, {}, frame), 1 / kPi, 1e-12);
    EXPECT_EQ(e.flags & 0x15, 0x15);
    EXPECT_FALSE(e.isColorConnected());
}

}  // namespace
}  // namespace hl::korvel
