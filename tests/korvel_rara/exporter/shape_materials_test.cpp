/*
 * Checks which material each polygon of an exported shape ends up with. A test builds a shape
 * under a transform, assigns shading groups to the shape or to some of its polygons, and exports
 * it. The outcome is then read from the transform's engine node: "material" holds the base, and
 * "materials" holds one element per further material with the indices of its engine polygons.
 * Exporting the mesh also exports its transform and the materials it uses, so the lookups by path
 * and by name give something only after that.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geometry_fixture.h"

using hl::korvel_sdk::Node;

namespace {

class ShapeMaterialsTest : public exporter_test::GeometryFixture {
protected:
    /// A lambert behind a new shading group.
    static MObject shadingGroup(const char* name, const char* material) {
        const MObject group = node("shadingEngine", name);
        // A null material leaves surfaceShader unconnected, giving a group that takes polygons but
        // has nothing to render them with.
        if (material) {
            const MObject lambert = node("lambert", material);
            EXPECT_EQ(connect(plug(lambert, "outColor"), plug(group, "surfaceShader")),
                      MS::kSuccess);
        }
        return group;
    }
    Node material(const char* name) const {
        MSelectionList list;
        list.add(name);
        MObject rara;
        list.getDependNode(0, rara);
        // The result is null until the material has been converted, which lets a test check that a
        // failed assignment converted nothing.
        return engineNode(rara);
    }
    /// The "materials" of an xform no assignment wrote.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> untouched() const {
        // An array that no assignment wrote need not have zero elements, so the expected contents
        // are read from a new xform instead of being assumed. Each call adds another xform to the
        // scene.
        return elements(scene().createNode("xform", "", ""));
    }
    Node xform(const char* path) const { return exporter->pathNode(dagPath(path)); }
    /// (material name, indices) of each "materials" element.
    static std::vector<std::pair<std::string, std::vector<uint32_t>>> elements(const Node& x) {
        std::vector<std::pair<std::string, std::vector<uint32_t>>> out;
        const hl::korvel_sdk::Input array = x["materials"];
        for (uint64_t i = 0; i < array.inputCount(); ++i) {
            const Node m = array.input(i).input("material").asNode(false);
            const hl::BufRef b = array.input(i).input("indices").asBuffer(false);
            const auto* v = static_cast<const uint32_t*>(b.ptr);
            // The indices are taken as b.count packed uint32_t values starting at b.ptr; a count
            // of 0 gives an empty list. An element without a material gets the name "", so it
            // still appears in the comparison.
            out.emplace_back(m ? m.name().buf() : "", std::vector<uint32_t>(v, v + b.count));
        }
        return out;
    }
};

TEST_F(ShapeMaterialsTest, OneShadingGroupSetsTheMaterialAlone) {
    const MObject shape = shapeUnder("mesh", "cubeShape", "cube", cube());
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgA", "lamA")), MS::kSuccess);
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);
    ASSERT_TRUE(material("lamA"));
    EXPECT_EQ(xform("|cube")["material"].asNode(false), material("lamA"));
    // With a single group there is nothing to list, so "materials" has to look as it does on a new
    // xform.
    EXPECT_EQ(elements(xform("|cube")), untouched());

    // A render-perfect primitive takes its material as a whole.
    const MObject ball = shapeUnder("mesh", "ballShape", "ball", cube());
    plug(creatorOf(ball, "polySphere", "polySphere1"), "korvelRenderPerfect").setValue(true);
    ASSERT_EQ(rara_host::assignShadingGroup(ball, shadingGroup("sgB", "lamB")), MS::kSuccess);
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(ball)), MS::kSuccess);
    // The type check makes sure that the mesh really became a sphere, since otherwise the material
    // check below would just repeat the cube's case.
    EXPECT_STREQ(engineNode(ball).type().buf(), "sphere");
    EXPECT_EQ(xform("|ball")["material"].asNode(false), material("lamB"));
}

TEST_F(ShapeMaterialsTest, TheLargestGroupIsTheBaseAndTheOthersListTheirPolygons) {
    const MObject shape = shapeUnder("mesh", "cubeShape", "cube", cube());
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgA", "lamA")), MS::kSuccess);
    // Assigning single polygons takes them out of the earlier group. After both calls lamA is left
    // with polygons 0, 1, 2 and 4, lamB has 3 and the empty group has 5, so lamA is the largest
    // and becomes the base.
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgB", "lamB"), 0, {3}),
              MS::kSuccess);
    // A group without a material keeps its place: its face belongs to no element.
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgNone", nullptr), 0, {5}),
              MS::kSuccess);
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);

    const Node x = xform("|cube");
    EXPECT_EQ(x["material"].asNode(false), material("lamA"));
    EXPECT_EQ(elements(x),
              (std::vector<std::pair<std::string, std::vector<uint32_t>>>{{"lamB", {3}}}));
    // elements() reads the buffer as uint32_t, so the element type is pinned here. The cast on the
    // index is needed because a bare 0 could also be taken as a null name, which makes the call
    // ambiguous.
    EXPECT_EQ(x["materials"].input(uint64_t(0)).input("indices").bufferType(),
              hl::DataType::UInt32);
}

TEST_F(ShapeMaterialsTest, ASmoothedMeshGroupsItsPolygonsByTheirSourcePolygon) {
    const MObject shape = shapeUnder("mesh", "cubeShape", "cube", cube());
    plug(shape, "displaySmoothMesh").setValue(1);
    plug(shape, "smoothLevel").setValue(1);
    plug(shape, "korvelSubdivTesselate").setValue(true);
    ASSERT_TRUE(scene().settings(true)["maxSubdivLevel"].setInt(4));
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgA", "lamA")), MS::kSuccess);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgB", "lamB"), 0, {1, 3}),
              MS::kSuccess);
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);

    // One smoothing level splits each of the cube's six quads into four, giving 24.
    EXPECT_EQ(polygonCount(engineNode(shape)), 24u);
    EXPECT_EQ(xform("|cube")["material"].asNode(false), material("lamA"));
    // Source polygon f turns into engine polygons 4f to 4f + 3, so polygon 1 gives 4 to 7 and
    // polygon 3 gives 12 to 15. Listing the source indices {1, 3} would colour parts of polygon 0.
    EXPECT_EQ(elements(xform("|cube")), (std::vector<std::pair<std::string, std::vector<uint32_t>>>{
                                            {"lamB", {4, 5, 6, 7, 12, 13, 14, 15}}}));
}

// Engine and host polygon numbers drift apart after the pentagon, so the test works out the face
// from the exported points and compares the final material per engine polygon. That holds
// whichever of the two materials the exporter picks as base.
TEST_F(ShapeMaterialsTest, EachTriangleOfALargerPolygonTakesThePolygonsMaterial) {
    // A quad, a pentagon and two quads, face f in the column 10 f <= x < 10 f + 10.
    rara_host::MeshArrays m;
    m.counts = {4, 5, 4, 4};
    for (int f = 0; f < 4; ++f) {
        const int n = m.counts[static_cast<size_t>(f)];
        for (int k = 0; k < n; ++k) {
            const double a = 2 * 3.14159265358979 * k / n;
            // Corners are not shared between faces. The index of the new point is the number of
            // points so far, so it has to be taken before the coordinates are appended.
            m.vertexIds.push_back(static_cast<int>(m.points.size() / 3));
            // The corners lie on a circle of radius 1 around x = 10 f + 5. Their x stays between
            // 10 f + 4 and 10 f + 6, well away from the column borders.
            m.points.insert(m.points.end(),
                            {float(10 * f + 5 + std::cos(a)), float(std::sin(a)), 0.0f});
        }
    }
    const MObject shape = shapeUnder("mesh", "shapeShape", "shape", m);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgA", "lamA")), MS::kSuccess);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgB", "lamB"), 0, {1, 3}),
              MS::kSuccess);
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);

    // The material the engine gives each of its polygons: the element naming it, else the base.
    const Node mesh = engineNode(shape);
    const uint64_t count = polygonCount(mesh);
    // The three quads stay whole and the pentagon becomes 5 - 2 = 3 triangles, 6 in total.
    ASSERT_EQ(count, 6u);
    const Node x = xform("|shape");
    const Node base = x["material"].asNode(false);
    // Each polygon starts with the base material, and the elements then override the polygons they
    // list.
    std::vector<std::string> got(count, base ? base.name().buf() : "");
    for (const auto& [name, indices] : elements(x)) {
        for (uint32_t i : indices) {
            ASSERT_LT(i, count) << name;
            if (!name.empty()) got[i] = name;
        }
    }

    // The face an engine polygon lies in, from its first corner.
    const hl::BufRef polygons = mesh["polygons"].asBuffer(false);
    const hl::BufRef points = mesh["steps"].input(uint64_t(0)).input("points").asBuffer(false);
    std::vector<std::string> expected;
    for (uint64_t e = 0; e < count; ++e) {
        // A stride of 0 is taken as packed data, so the step falls back to 16 bytes per polygon
        // here and to 12 per point below. Copying with memcpy avoids any demand on the alignment
        // of the buffers.
        uint32_t corner;
        std::memcpy(&corner,
                    static_cast<const char*>(polygons.ptr) + polygons.offset +
                        e * (polygons.stride ? polygons.stride : 16),
                    sizeof corner);
        ASSERT_LT(corner, points.count) << e;
        float px;
        std::memcpy(&px,
                    static_cast<const char*>(points.ptr) + points.offset +
                        corner * (points.stride ? points.stride : 12),
                    sizeof px);
        // Dividing by the column width and cutting off the fraction gives the face: an x of 16 is
        // face 1, an x of 34 is face 3.
        const int face = static_cast<int>(px / 10);
        expected.push_back(face == 1 || face == 3 ? "lamB" : "lamA");
    }
    EXPECT_EQ(got, expected);
    // Three triangles of the pentagon plus the quad of face 3 make 4. This guards against an
    // expected list that matches only because the points were misread.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), "lamB"), 4);
}

TEST_F(ShapeMaterialsTest, ASurfaceTakesItsFirstRenderableSet) {
    const MObject patch = shapeUnder("nurbsSurface", "patchShape", "patch", cube());
    ASSERT_EQ(rara_host::assignShadingGroup(patch, shadingGroup("sgA", "lamA")), MS::kSuccess);
    ASSERT_EQ(exporter->exportNurbs(MObjectHandle(patch)), MS::kSuccess);
    EXPECT_EQ(xform("|patch")["material"].asNode(false), material("lamA"));
    EXPECT_EQ(elements(xform("|patch")), untouched());

    MIntArray indices;
    EXPECT_EQ(exporter->shapeMaterials(dagPath("|patch|patchShape"), indices).size(), 1u);
    // No indices next to one material means that it covers the shape as a whole. An invalid path,
    // checked next, gives an empty list instead of an error.
    EXPECT_EQ(indices.length(), 0u);
    EXPECT_EQ(exporter->shapeMaterials(MDagPath(), indices).size(), 0u);
    EXPECT_FALSE(hl::korvel_rara::shadingGroupMaterial(MObjectHandle()).isValid());
}

TEST_F(ShapeMaterialsTest, AShapeBeforeItsTransformFails) {
    const MObject shape = shapeUnder("mesh", "cubeShape", "cube", cube());
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgA", "lamA")), MS::kSuccess);
    // The assignment is called directly, without the mesh export that would write the transform
    // first. It fails before the material is converted, so lamA has no engine node afterwards.
    EXPECT_EQ(exporter->exportMaterials(dagPath("|cube"), dagPath("|cube|cubeShape"), nullptr),
              MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error, "Transform '|cube' not yet exported."), 1);
    EXPECT_FALSE(material("lamA"));

    // Exported in order, nothing is logged.
    lines.clear();
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);
    EXPECT_EQ(countOf(hl::LogType::Error), 0);
}

TEST_F(ShapeMaterialsTest, TiesGoToTheGroupMetFirstOnEveryExport) {
    const MObject shape = shapeUnder("mesh", "cubeShape", "cube", cube());
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgA", "lamA")), MS::kSuccess);
    // Both groups hold three polygons. Polygon 0 belongs to lamB, so a walk from the first polygon
    // meets that group first and it becomes the base, although lamA was assigned earlier.
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgB", "lamB"), 0, {0, 2, 4}),
              MS::kSuccess);
    using Elements = std::vector<std::pair<std::string, std::vector<uint32_t>>>;
    for (int run = 0; run < 2; ++run) {
        // A new exporter starts without records of the previous run, so the second pass has to
        // reach the same choice by itself. The lookup helpers go through this member and therefore
        // follow the new one.
        exporter = std::make_unique<hl::korvel_rara::Exporter>();
        hl::korvel_rara::RaraProgress progress;
        ASSERT_EQ(exporter->exportScene(&progress), MS::kSuccess);
        EXPECT_EQ(xform("|cube")["material"].asNode(false), material("lamB")) << run;
        EXPECT_EQ(elements(xform("|cube")), (Elements{{"lamA", {1, 3, 5}}})) << run;
    }
}

}  // namespace

namespace {

TEST_F(ShapeMaterialsTest, APolygonWalkThatCannotStartFailsTheAssignmentWithoutAMaterial) {
    const MObject shape = shapeUnder("mesh", "cubeShape", "cube", cube());
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgA", "lamA")), MS::kSuccess);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, shadingGroup("sgB", "lamB"), 0, {2}),
              MS::kSuccess);
    // The failure is armed after the assignments and right before the export, so that it hits the
    // exporter's walk over the polygons.
    rara_host::failNext("MItMeshPolygon::MItMeshPolygon", 1);
    // The geometry still counts as exported: the failed assignment is logged, but it does not turn
    // the result of exportMesh into a failure. The transform exists and has no material.
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Error, "Skipping mesh '|cube': MItMeshPolygon ctor failed."), 1);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to export materials for transform '|cube'."), 1);
    EXPECT_FALSE(xform("|cube")["material"].asNode(false));
}

}  // namespace
