/*
 * Checks height fields from their source to the finished terrain mesh. Heights come from an image
 * file or from a seeded generator, and a failure of either leaves a flat 2 x 2 field. The grid
 * builder turns a field into points, UVs, normals, tangents and triangles, and the last test
 * drives the same path through a terrain node. Images are written to a temporary directory first,
 * so the loader reads real files.
 */
#include "korvel/core/geometry/height_field.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel_sdk/korvel_sdk.h"

namespace hl::korvel {
namespace {

using math::Vec3u;

// Writes a float image with the given pixels (channels interleaved); empty text on failure.
std::string writeImage(const std::string& name, int width, int height, int channels,
                       const std::vector<float>& pixels) {
    // Made once and shared by all images of the run; mkdtemp replaces the X characters in place,
    // so it needs a writable buffer.
    static const std::string dir = [] {
        std::string tmpl = testing::TempDir() + "/heightsXXXXXX";
        return std::string(mkdtemp(tmpl.data()));
    }();
    const std::string path = dir + "/" + name;
    // OpenImageIO picks the file format from the name's extension.
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return std::string();
    if (!out->open(path, OIIO::ImageSpec(width, height, channels, OIIO::TypeDesc::FLOAT)))
        return std::string();
    out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    out->close();
    return path;
}

int warnings(const korvel_test::LogCapture& log) {
    int n = 0;
    for (const auto& m : log.messages()) n += m.type == hl::LogType::Warning;
    return n;
}

// Checks the fallback field. The size assertions come first because the loop reads four heights,
// and they return from this helper only, not from the calling test.
void expectFlat(const HeightField& f, float height) {
    ASSERT_EQ(f.image.width, 2u);
    ASSERT_EQ(f.image.height, 2u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f.image.data[i], height);
}

TEST(HeightFieldGrid, TwoByTwo) {
    HeightField f;
    ASSERT_TRUE(f.image.create({2, 2}));
    // The heights are 0 1 in the first row and 2 3 in the second, so each sample has its own value
    // and a swapped row or column would show.
    for (uint32_t i = 0; i < 4; ++i) f.image.data[i] = float(i);
    Vector<float3> points, normals;
    Vector<float2> uvs;
    Vector<float4> tangents;
    Vector<Vec3u> triangles;
    ASSERT_TRUE(buildHeightFieldGrid(points, uvs, normals, tangents, triangles, f));
    // The grid spans one unit, centred on the origin. Row 0 is the far edge at y = 0.5 with v = 1,
    // so y and v fall as the row number grows.
    const float3 p[4] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, {-0.5f, -0.5f, 2}, {0.5f, -0.5f, 3}};
    const float2 uv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    ASSERT_EQ(points.size, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i].x, p[i].x);
        EXPECT_EQ(points[i].y, p[i].y);
        EXPECT_EQ(points[i].z, p[i].z);
        EXPECT_EQ(uvs[i].x, uv[i].x);
        EXPECT_EQ(uvs[i].y, uv[i].y);
        // Every tangent runs along x, rising by the row's slope.
        EXPECT_EQ(tangents[i].x, 1);
        EXPECT_EQ(tangents[i].z, 1);
        EXPECT_EQ(tangents[i].w, 1);
    }
    ASSERT_EQ(triangles.size, 2u);
    // The two triangles share the diagonal from 1 to 2. Seen from +z, where the normals point,
    // both run clockwise.
    EXPECT_EQ(triangles[0], (Vec3u{0, 1, 2}));
    EXPECT_EQ(triangles[1], (Vec3u{1, 3, 2}));
    // The corner (0, 0): height rises to the right (+x) and downward in rows (−y).
    const float len = std::sqrt(0.25f + 1 + 1);
    EXPECT_FLOAT_EQ(normals[0].x, -0.5f / len);
    EXPECT_FLOAT_EQ(normals[0].y, 1 / len);
    EXPECT_FLOAT_EQ(normals[0].z, 1 / len);

    // Too small a field makes no grid.
    HeightField line;
    ASSERT_TRUE(line.image.create({1, 4}));
    EXPECT_FALSE(buildHeightFieldGrid(points, uvs, normals, tangents, triangles, line));
    // The lists still held the four points of the first grid, so a refused field must also empty
    // them.
    EXPECT_EQ(points.size, 0u);
}

TEST(HeightFieldLoad, ChannelsAverageAndRemap) {
    struct Case {
        const char* name;
        int channels;
        std::vector<float> pixels;  // two pixels
        bool remap;
        // Expected results. With four channels the first three are averaged and the fourth is left
        // out: (0.1 + 0.2 + 0.3) / 3 = 0.2 despite the 9. With two, both count: (0.2 + 0.4) / 2 =
        // 0.3. Remapping to 1..3 gives 1 + 0.5 * 2 = 2, and 1.5 is held to 1, giving 3.
        float heights[2];
    } cases[] = {
        {"rgba.exr", 4, {0.1f, 0.2f, 0.3f, 9, 1, 1, 1, 0}, false, {0.2f, 1}},
        {"pair.exr", 2, {0.2f, 0.4f, 1, 0}, false, {0.3f, 0.5f}},
        {"grey.exr", 1, {0.5f, 1.5f}, true, {2, 3}},
    };
    for (const Case& c : cases) {
        // Two rows of the same two pixels.
        std::vector<float> pixels = c.pixels;
        pixels.insert(pixels.end(), c.pixels.begin(), c.pixels.end());
        const std::string path = writeImage(c.name, 2, 2, c.channels, pixels);
        ASSERT_FALSE(path.empty());
        HeightField f;
        ASSERT_TRUE(f.load(hl::String(path.c_str()), 1, 3, c.remap)) << c.name;
        EXPECT_EQ(f.generated, 0);
        EXPECT_EQ(f.size.x, 2);
        for (uint32_t row = 0; row < 2; ++row) {
            EXPECT_FLOAT_EQ(f.at(0, row), c.heights[0]) << c.name;
            EXPECT_FLOAT_EQ(f.at(1, row), c.heights[1]) << c.name;
        }
    }
}

TEST(HeightFieldLoad, FailuresGiveAFlatFieldAndOneWarning) {
    const std::string narrow = writeImage("narrow.exr", 1, 4, 1, {1, 2, 3, 4});
    const std::string five = writeImage("five.exr", 2, 2, 5, std::vector<float>(20, 0.5f));
    ASSERT_FALSE(narrow.empty());
    ASSERT_FALSE(five.empty());
    // Three causes with one outcome: a missing file, an image one pixel wide, and one with five
    // channels. The flat height is the lower bound, -2, even though remapping is on.
    for (const std::string& path : {std::string("/nonexistent/heights.exr"), narrow, five}) {
        // A new capture for each path keeps the warnings of one failure out of the next count.
        korvel_test::LogCapture log;
        HeightField f;
        EXPECT_FALSE(f.load(hl::String(path.c_str()), -2, 5, true)) << path;
        expectFlat(f, -2);
        EXPECT_EQ(warnings(log), 1) << path;
    }
    korvel_test::LogCapture log;
    HeightField f;
    // A width of 1 is refused here too, and the field falls back to the lower bound of 0.5.
    EXPECT_FALSE(f.generate(1, 8, 7, 0.5f, 1, 2, 1));
    expectFlat(f, 0.5f);
    EXPECT_EQ(warnings(log), 1);
}

TEST(HeightFieldGenerate, DeterministicInRangeAndCroppedFromThePowerOfTwo) {
    HeightField a, b, odd;
    ASSERT_TRUE(a.generate(8, 8, 120087, 1, 2, 1, 1.5f));
    ASSERT_TRUE(b.generate(8, 8, 120087, 1, 2, 1, 1.5f));
    // A 6 x 5 field is cut from the 8 x 8 one of the same seed, so its samples must equal the
    // first six columns and five rows of the larger field.
    ASSERT_TRUE(odd.generate(6, 5, 120087, 1, 2, 1, 1.5f));
    EXPECT_EQ(a.generated, 1);
    // Both start outside the range 1..2, so the first sample replaces them.
    float lo = 10, hi = -10;
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(a.image.data[i], b.image.data[i]);
        lo = std::min(lo, a.image.data[i]);
        hi = std::max(hi, a.image.data[i]);
    }
    EXPECT_GE(lo, 1);
    EXPECT_LE(hi, 2);
    EXPECT_LT(lo, hi);  // not flat
    ASSERT_EQ(odd.image.width, 6u);
    ASSERT_EQ(odd.image.height, 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        // The column comes first in at(), then the row.
        for (uint32_t j = 0; j < 6; ++j) EXPECT_EQ(odd.at(j, i), a.at(j, i));
    }
    // Another seed gives other terrain; equal bounds give a flat field with upright normals.
    HeightField other, flat;
    ASSERT_TRUE(other.generate(8, 8, 1, 1, 2, 1, 1.5f));
    EXPECT_NE(other.at(3, 3), a.at(3, 3));
    ASSERT_TRUE(flat.generate(4, 4, 3, 0.25f, 0.25f, 1, 1));
    Vector<float3> points, normals;
    Vector<float2> uvs;
    Vector<float4> tangents;
    Vector<Vec3u> triangles;
    ASSERT_TRUE(buildHeightFieldGrid(points, uvs, normals, tangents, triangles, flat));
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(points[i].z, 0.25f);
        EXPECT_EQ(normals[i].x, 0);
        EXPECT_EQ(normals[i].y, 0);
        EXPECT_EQ(normals[i].z, 1);
    }
}

TEST(HeightFieldTerrain, MeshBuildReadsTheMapAndModeIgnoringCase) {
    hl::korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    // The values 1.5 and -1 lie outside 0..1 on purpose. Between the bounds 1 and 3, minMax gives
    // 1 + 0.5 * 2 = 2, then 3, 1 and 1, while raw keeps the pixels as they are.
    const std::string path = writeImage("terrain.exr", 2, 2, 1, {0.5f, 1.5f, 0, -1});
    ASSERT_FALSE(path.empty());
    hl::korvel_sdk::Node top = sdk.createNode("xform", "top");
    hl::korvel_sdk::Node terrain = sdk.createNode("terrain", "land");
    ASSERT_TRUE(terrain.parentTo(top));
    hl::korvel_sdk::Node map = sdk.createNode("inputImagePath", "map");
    ASSERT_TRUE(map.setPath(hl::String(path.c_str())));
    ASSERT_TRUE(terrain.input("map").setNode(map));
    terrain.input("minHeight").setReal(1);
    terrain.input("maxHeight").setReal(3);
    ASSERT_TRUE(Mesh::buildsAsMesh(terrain));

    struct Case {
        const char* mode;
        float z[4];
    } cases[] = {{"minMax", {2, 3, 1, 1}}, {"raw", {0.5f, 1.5f, 0, -1}}};
    for (const Case& c : cases) {
        terrain.input("mode").setString(c.mode);
        // A new mesh for each mode, so nothing from the previous build can satisfy the checks.
        Mesh mesh;
        ASSERT_TRUE(mesh.update(top.firstPathTo(terrain), false));
        EXPECT_EQ(mesh.valid, 1);
        ASSERT_EQ(mesh.points.size, 4u);
        ASSERT_EQ(mesh.triangles.size, 2u);
        EXPECT_EQ(mesh.elementCount(), 2u);
        EXPECT_EQ(mesh.settings.uvSetCount, 1u);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(mesh.points[i].z, c.z[i]) << c.mode;
        EXPECT_FLOAT_EQ(mesh.bounds.max.z, c.z[1]);
    }

    // Without an image the terrain is generated: 1024 x 1024 heights within [0, 0.01].
    terrain.input("map").setNode(hl::korvel_sdk::Node());
    // The node still has the raw mode and the bounds 1 and 3 from above, yet the heights expected
    // here stay within 0.01: those bounds do not stretch the generated terrain in this state.
    Mesh generated;
    ASSERT_TRUE(generated.update(top.firstPathTo(terrain), false));
    EXPECT_EQ(generated.points.size, 1024u * 1024u);
    // A grid has one cell fewer than points along each side, and two triangles to a cell.
    EXPECT_EQ(generated.triangles.size, 2u * 1023u * 1023u);
    EXPECT_GE(generated.bounds.min.z, 0);
    EXPECT_LE(generated.bounds.max.z, 0.01f);
    EXPECT_LT(generated.bounds.min.z, generated.bounds.max.z);
}

}  // namespace
}  // namespace hl::korvel
