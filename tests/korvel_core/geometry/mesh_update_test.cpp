/*
 * Drives Mesh::update from an sdk mesh node and checks what the mesh holds afterwards. An update
 * reads the node's inputs into MeshSettings and compares them with those of the previous update.
 * It then either borrows the node's buffers, with normals and subdivision as needed, or fits a
 * simpler shape and puts it in mesh.delegate. The fixture keeps one mesh for a whole test, so each
 * update starts from the state the last one left, and many checks rely on that order. The buffers
 * belong to the fixture and must outlive the mesh that borrows them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "../scene/sdk_scene_util.h"
#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::math::Vec3u;
using hl::math::Vec4u;
using korvel_test::AttrType;
using korvel_test::Node;

// The flags form a chain in this table: a geometry change also sets the subdivision flag, and a
// subdivision change also sets the normals flag. The two steps are answered separately: a new
// displacement alone asks for subdivision again although subdivisionChanged stays false.
TEST(MeshSettings, ChangeFlags) {
    MeshSettings base;
    base.geometryHash = 7;
    // Subdivision and displacement are both on in the base, so the "nothing" row shows that being
    // on is not enough: something must have changed too.
    base.subdivisionOn = true;
    base.subdivisionLevel = 2;
    base.displacementOn = true;
    base.recomputeNormals = true;
    base.smoothAngle = 0.5f;
    // The expected flags stand in the order geometry, subdivision, normals, then the answers of
    // subdivisionNeeded and needsDisplacement. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    struct Case {
        const char* what;
        void (*change)(MeshSettings&);
        bool geometry, subdivision, normals, subdivide, displace;
    } cases[] = {
        {"nothing", [](MeshSettings&) {}, false, false, false, false, false},
        {"smoothAngle only", [](MeshSettings& s) { s.smoothAngle = 0.7f; }, false, false, true,
         false, false},
        {"flipNormals", [](MeshSettings& s) { s.flipNormals = true; }, true, true, true, true,
         true},
        {"a buffer moved", [](MeshSettings& s) { s.points.ptr = &s; }, true, true, true, true,
         true},
        {"renderAs", [](MeshSettings& s) { s.renderAs = "Mesh"; }, true, true, true, true, true},
        {"level", [](MeshSettings& s) { s.subdivisionLevel = 3; }, false, true, true, true, true},
        {"displacement only", [](MeshSettings& s) { s.displacementHash = 1; }, false, false, true,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so one change cannot leak into the next.
        // diffSettings writes its flags into the newer settings and takes the older ones as
        // argument.
        MeshSettings now = base;
        c.change(now);
        now.diffSettings(base);
        EXPECT_EQ(now.geometryChanged, c.geometry);
        EXPECT_EQ(now.subdivisionChanged, c.subdivision);
        EXPECT_EQ(now.normalsChanged, c.normals);
        EXPECT_EQ(now.subdivisionNeeded(), c.subdivide);
        EXPECT_EQ(now.needsDisplacement(), c.displace);
    }
    // The first update compares with empty settings: every step asked for runs.
    MeshSettings first = base;
    first.diffSettings(MeshSettings());
    EXPECT_TRUE(first.subdivisionNeeded());
    EXPECT_TRUE(first.needsDisplacement());
}

// A mesh node under a transform, with its buffers owned by the test.
class MeshUpdate : public ::testing::Test {
protected:
    // The path is taken last because it runs from top down to the mesh node, so the two must
    // already be linked.
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        top = sdk.createNode("xform", "top");
        node = sdk.createNode("mesh", "box");
        ASSERT_TRUE(node.parentTo(top));
        path = top.firstPathTo(node);
    }
    // The BufRefs hold raw pointers, so they point at the fixture's vectors and not at the
    // arguments, which may be temporaries. A failed ASSERT in here ends only this helper and not
    // the calling test.
    void setGeometry(const std::vector<Vec4u>& polys, const std::vector<float3>& pts) {
        polygons = polys;
        points = pts;
        if (polys.empty()) return;  // an empty buffer stays unset
        hl::BufRef p;
        p.ptr = polygons.data();
        p.type = hl::DataType::Vec4u;
        // Counts are in elements, not bytes.
        p.count = polygons.size();
        ASSERT_TRUE(node["polygons"].setBuffer(p));
        hl::BufRef q;
        q.ptr = points.data();
        q.type = hl::DataType::Pos3f;
        q.count = points.size();
        ASSERT_TRUE(korvel_test::stepMember(node, "points", AttrType::Buffer).setBuffer(q));
    }
    // Makes one quad in the plane z = 0 around the origin, with edges of 2 * half and the normal
    // along +z.
    void setUnitSquare(float half = 1) {
        setGeometry({{0, 1, 2, 3}},
                    {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}});
    }
    // Tests set the same input several times, so an existing one is returned and the type matters
    // only when the input is created.
    hl::korvel_sdk::Input extra(const char* name, AttrType type) {
        return node.hasInput(name) ? node.input(name) : node.createInput(name, type);
    }

    hl::korvel_sdk::Scene sdk;
    Node top, node;
    hl::korvel_sdk::Path path;
    std::vector<Vec4u> polygons;
    std::vector<float3> points;
    // Declared last and so destroyed first, while the vectors it may have borrowed from still
    // exist.
    Mesh mesh;
};

// One quad and one triangle that share an edge are enough to see both polygon kinds pass through
// unchanged.
TEST_F(MeshUpdate, BorrowsTheBuffersAndSmoothsMissingNormals) {
    setGeometry({{0, 1, 2, 3}, {0, 3, 4, 4}},
                {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5f, 0}});
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.valid, 1);
    EXPECT_EQ(mesh.dirty, 1);
    ASSERT_EQ(mesh.polygons.size, 2u);
    // Borrowed arrays point into the node's buffers, so an update without subdivision copies
    // neither the polygons nor the points.
    EXPECT_TRUE(mesh.polygons.borrowed);
    EXPECT_TRUE(mesh.points.borrowed);
    EXPECT_EQ(mesh.elementCount(), 2u);
    // No normals given: smoothed at 40 degrees (plus 1e-4), a flat mesh gets +z everywhere.
    EXPECT_FLOAT_EQ(mesh.settings.smoothAngle, 0.6981317f + 1e-4f);
    // One normal per point, although the node has none. The fifth point belongs only to the
    // triangle.
    ASSERT_EQ(mesh.normals.size, 5u);
    for (const float3& n : mesh.normals) EXPECT_FLOAT_EQ(n.z, 1);
    EXPECT_EQ(mesh.bounds.min.x, -1);
    EXPECT_EQ(mesh.bounds.max.y, 1);
    // The same update again changes nothing.
    ASSERT_TRUE(mesh.update(path, false));
    // Compared with the previous update the buffers are the same, so the geometry counts as
    // unchanged.
    EXPECT_FALSE(mesh.settings.geometryChanged);

    // Another node type is refused.
    Node ball = sdk.createNode("sphere", "ball");
    ASSERT_TRUE(ball.parentTo(top));
    // The refusal must also clear valid, which was 1 after the updates above. Otherwise the old
    // geometry would still look usable.
    EXPECT_FALSE(mesh.update(top.firstPathTo(ball), false));
    EXPECT_EQ(mesh.valid, 0);
}

TEST_F(MeshUpdate, NormalModesAndAngles) {
    setUnitSquare();
    extra("normals", AttrType::String).setString("recompute");
    // A smoothing angle of zero means flat normals, and then the angle is kept at exactly 0,
    // without the 1e-4 that other angles get.
    extra("smoothAngle", AttrType::Real).setReal(0);
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.flatNormals, 1);
    EXPECT_EQ(mesh.settings.smoothAngle, 0);
    extra("smoothAngle", AttrType::Real).setReal(30);
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.flatNormals, 0);
    // 30 degrees are about 0.5236 radians, plus the margin of 1e-4.
    EXPECT_FLOAT_EQ(mesh.settings.smoothAngle, float(30 * 0.017453292519943295) + 1e-4f);
    // Only the angle differs from the last update, so the normals have to be made again while the
    // geometry can stay.
    EXPECT_TRUE(mesh.settings.normalsChanged);
    EXPECT_FALSE(mesh.settings.geometryChanged);
    extra("normals", AttrType::String).setString("Flat");
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.flatNormals, 1);
    // The smoothAngle input still holds 30, but in flat mode it is not used and the angle goes
    // back to the default of 40 degrees.
    EXPECT_FLOAT_EQ(mesh.settings.smoothAngle, 0.6981317f + 1e-4f);
}

// Index 9 lies beyond the three points. The update still succeeds, so one broken mesh does not
// fail its caller, but it ends up without polygons.
TEST_F(MeshUpdate, BadIndicesRenderNothing) {
    setGeometry({{0, 1, 2, 9}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    korvel_test::LogCapture log;
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.polygons.size, 0u);
    // A minimum above the maximum marks an empty box.
    EXPECT_GT(mesh.bounds.min.x, mesh.bounds.max.x);
    int errors = 0;
    for (const auto& m : log.messages())
        errors += m.text.find("refers to a point it does not have") != std::string::npos;
    EXPECT_EQ(errors, 1);
}

// Follows the level through its sources: the override node first, then the mesh's subdivision
// node, then the global settings where the value is negative. The global maximum caps the result.
TEST_F(MeshUpdate, SubdivisionLevelsAndRefinement) {
    setUnitSquare();
    Node settings = sdk.settings(true);
    settings["maxSubdivLevel"].setInt(2);
    settings["subdivLevel"].setInt(1);
    Node subdivision = sdk.createNode("subdivision", "subd");
    // 5 is above the maximum of 2, so the first update has to end at 2.
    subdivision["level"].setInt(5);
    subdivision["iprLevel"].setInt(-1);
    extra("subdivision", AttrType::Node).setNode(subdivision);

    korvel_test::LogCapture log;
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.subdivisionLevel, 2u);  // capped
    EXPECT_TRUE(mesh.settings.subdivisionOn);
    ASSERT_TRUE(mesh.update(path, true));  // ipr: -1 falls back to the settings (0)
    EXPECT_EQ(mesh.settings.subdivisionLevel, 0u);
    // Negative means unset here as well, but outside ipr the fallback is subdivLevel, which is 1.
    subdivision["level"].setInt(-1);
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.subdivisionLevel, 1u);  // the settings' level

    // An override that is not a subdivision node is ignored; one that is wins.
    Node other = sdk.createNode("xform", "notSubd");
    // An xform is the wrong type for an override, so the level must still come from the settings.
    subdivision.createInput("override", AttrType::Node).setNode(other);
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.subdivisionLevel, 1u);
    Node stronger = sdk.createNode("subdivision", "stronger");
    // The mesh's own node still says -1, so a result of 2 can only come from the override.
    stronger["level"].setInt(2);
    subdivision["override"].setNode(stronger);
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.subdivisionLevel, 2u);

    // The last update refined the square twice, with smooth normals per point; no warning.
    EXPECT_EQ(mesh.settings.appliedLevel, 2u);
    // Each step cuts a quad into four: 1, 4, 16.
    EXPECT_EQ(mesh.polygons.size, 16u);
    EXPECT_EQ(mesh.normals.size, mesh.points.size);
    // The subdivisions so far may have logged how much memory they need. Anything above Info would
    // mean that a level was cut or an input rejected.
    for (const auto& m : log.messages()) EXPECT_EQ(m.type, hl::LogType::Info) << m.text;

    // Without memory for even level 1 the input arrays render, with the user's warning.
    stronger["maxMemory"].setInt(0);
    ASSERT_TRUE(mesh.update(path, false));
    EXPECT_EQ(mesh.settings.appliedLevel, 0u);
    EXPECT_EQ(mesh.polygons.size, 1u);
    // The refined points of the last update must be gone and the node's own array borrowed again.
    EXPECT_TRUE(mesh.points.borrowed);
    int warnings = 0;
    for (const auto& m : log.messages())
        warnings += m.text == "Insufficient memory to subdivide mesh 'box'.";
    // The log has been open since before the first update, so this also shows that none of the
    // earlier updates gave the warning.
    EXPECT_EQ(warnings, 1);
}

// A per-polygon material list has to be stretched to one entry per refined face. At level n a quad
// becomes 4^n faces and a triangle 3 * 4^(n-1), so at level 2 the quad gives 16 entries and the
// triangle 12. At level 0 the list stays as it is.
TEST_F(MeshUpdate, ExpandFaceMaterials) {
    setGeometry({{0, 1, 2, 3}, {0, 1, 2, 2}, {0, 2, 3, 3}},
                {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    ASSERT_TRUE(mesh.update(path, false));
    // The addresses only serve as two distinguishable values. The test compares them and never
    // follows them.
    auto* a = reinterpret_cast<Material*>(0x10);
    auto* b = reinterpret_cast<Material*>(0x20);
    struct Case {
        uint64_t level;
        size_t given;  // entries of the per-polygon list
        size_t as, bs;
    } cases[] = {{0, 2, 1, 1}, {1, 2, 4, 3}, {2, 2, 16, 12}, {1, 1, 4, 0}};
    for (const Case& c : cases) {
        Vector<Material*> table;
        table.create(c.given);
        table[0] = a;
        if (c.given > 1) table[1] = b;
        // The level is set by hand, as the mesh itself was not refined.
        mesh.settings.appliedLevel = c.level;
        mesh.expandElementMaterials(table, nullptr);
        ASSERT_EQ(table.size, c.as + c.bs) << c.level;
        // Entries stay grouped by input polygon, in order, so all faces of the quad come before
        // those of the triangle.
        for (size_t i = 0; i < table.size; ++i) EXPECT_EQ(table[i], i < c.as ? a : b);
    }
}

// A quad is cut along the diagonal from its first to its third corner. A triangle must yield a
// single entry, since its repeated index would make the second half degenerate.
TEST(MeshTriangleList, SplitsQuadsAndKeepsTriangles) {
    Mesh m;
    korvel_test::fill(m.polygons, {Vec4u{0, 1, 2, 3}, {0, 1, 2, 2}});
    Vector<Vec3u> list;
    ASSERT_TRUE(m.triangleList(list));
    ASSERT_EQ(list.size, 3u);
    const Vec3u expected[3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i], expected[i]);
    // Cached triangles are lent as they are.
    korvel_test::fill(m.triangles, {Vec3u{4, 5, 6}});
    ASSERT_TRUE(m.triangleList(list));
    // The list now points into the mesh's cached triangles, so it may be used only as long as
    // those exist. What it held from the first call is replaced.
    EXPECT_EQ(list.data, m.triangles.data);
    EXPECT_TRUE(list.borrowed);
}

// The same square is drawn as different shapes in turn, on one mesh, so every update must replace
// the delegate that the previous one left.
TEST_F(MeshUpdate, DelegateShapes) {
    setUnitSquare();
    hl::korvel_sdk::Input renderAs = extra("renderAs", AttrType::String);
    renderAs.setString("DISK");
    ASSERT_TRUE(mesh.update(path, false));
    // The delegate is held by a base pointer. The cast gives null if another shape was made, so it
    // tests the choice itself.
    auto* disk = dynamic_cast<DiskSurface*>(mesh.delegate);
    ASSERT_NE(disk, nullptr);
    // The corners (±1, ±1) lie √2 from the centroid, and √2 / √2 = 1: the disk touches the
    // square's edges from inside and does not pass through its corners.
    EXPECT_NEAR(disk->radius, 1, 1e-6);  // r = √2 around the centroid, times 1/√2
    EXPECT_EQ(mesh.hasSpreadTest, 1);
    EXPECT_EQ(mesh.bounds.max.x, disk->radius);
    EXPECT_EQ(mesh.settings.boxFrame(2, 2), 1);  // the fitted normal is the frame's z row
    // A delegate counts as a single element, whatever the number of polygons it was fitted to.
    EXPECT_EQ(mesh.elementCount(), 1u);

    renderAs.setString("plane");
    ASSERT_TRUE(mesh.update(path, false));
    auto* quad = dynamic_cast<QuadSurface*>(mesh.delegate);
    ASSERT_NE(quad, nullptr);
    // Sizes are full edge lengths, here from -1 to 1.
    EXPECT_FLOAT_EQ(quad->sizeX, 2);
    EXPECT_FLOAT_EQ(quad->sizeY, 2);

    renderAs.setString("sphere");
    ASSERT_TRUE(mesh.update(path, false));
    ASSERT_NE(dynamic_cast<SphereSurface*>(mesh.delegate), nullptr);
    // The disk set this flag to 1, so the change of shape has to reset it.
    EXPECT_EQ(mesh.hasSpreadTest, 0);
    // Back to the triangles on the very next update.
    renderAs.setString("mesh");
    ASSERT_TRUE(mesh.update(path, false));
    // Without a delegate the polygons must be filled in again, although the node's buffers have
    // not changed since the delegate was made.
    EXPECT_EQ(mesh.delegate, nullptr);
    EXPECT_EQ(mesh.polygons.size, 1u);
    EXPECT_EQ(mesh.elementCount(), 1u);
}

TEST_F(MeshUpdate, BoxesAndCylinders) {
    Mesh cube;
    // Used only as a source of data: setGeometry copies its arrays into the fixture's vectors, and
    // the mesh under test is another one.
    korvel_test::makeCube8(cube);
    setGeometry({cube.polygons.begin(), cube.polygons.end()},
                {cube.points.begin(), cube.points.end()});
    hl::korvel_sdk::Input renderAs = extra("renderAs", AttrType::String);
    extra("radius", AttrType::Real).setReal(0.25);
    renderAs.setString("Box");
    ASSERT_TRUE(mesh.update(path, false));
    auto* box = dynamic_cast<BevelBoxSurface*>(mesh.delegate);
    ASSERT_NE(box, nullptr);
    for (float size : box->size) EXPECT_NEAR(size, 2, 1e-5);  // twice the fitted half sizes
    // The bevel is the node's radius input as given, not scaled to the fitted size.
    EXPECT_FLOAT_EQ(box->bevel, 0.25f);
    EXPECT_EQ(box->cove, 0);
    EXPECT_EQ(mesh.cannotEmit, 1);
    EXPECT_NEAR(mesh.bounds.max.x, 1, 1e-5);

    // The cove is a new rounded box.
    renderAs.setString("infinityCove");
    ASSERT_TRUE(mesh.update(path, false));
    // The cove uses the same class as the box, so the cast alone cannot tell them apart. The cove
    // field does.
    auto* cove = dynamic_cast<BevelBoxSurface*>(mesh.delegate);
    ASSERT_NE(cove, nullptr);
    EXPECT_EQ(cove->cove, 1);
    EXPECT_EQ(cove->dirty, 1);
    EXPECT_EQ(mesh.cannotEmit, 1);

    renderAs.setString("cylinder");
    ASSERT_TRUE(mesh.update(path, false));
    auto* cylinder = dynamic_cast<CylinderSurface*>(mesh.delegate);
    ASSERT_NE(cylinder, nullptr);
    // The cube reaches from -1 to 1, so the radius is half its width and the height its full
    // extent.
    EXPECT_NEAR(cylinder->radius, 1, 1e-5);
    EXPECT_NEAR(cylinder->height, 2, 1e-5);
    // The rounded boxes before had set this to 1, and it must not stay behind for the cylinder.
    EXPECT_EQ(mesh.cannotEmit, 0);
}

// With no buffers there is nothing to fit, so the sizes come from the boxSize input, which holds
// half extents.
TEST_F(MeshUpdate, DelegateWithoutPointsUsesTheNodeFrame) {
    setGeometry({}, {});
    hl::korvel_sdk::Input renderAs = extra("renderAs", AttrType::String);
    renderAs.setString("sphere");
    extra("boxSize", AttrType::Vec3).setVec3({2, 4, 1});
    ASSERT_TRUE(mesh.update(path, false));
    auto* sphere = dynamic_cast<SphereSurface*>(mesh.delegate);
    ASSERT_NE(sphere, nullptr);
    // Agrees with the mean of the first two half extents, (2 + 4) / 2 = 3. The mean of all three
    // would be 7 / 3 and the largest is 4.
    EXPECT_EQ(sphere->radius, 3);
    EXPECT_EQ(mesh.bounds.max.z, 3);
    renderAs.setString("box");
    ASSERT_TRUE(mesh.update(path, false));
    auto* box = dynamic_cast<BevelBoxSurface*>(mesh.delegate);
    ASSERT_NE(box, nullptr);
    // Full edges, twice each half extent: 2, 4, 1 become 4, 8, 2.
    EXPECT_EQ(box->size[0], 4);
    EXPECT_EQ(box->size[1], 8);
    EXPECT_EQ(box->size[2], 2);
}

// The first triangle has the normal (1, 0, 0). The second has no area, yet it counts as a full +z
// normal: (1, 0, 0) + (0, 0, 1), normalized, is about (0.707, 0, 0.707). Were it skipped, the
// fitted normal would be +x alone.
TEST_F(MeshUpdate, DegenerateTrianglesAddUpToTheFittedNormal) {
    // A triangle facing +x and one on a line.
    setGeometry({{0, 1, 2, 2}, {3, 4, 5, 5}},
                {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    extra("renderAs", AttrType::String).setString("disk");
    ASSERT_TRUE(mesh.update(path, false));
    const float s = std::sqrt(0.5f);
    EXPECT_NEAR(mesh.settings.boxFrame(2, 0), s, 1e-6);
    EXPECT_NEAR(mesh.settings.boxFrame(2, 1), 0, 1e-6);
    EXPECT_NEAR(mesh.settings.boxFrame(2, 2), s, 1e-6);
}

}  // namespace
