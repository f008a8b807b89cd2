/*
 * Tests how points are scattered over a mesh: how many there are, where they fall, which frames
 * and UVs they carry, and how their number is limited. The fixture supplies density and limit
 * through a grass node and collects results in one output object that successive calls share.
 * Expected counts come from density times area, with the scene's scale applied to the area. The
 * limit functions are also tested alone, without a scene, for the numbers they return and the
 * messages they log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../runtime/log_capture.h"
#include "hl/math.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/korvel_sdk.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::math::Vec4u;
using korvel_test::fill;

// A grass node of a scene with the built-in definitions gives "density" and "maxBlades".
class MeshScatter : public ::testing::Test {
protected:
    // Sets density and limit explicitly, so the tests do not depend on the definitions' default
    // values.
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        grass = sdk.createNode("grass", "lawn");
        ASSERT_FALSE(grass.isNull());
        set(1000, 1000000);
    }
    void set(uint64_t density, uint64_t maxBlades) {
        ASSERT_TRUE(grass.input("density").setUInt(density));
        ASSERT_TRUE(grass.input("maxBlades").setUInt(maxBlades));
    }
    void setSceneScale(double s) {
        // Reuses the first step when there is one, so repeated calls replace the scale instead of
        // adding steps. input takes names as well as indices, and the cast makes 0 an index.
        auto steps = sdk.world(true).input("steps");
        auto step = steps.inputCount() ? steps.input(uint64_t(0)) : steps.appendElement();
        ASSERT_TRUE(step.input("xform").setMat4(hl::math::scaleMatrix(s, s, s)));
    }
    // Returns the number of UV channels. The points land in out, which then describes the latest
    // call only.
    uint32_t scatter(const Mesh& m) {
        return m.scatterElements(out, grass.input("density"), grass.input("maxBlades"));
    }

    hl::korvel_sdk::Scene sdk;
    hl::korvel_sdk::Node grass;
    ScatterOutput out;
};

TEST_F(MeshScatter, PointCountFollowsDensityAreaAndSceneScale) {
    Mesh square;
    korvel_test::makeSquare(square);
    struct Case {
        const char* what;
        uint64_t density, maxBlades;
        float size;  // side of the square
        double sceneScale;
        // Density * side² * scale², cut to maxBlades: scale 2 gives 1000 * 1 * 4 = 4000. The tiny
        // square has an area of 0.003² = 9e-6, so it yields nothing, although its density would
        // otherwise ask for 9000 points.
        uint64_t expected;
    } cases[] = {
        {"density 1000 on 1 x 1", 1000, 1000000, 1, 1, 1000},
        {"scene scale 2", 1000, 1000000, 1, 2, 4000},
        {"density 0", 0, 1000000, 1, 1, 0},
        {"limit 0", 1000, 0, 1, 1, 0},
        {"area below 1e-5", 1000000000, 1000000, 0.003f, 1, 0},
        {"limited by maxBlades", 1000, 250, 1, 1, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only zero or non-zero matters here, so the square left by the previous case can be
        // resized without the factors building up.
        for (float3& p : square.points) p = {p.x ? c.size : 0, p.y ? c.size : 0, 0};
        set(c.density, c.maxBlades);
        // The scale stays in the scene between cases, so each case has to set it again.
        setSceneScale(c.sceneScale);
        const uint32_t channels = scatter(square);
        EXPECT_EQ(out.positions.size, c.expected);
        EXPECT_EQ(out.frames.size, c.expected);
        EXPECT_EQ(out.uvs.size, c.expected);
        EXPECT_EQ(channels, 0u);  // the square has no UVs
    }
}

TEST_F(MeshScatter, FramesUvsAndRepeatability) {
    // A unit square with one UV channel equal to its (x, y), and tilted vertex normals.
    Mesh m;
    korvel_test::makeSquare(m);
    fill(m.uvs, {float2{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m.settings.uvSetCount = 1;
    // All four vertices share this normal, about (0.707, 0, 0.707), so interpolation must give it
    // everywhere. It also differs from the square's own normal, which tells smooth from flat
    // shading.
    const float3 tilted = normalize(float3{1, 0, 1});
    fill(m.normals, {tilted, tilted, tilted, tilted});
    set(200, 1000000);

    ASSERT_EQ(scatter(m), 1u);
    ASSERT_EQ(out.positions.size, 200u);
    for (uint64_t k = 0; k < out.positions.size; ++k) {
        const float3& p = out.positions[k];
        ASSERT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1 && p.z == 0) << k;
        // Channel 0 is the interpolated UV (v counted from the top), the others are 0.
        EXPECT_NEAR(out.uvs[k].uv[0][0], p.x, 1e-5f);
        EXPECT_NEAR(out.uvs[k].uv[0][1], 1 - p.y, 1e-5f);
        EXPECT_EQ(out.uvs[k].uv[15][0], 0);
        const Frame& f = out.frames[k];
        EXPECT_NEAR(f.normal.x, tilted.x, 1e-6f);
        EXPECT_NEAR(f.normal.z, tilted.z, 1e-6f);
        // The frame is built around the shading normal: the tangents are perpendicular to it, not
        // merely in the plane of the square.
        EXPECT_NEAR(dot(f.tangent, f.normal), 0, 1e-6f);
        EXPECT_NEAR(dot(f.bitangent, f.normal), 0, 1e-6f);
    }

    // The same mesh and inputs give the same points.
    ScatterOutput first = std::move(out);
    ASSERT_EQ(scatter(m), 1u);
    ASSERT_EQ(out.positions.size, first.positions.size);
    // Exact bytes are compared, not near values. The sizes were checked first, so 200 elements
    // exist on both sides.
    EXPECT_EQ(std::memcmp(out.positions.data, first.positions.data, 200 * sizeof(float3)), 0);
    EXPECT_EQ(std::memcmp(out.frames.data, first.frames.data, 200 * sizeof(Frame)), 0);
    EXPECT_EQ(std::memcmp(out.uvs.data, first.uvs.data, 200 * sizeof(UvSet)), 0);

    // No memory for the points (the areas and their table made): empty lists and one error.
    {
        korvel_test::LogCapture log;
        out.clear();  // nothing to reuse
        failVectorAllocationsAfter(2);
        // The return value is 0 as well, although the mesh has one UV channel.
        EXPECT_EQ(scatter(m), 0u);
        failVectorAllocationsAfter(-1);
        EXPECT_EQ(out.positions.size, 0u);
        EXPECT_EQ(out.frames.size, 0u);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].type, hl::LogType::Error);
    }

    // Flat normals (or none) give the polygon's normal; flipNormals turns it.
    struct Case {
        const char* what;
        int32_t flat;
        bool dropNormals, flip;
        float z;
    } cases[] = {{"flat", 1, false, false, 1},
                 {"no normals", 0, true, false, 1},
                 {"flat, flipped", 1, false, true, -1},
                 {"smooth, flipped", 0, false, true, -tilted.z}};
    // The density of 200 set earlier still applies. A new mesh for each case keeps settings and
    // normals from carrying over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh v;
        korvel_test::makeSquare(v);
        if (!c.dropNormals) fill(v.normals, {tilted, tilted, tilted, tilted});
        v.settings.flatNormals = c.flat;
        v.settings.flipNormals = c.flip;
        scatter(v);
        ASSERT_EQ(out.frames.size, 200u);
        for (const Frame& f : out.frames) ASSERT_NEAR(f.normal.z, c.z, 1e-6f);
    }
}

TEST_F(MeshScatter, PointsFollowTheTriangleAreas) {
    // Two triangles of areas 0.5 and 1.5, apart along x.
    Mesh m;
    fill(m.points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {5, 0, 0}, {2, 1, 0}});
    // Triangles are written as quads with the last index repeated; the second half has no area and
    // should attract no points.
    fill(m.polygons, {Vec4u{0, 1, 2, 2}, {3, 4, 5, 5}});
    set(2000, 1000000);
    scatter(m);
    ASSERT_EQ(out.positions.size, 4000u);
    int small = 0;
    for (const float3& p : out.positions) {
        // Tests each point against the sloping edge of its triangle with a small tolerance: x + y
        // = 1 for the first, (x - 2) / 3 + y = 1 for the second. The gap along x keeps a point
        // from counting for both.
        const bool inSmall = p.x + p.y <= 1.0001f && p.x >= 0;
        const bool inLarge = p.x >= 2 && (p.x - 2) / 3 + p.y <= 1.0001f;
        ASSERT_TRUE(inSmall || inLarge) << p.x << ", " << p.y;
        small += inSmall;
    }
    // A quarter of the points, within four standard deviations (about 27 points).
    EXPECT_NEAR(small, 1000, 110);
}

TEST(MeshScatterLimits, CapsAndMessagesInOrder) {
    struct Case {
        const char* what;
        bool grass;
        // The caller's limit applies first and the fixed cap second: 30000000 falls to 25000000,
        // then to 20000000, with a message for each step. For scatter the first step is silent, so
        // 3000000 to 2000000 to 1000000 logs just one.
        uint64_t n, limit, expected;
        std::vector<std::string> messages;
    } cases[] = {
        {"grass within limits", true, 100, 200, 100, {}},
        {"grass over maxBlades", true, 100, 50, 50, {"Restricting grass to max blades: 50"}},
        {"grass over both",
         true,
         30000000,
         25000000,
         20000000,
         {"Restricting grass to max blades: 25000000",
          "Restricting grass to 20 million blades, if you need more, you may duplicate your "
          "geometry."}},
        {"scatter over its limit, no message", false, 100, 50, 50, {}},
        {"scatter over the cap",
         false,
         3000000,
         2000000,
         1000000,
         {"Restricting scatter to 1000000 instances, if you need more, you may duplicate your "
          "geometry."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korvel_test::LogCapture log;
        const uint64_t n =
            c.grass ? Mesh::limitGrassRoots(c.n, c.limit) : Mesh::limitScatterPoints(c.n, c.limit);
        EXPECT_EQ(n, c.expected);
        // The exact count also shows that the quiet cases log nothing, and it guards the indexing
        // below.
        ASSERT_EQ(log.messages().size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(log.messages()[i].text, c.messages[i]);
    }
}

}  // namespace
