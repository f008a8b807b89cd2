/*
 * Refines small hand-made meshes with Mesh::subdivide and checks the counts, positions, uvs,
 * tangents and normals that come out. The two free functions are called directly as well:
 * limitSubdivisionLevel, which lowers a level until its memory estimate fits, and
 * readSubdivisionOptions, which turns node strings into OpenSubdiv options. The mesh settings
 * carry the request in and the level really used back out in appliedLevel. Log captures show which
 * decisions were reported, and they add up over a whole test, so the order of calls matters where
 * messages are counted.
 */
#include "korvel/core/geometry/mesh_subdivide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../runtime/log_capture.h"
#include "../scene/sdk_scene_util.h"
#include "korvel/core/geometry/mesh.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::math::Vec4u;
namespace Sdc = OpenSubdiv::Sdc;

// Adds one per message that contains the text, however often it occurs inside that message.
// Matching is by substring, so callers may leave out the mesh name in front.
int countMessages(const korvel_test::LogCapture& log, const std::string& text) {
    int n = 0;
    for (const auto& m : log.messages()) n += m.text.find(text) != std::string::npos;
    return n;
}

// Writes the request straight into the settings, so no scene node is needed. maxMemory is in
// megabytes, as the limit messages print it.
void askLevel(Mesh& m, uint64_t level, uint64_t maxMemory = 128) {
    m.name = "m";
    m.settings.subdivisionOn = true;
    m.settings.subdivisionLevel = level;
    m.settings.maxMemory = maxMemory;
}

// A triangle is stored as a quad that repeats its third index, such as {0, 1, 2, 2}, so equal z
// and w mean a triangle.
bool isQuad(const Vec4u& q) { return q.z != q.w; }

// One step gives 6 * 4 = 24 quads and 8 corners + 12 edges + 6 faces = 26 points. Were the 24
// input points not welded, six loose quads of 9 points each would give 54.
TEST(MeshSubdivide, CubeAtLevelOneWeldsAndAddsNoPointWithoutUvs) {
    Mesh m;
    korvel_test::makeCube24(m);  // split per face: positions weld, nothing face-varying
    askLevel(m, 1);
    // Starts as true so that the false expected below must have been written by subdivide.
    bool normalsDone = true;
    ASSERT_TRUE(m.subdivide(false, normalsDone));
    EXPECT_FALSE(normalsDone);
    EXPECT_EQ(m.settings.appliedLevel, 1u);
    EXPECT_EQ(m.polygons.size, 24u);
    EXPECT_EQ(m.points.size, 26u);
    for (const Vec4u& q : m.polygons) {
        EXPECT_TRUE(isQuad(q));
        for (int k = 0; k < 4; ++k) EXPECT_LT(q[k], 26u);
    }
    // Catmull-Clark pulls the corners inside the cube.
    for (const float3& p : m.points)
        EXPECT_FALSE(std::fabs(p.x) == 1 && std::fabs(p.y) == 1 && std::fabs(p.z) == 1);

    // Smoothing on request gives one normal per point.
    Mesh s;
    korvel_test::makeCube8(s);
    // The array has 8 entries before the call. The closed quad mesh has two more points than
    // faces, so level 2 gives 98 points, and the normals have to grow with them.
    s.normals.create(8);
    askLevel(s, 2);
    ASSERT_TRUE(s.subdivide(true, normalsDone));
    EXPECT_TRUE(normalsDone);
    EXPECT_EQ(s.polygons.size, 96u);
    EXPECT_EQ(s.normals.size, s.points.size);
}

// A triangle splits into three quads, one per corner, so two triangles give six. A plain quad
// split would give four each.
TEST(MeshSubdivide, TrianglesBecomeQuadsAndBilinearKeepsCorners) {
    Mesh m;
    korvel_test::fill(m.points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    korvel_test::fill(m.polygons, {Vec4u{0, 1, 2, 2}, {1, 3, 2, 2}});
    askLevel(m, 1);
    bool normalsDone;
    ASSERT_TRUE(m.subdivide(false, normalsDone));
    EXPECT_EQ(m.polygons.size, 6u);
    for (const Vec4u& q : m.polygons) EXPECT_TRUE(isQuad(q));

    // The scheme reaches the refiner: bilinear leaves the cube's corners in place.
    hl::korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    hl::korvel_sdk::Node subd = sdk.createNode("subdivision", "subd");
    hl::korvel_sdk::Node holder = sdk.createNode("mesh", "holder");
    holder["subdivision"].setNode(subd);
    subd["scheme"].setString("BiLinear");
    Mesh b;
    korvel_test::makeCube8(b);
    askLevel(b, 2);
    // The scheme is not a field of the settings: it is read from the subdivision node that this
    // input links to.
    b.settings.subdivisionInput = holder["subdivision"];
    ASSERT_TRUE(b.subdivide(false, normalsDone));
    // Exact comparison works because bilinear refinement only adds points between old ones. A
    // count of 8 also shows that no corner was duplicated.
    int corners = 0;
    for (const float3& p : b.points)
        corners += std::fabs(p.x) == 1 && std::fabs(p.y) == 1 && std::fabs(p.z) == 1;
    EXPECT_EQ(corners, 8);
}

TEST(MeshSubdivide, UvSeamStaysSharpAndTangentsFollow) {
    // Two quads sharing the edge x = 1 by position only: the left side maps it to u = 0.5, the
    // right side to u = 0.9.
    Mesh m;
    korvel_test::fill(m.points, {float3{0, 0, 0},
                                 {1, 0, 0},
                                 {1, 1, 0},
                                 {0, 1, 0},  //
                                 {1, 0, 0},
                                 {2, 0, 0},
                                 {2, 1, 0},
                                 {1, 1, 0}});
    korvel_test::fill(m.polygons, {Vec4u{0, 1, 2, 3}, {4, 5, 6, 7}});
    korvel_test::fill(m.uvs, {float2{0, 0},
                              {0.5f, 0},
                              {0.5f, 1},
                              {0, 1},  //
                              {0.9f, 0},
                              {1, 0},
                              {1, 1},
                              {0.9f, 1}});
    // The sign in w differs between the two sides, so a tangent blended across the seam would show
    // up as a w other than 1 or -1.
    korvel_test::fill(m.tangents, {float4{1, 0, 0, 1},
                                   {1, 0, 0, 1},
                                   {1, 0, 0, 1},
                                   {1, 0, 0, 1},
                                   {0, 1, 0, -1},
                                   {0, 1, 0, -1},
                                   {0, 1, 0, -1},
                                   {0, 1, 0, -1}});
    m.settings.uvSetCount = 1;
    askLevel(m, 2);
    bool normalsDone;
    ASSERT_TRUE(m.subdivide(false, normalsDone));
    ASSERT_EQ(m.uvs.size, m.points.size);
    ASSERT_EQ(m.tangents.size, m.points.size);
    int seamCorners = 0;
    for (const Vec4u& q : m.polygons) {
        // Points on the seam belong to both sides, so the side is taken from the face: the mean x
        // of its four corners is below 1 on the left and above 1 on the right.
        float cx = 0;
        for (int k = 0; k < 4; ++k) cx += m.points[q[k]].x * 0.25f;
        const bool left = cx < 1;
        for (int k = 0; k < 4; ++k) {
            const uint32_t p = q[k];
            EXPECT_EQ(m.tangents[p].w, left ? 1.0f : -1.0f);
            if (std::fabs(m.points[p].x - 1) > 1e-5f) continue;
            ++seamCorners;
            // u is constant along each side of the seam, so refinement must return it exactly.
            // Smoothing across the seam would give something between 0.5 and 0.9.
            EXPECT_EQ(m.uvs[p].x, left ? 0.5f : 0.9f);
        }
    }
    // Two steps cut each input quad into 4 by 4 faces, hence 4 along the seam on each side: 2 * 4
    // * 2 = 16.
    EXPECT_EQ(seamCorners, 16);  // 4 seam faces per side, two corners each
    // Five seam positions at level 2; each right-hand corner there gets a point of its own: two
    // at the ends, three times two inside.
    int seamPoints = 0;
    for (const float3& p : m.points) seamPoints += std::fabs(p.x - 1) <= 1e-5f;
    // An end position touches one right-hand face and an inner one touches two, which gives 8
    // extra points on top of the 5 that the left side uses: 13.
    EXPECT_EQ(seamPoints, 5 + 2 * 1 + 3 * 2);
}

TEST(MeshSubdivide, MemoryLimit) {
    korvel_test::LogCapture log;
    // Level 0 is a valid answer and means no refinement at all, because even one step does not fit
    // into 10MB.
    EXPECT_EQ(limitSubdivisionLevel(1, 1000000, 10, "big"), 0u);
    EXPECT_EQ(countMessages(log, "Mesh 'big': limiting subdiv level to 0 due to max. memory 10MB."),
              1);
    // Each level has four times the faces of the one before. Taking the 11328MB reported below for
    // level 6 and dividing by four per level gives 2832MB at level 5, too much for 1000MB, and
    // 708MB at level 4, which fits.
    EXPECT_EQ(limitSubdivisionLevel(6, 1000000, 1000, "big"), 4u);
    EXPECT_EQ(countMessages(log, "limiting subdiv level to 4 due to max. memory 1000MB."), 1);
    // Must be checked before the next call, which does log this text. Calls whose level was cut
    // report the limit instead.
    EXPECT_EQ(countMessages(log, "subdividing (requires"), 0);
    EXPECT_EQ(limitSubdivisionLevel(6, 1000000, 100000, "big"), 6u);
    EXPECT_EQ(countMessages(log, "Mesh 'big': subdividing (requires ~11328MB)."), 1);

    // The estimate saturates instead of wrapping to a small number that fits.
    EXPECT_EQ(limitSubdivisionLevel(3, uint64_t(1) << 62, UINT64_MAX >> 20, "huge"), 0u);
    // Levels beyond what the refiner can take are cut to 15.
    EXPECT_EQ(limitSubdivisionLevel(40, 1, UINT64_MAX, "deep"), kMaxSubdivisionLevel);

    // A mesh limited to level 0 is left as it was.
    Mesh m;
    korvel_test::makeCube8(m);
    // With a limit of 0MB not even level 1 fits.
    askLevel(m, 1, 0);
    bool normalsDone = true;
    // The return value says whether the mesh was refined. Smooth normals were asked for, but
    // normalsDone comes back false since none were made.
    EXPECT_FALSE(m.subdivide(true, normalsDone));
    EXPECT_FALSE(normalsDone);
    EXPECT_EQ(m.points.size, 8u);
    EXPECT_EQ(m.polygons.size, 6u);
    EXPECT_EQ(m.settings.appliedLevel, 0u);
}

// Node strings are matched without regard to case. An unknown one is logged and replaced by a
// default, so reading never fails.
TEST(MeshSubdivide, OptionsIgnoreCaseAndLogUnknownValues) {
    hl::korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    hl::korvel_sdk::Node subd = sdk.createNode("subdivision", "subd");
    hl::korvel_sdk::Node holder = sdk.createNode("mesh", "holder");
    holder["subdivision"].setNode(subd);
    // Loop is read back as Catmull-Clark below, so the refiner is not given the Loop scheme.
    subd["scheme"].setString("Loop");
    subd["vtxBoundaryInterp"].setString("EDGESONLY");
    subd["fvarLinearInterp"].setString("cornersplus1");
    subd["triSubdiv"].setString("bogus");
    korvel_test::LogCapture log;
    Sdc::Options options;
    EXPECT_EQ(readSubdivisionOptions(options, holder["subdivision"]), Sdc::SCHEME_CATMARK);
    EXPECT_EQ(options.GetVtxBoundaryInterpolation(), Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    EXPECT_EQ(options.GetFVarLinearInterpolation(), Sdc::Options::FVAR_LINEAR_CORNERS_PLUS1);
    EXPECT_EQ(options.GetTriangleSubdivision(), Sdc::Options::TRI_SUB_CATMARK);
    // Nothing here sets the creasing method, and a fresh Sdc::Options has uniform creasing, so
    // Chaikin has to come from reading the node.
    EXPECT_EQ(options.GetCreasingMethod(), Sdc::Options::CREASE_CHAIKIN);
    EXPECT_EQ(countMessages(log, "Unknown SubD triSubdiv value: bogus."), 1);

    subd["scheme"].setString("pentagons");
    subd["triSubdiv"].setString("Smooth");
    // The same options object is used again, so this also shows that a second read overwrites the
    // triangle rule left by the first.
    EXPECT_EQ(readSubdivisionOptions(options, holder["subdivision"]), Sdc::SCHEME_CATMARK);
    EXPECT_EQ(options.GetTriangleSubdivision(), Sdc::Options::TRI_SUB_SMOOTH);
    EXPECT_EQ(countMessages(log, "Unknown SubD scheme value: pentagons."), 1);
}

}  // namespace
