/*
 * Runs whole shapes through exportMesh and checks which engine node results: a mesh, a primitive
 * such as a box, a clip plane or none. The shape's creator node decides between these through its
 * render perfect and clip plane switches, and a node once built limits what a later export may
 * turn it into. For real meshes the tests follow smoothing along two routes, done in the host
 * before the export or left to the engine's subdivision inputs. Results are read from the engine
 * node and from the exporter's dagRecords, and host failures are provoked with failNext.
 */
#include <string>
#include <vector>

#include "geometry_fixture.h"

using hl::korvel_sdk::Node;

namespace {

class MeshExportTest : public exporter_test::GeometryFixture {
protected:
    MStatus exportMesh(const MObject& shape) { return exporter->exportMesh(MObjectHandle(shape)); }
    // Looks the engine node up on each call, so the result belongs to the current node also after
    // another export.
    hl::korvel_sdk::Input subdivision(const MObject& shape) const {
        return engineNode(shape)["subdivision"];
    }
    // Sets the upper limit for smoothing in the host: a shape asking for level 2 under a limit of
    // 1 gets level 1, and a limit of 0 turns smoothing off.
    void setMaxSubdivLevel(int level) {
        ASSERT_TRUE(scene().settings(true)["maxSubdivLevel"].setInt(level));
    }
};

TEST_F(MeshExportTest, EntryChecksRefuseWhatIsNoMeshAndSkipIntermediates) {
    EXPECT_EQ(exporter->exportMesh(MObjectHandle()), MS::kInvalidParameter);
    // A valid object of the wrong type gives the same status as the null handle, but is also
    // logged.
    const MObject camera = dag("camera", "camShape", dag("transform", "cam"));
    EXPECT_EQ(exportMesh(camera), MS::kInvalidParameter);
    EXPECT_EQ(logged(hl::LogType::Error, "Cannot update non-mesh object in exportMesh."), 1);
    const MObject parked = shapeUnder("mesh", "parkedShape", "parked", quad());
    ASSERT_EQ(rara_host::setIntermediate(parked, true), MS::kSuccess);
    // An intermediate shape is skipped, not refused: the status is success and no engine node
    // appears.
    EXPECT_EQ(exportMesh(parked), MS::kSuccess);
    EXPECT_FALSE(engineNode(parked));
}

TEST_F(MeshExportTest, ARenderPerfectCubeIsABoxWithHeightAndDepthSwapped) {
    const MObject shape = shapeUnder("mesh", "cubeShape", "cube", cube());
    const MObject creator = creatorOf(shape, "polyCube", "polyCube1");
    // Three different sizes make a mix-up of axes visible. Width 2 goes to sizeX, height 3 to
    // sizeZ and depth 4 to sizeY.
    plug(creator, "width").setValue(2.0f);
    plug(creator, "height").setValue(3.0f);
    plug(creator, "depth").setValue(4.0f);
    plug(creator, "korvelRenderPerfect").setValue(true);

    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    const Node box = engineNode(shape);
    ASSERT_TRUE(box);
    EXPECT_STREQ(box.type().buf(), "box");
    EXPECT_DOUBLE_EQ(box["sizeX"].asReal(), 2);
    EXPECT_DOUBLE_EQ(box["sizeY"].asReal(), 4);
    EXPECT_DOUBLE_EQ(box["sizeZ"].asReal(), 3);
    EXPECT_EQ(text(box["rounding"]), "relative");
    EXPECT_DOUBLE_EQ(box["radius"].asReal(), 0);
    // The box replaces the mesh altogether: no mesh node is built and no DAG record is kept for
    // the shape, while the parent transform is the same as for a mesh.
    EXPECT_EQ(scene().nodes("mesh").size(), 0u);
    EXPECT_EQ(engineParents(box), (std::vector<std::string>{"cube"}));
    EXPECT_FALSE(exporter->dagRecords.contains(MObjectHandle(shape)));

    // Turned off later: the primitive stays one and takes the new sizes.
    plug(creator, "korvelRenderPerfect").setValue(false);
    plug(creator, "width").setValue(5.0f);
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Cannot disable render perfect for 'cubeShape' without re-export."),
              1);
    // Compares the node itself: the export after the switch was turned off logs the error, yet
    // still writes the new width into the old box.
    EXPECT_EQ(engineNode(shape), box);
    EXPECT_DOUBLE_EQ(box["sizeX"].asReal(), 5);

    // An edited creator updates the primitives it feeds through the node export.
    plug(creator, "korvelRenderPerfect").setValue(true);
    plug(creator, "depth").setValue(6.0f);
    // Goes in through the creator and not the shape. The new depth of 6 has to reach sizeY of the
    // box that the creator feeds.
    ASSERT_EQ(exporter->exportDagNode(MObjectHandle(creator)), MS::kSuccess);
    EXPECT_DOUBLE_EQ(box["sizeY"].asReal(), 6);
}

TEST_F(MeshExportTest, AClipPlaneWinsOverRenderPerfectAndIsRemovedWhenCleared) {
    const MObject shape = shapeUnder("mesh", "planeShape", "plane", quad());
    const MObject creator = creatorOf(shape, "polyPlane", "polyPlane1");
    // Both switches are on, so the engine type below shows which of them wins.
    plug(creator, "korvelRenderPerfect").setValue(true);
    plug(creator, "korvelClipPlane").setValue(true);
    plug(creator, "korvelClipPlaneOpaque").setValue(true);

    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    const Node clip = engineNode(shape);
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip.type().buf(), "clipPlane");
    EXPECT_TRUE(clip["opaque"].asBool());
    // A clip plane has no size inputs, so this also shows that no plane primitive was built in its
    // place.
    EXPECT_FALSE(clip.hasInput("sizeX"));
    // Taken while the clip plane exists. One node fewer afterwards means that the clip plane went
    // and nothing else was added.
    const uint64_t nodes = scene().nodeCount();

    // Render perfect is still on, but this export just removes the clip plane; neither a plane nor
    // a mesh takes its place in the same call.
    plug(creator, "korvelClipPlane").setValue(false);
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    EXPECT_FALSE(scene().findNode("planeShape"));
    EXPECT_EQ(scene().nodeCount(), nodes - 1);
    EXPECT_EQ(scene().nodes("plane").size(), 0u);
    EXPECT_EQ(scene().nodes("mesh").size(), 0u);
}

TEST_F(MeshExportTest, RenderPerfectOnAnExportedMeshOnlyLogsAndTheMeshIsUpdated) {
    // The creator is a sphere while the shape holds a plain quad. The polygon counts thus show
    // which geometry was exported, whatever the creator would produce.
    const MObject shape = shapeUnder("mesh", "ballShape", "ball", quad());
    const MObject creator = creatorOf(shape, "polySphere", "polySphere1");
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    const Node mesh = engineNode(shape);
    ASSERT_TRUE(mesh);
    EXPECT_STREQ(mesh.type().buf(), "mesh");
    EXPECT_EQ(polygonCount(mesh), 1u);

    plug(creator, "korvelRenderPerfect").setValue(true);
    // The geometry changes together with the switch. The count going from 1 to 6 proves that the
    // refused switch did not stop the mesh update.
    ASSERT_EQ(rara_host::setMesh(shape, cube()), MS::kSuccess);
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Cannot enable render perfect for 'ballShape' without re-export."),
              1);
    EXPECT_EQ(engineNode(shape), mesh);
    EXPECT_EQ(polygonCount(mesh), 6u);
    EXPECT_EQ(scene().nodes("sphere").size(), 0u);
}

TEST_F(MeshExportTest, AMeshIsBuiltOnceInAFullExportAndHangsUnderEveryInstance) {
    const MObject shape = shapeUnder("mesh", "sharedShape", "left", quad());
    const MObject right = dag("transform", "right");
    // Makes the one shape an instance under two transforms. The engine has to share a single mesh
    // node between them, not copy it.
    ASSERT_EQ(rara_host::addParent(shape, right), MS::kSuccess);
    hl::korvel_rara::RaraProgress progress;
    ASSERT_EQ(exporter->exportScene(&progress), MS::kSuccess);

    const Node mesh = engineNode(shape);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(scene().nodes("mesh").size(), 1u);
    EXPECT_EQ(engineParents(mesh), (std::vector<std::string>{"left", "right"}));
    ASSERT_EQ(mesh["channels"].inputCount(), 1u);
    // The cast selects the overload that takes an index; a literal 0 could also convert to a
    // pointer and so match the overload that takes a name.
    EXPECT_EQ(text(mesh["channels"].input(uint64_t(0))), "map1");

    // A later full export leaves the built node as it is.
    ASSERT_EQ(rara_host::setMesh(shape, cube()), MS::kSuccess);
    ASSERT_EQ(exporter->exportScene(&progress), MS::kSuccess);
    EXPECT_EQ(polygonCount(mesh), 1u);
    // A direct export, outside a full one, does rebuild the geometry: the quad's 1 polygon becomes
    // the cube's 6.
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    EXPECT_EQ(polygonCount(mesh), 6u);
}

TEST_F(MeshExportTest, SmoothingInTheHostIsLimitedByTheSettingsAndLeavesTheEngineLevelsOff) {
    const MObject shape = shapeUnder("mesh", "smoothShape", "smooth", quad());
    plug(shape, "displaySmoothMesh").setValue(1);
    plug(shape, "smoothLevel").setValue(2);
    // Chooses smoothing in the host. The level asked for is 2 and the limit is 1, so the record
    // must say 1 and the quad is split once, into 4 polygons.
    plug(shape, "korvelSubdivTesselate").setValue(true);
    setMaxSubdivLevel(1);

    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    const auto& record = exporter->dagRecords.find(MObjectHandle(shape))->value;
    EXPECT_EQ(record.smoothLevel, 1);
    EXPECT_EQ(record.smoothedPolygonCount, 4u);
    // One entry per smoothed polygon, leading back to the cage face it came from.
    EXPECT_EQ(record.smoothedFaceMap.size(), 4u);
    EXPECT_EQ(record.mesh, MObjectHandle(shape));
    EXPECT_EQ(polygonCount(engineNode(shape)), 4u);
    // The polygons are already smoothed when they reach the engine. Levels other than -1 would
    // subdivide them a second time.
    EXPECT_EQ(subdivision(shape).input("level").asInt(), -1);
    EXPECT_EQ(subdivision(shape).input("iprLevel").asInt(), -1);

    // Without a level to allow, nothing is smoothed.
    setMaxSubdivLevel(0);
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    EXPECT_EQ(polygonCount(engineNode(shape)), 1u);
    // The record is looked up again after the second export and must no longer carry the earlier
    // level.
    EXPECT_EQ(exporter->dagRecords.find(MObjectHandle(shape))->value.smoothLevel, 0);
}

TEST_F(MeshExportTest, EachSmoothingFailureWarnsAndExportsTheCage) {
    const MObject shape = shapeUnder("mesh", "smoothShape", "smooth", quad());
    plug(shape, "displaySmoothMesh").setValue(1);
    plug(shape, "korvelSubdivTesselate").setValue(true);
    setMaxSubdivLevel(3);
    // The two host calls that smoothing depends on. Each is made to fail once, and the export must
    // then fall back to the unsmoothed quad with level 0.
    const struct {
        const char* call;
        const char* warning;
    } cases[] = {
        {"MFnMeshData::create", "MFnMeshData::create failed for mesh 'smoothShape': "},
        {"MFnMesh::generateSmoothMesh",
         "MFnMesh::generateSmoothMesh failed for mesh 'smoothShape': "},
    };
    for (const auto& c : cases) {
        // Cleared per row, so the count of 1 belongs to this row's warning alone.
        lines.clear();
        rara_host::failNext(c.call, 1);
        ASSERT_EQ(exportMesh(shape), MS::kSuccess) << c.call;
        EXPECT_EQ(logged(hl::LogType::Warning, c.warning), 1) << c.call;
        EXPECT_EQ(polygonCount(engineNode(shape)), 1u) << c.call;
        EXPECT_EQ(exporter->dagRecords.find(MObjectHandle(shape))->value.smoothLevel, 0);
    }
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    // With no failure armed, smoothing works again. A quad gives 4 polygons per level, so 16 means
    // level 2, which lies below the limit of 3.
    EXPECT_EQ(polygonCount(engineNode(shape)), 16u);
}

TEST_F(MeshExportTest, SubdivisionInTheEngineTakesTheShapesLevelsAndOpenSubdivOptions) {
    const MObject shape = shapeUnder("mesh", "cageShape", "cage", cube());
    plug(shape, "smoothLevel").setValue(2);
    plug(shape, "renderSmoothLevel").setValue(3);
    // Deliberately a value that would read "none" if it were taken over. While display smoothing
    // is off, the input keeps "edgesAndCorners".
    plug(shape, "osdVertBoundary").setValue(0);

    // Display smoothing off: levels stay off and the OpenSubdiv attributes are not read.
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    EXPECT_EQ(subdivision(shape).input("level").asInt(), -1);
    EXPECT_EQ(subdivision(shape).input("iprLevel").asInt(), -1);
    EXPECT_EQ(text(subdivision(shape).input("vtxBoundaryInterp")), "edgesAndCorners");
    EXPECT_EQ(text(subdivision(shape).input("scheme")), "catmark");
    EXPECT_EQ(subdivision(shape).input("maxMemory").asUInt(), 128u);

    plug(shape, "displaySmoothMesh").setValue(2);
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    // The render level 3 goes to "level" and the viewport level 2 to "iprLevel". The mesh keeps
    // the cube's 6 polygons, because here the engine does the subdividing.
    EXPECT_EQ(subdivision(shape).input("level").asInt(), 3);
    EXPECT_EQ(subdivision(shape).input("iprLevel").asInt(), 2);
    EXPECT_EQ(polygonCount(engineNode(shape)), 6u);

    // Each row sets one attribute and names the input it should change. The values 7 and 9 are
    // outside the ranges handled and show the fallbacks: "edgesAndCorners" for the vertex
    // boundary, "cornersOnly" for the face-varying one.
    const struct {
        const char* attribute;
        int value;
        const char* input;
        const char* expected;
    } rows[] = {
        {"osdVertBoundary", 0, "vtxBoundaryInterp", "none"},
        {"osdVertBoundary", 1, "vtxBoundaryInterp", "edgesAndCorners"},
        {"osdVertBoundary", 2, "vtxBoundaryInterp", "edgesOnly"},
        {"osdVertBoundary", 7, "vtxBoundaryInterp", "edgesAndCorners"},
        {"osdFvarBoundary", 0, "fvarLinearInterp", "all"},
        {"osdFvarBoundary", 1, "fvarLinearInterp", "cornersPlus2"},
        {"osdFvarPropagateCorners", 1, "fvarLinearInterp", "cornersOnly"},
        {"osdFvarBoundary", 2, "fvarLinearInterp", "boundaries"},
        {"osdFvarBoundary", 3, "fvarLinearInterp", "cornersPlus2"},
        {"osdFvarBoundary", 9, "fvarLinearInterp", "cornersOnly"},
        {"osdSmoothTriangles", 0, "triSubdiv", "catmark"},
        {"osdSmoothTriangles", 1, "triSubdiv", "smooth"},
        {"osdCreaseMethod", 1, "creaseMethod", "chaikin"},
        {"osdCreaseMethod", 2, "creaseMethod", "uniform"},
    };
    // Rows run in order: the propagate row keeps the boundary 1 of the row before it.
    for (const auto& r : rows) {
        plug(shape, r.attribute).setValue(r.value);
        // Boundary 1 alone gives "cornersPlus2"; with propagation on it gives "cornersOnly".
        // Propagation stays on for the rows after this one, yet boundary 3 still gives
        // "cornersPlus2".
        if (std::string(r.attribute) == "osdFvarPropagateCorners")
            plug(shape, "osdFvarBoundary").setValue(1);
        ASSERT_EQ(exportMesh(shape), MS::kSuccess);
        EXPECT_EQ(text(subdivision(shape).input(r.input)), r.expected)
            << r.attribute << " " << r.value;
    }
}

TEST_F(MeshExportTest, KorvelAttributesDisplacementAndGrassReachTheMesh) {
    const MObject shape = shapeUnder("mesh", "groundShape", "ground", quad());
    plug(shape, "korvelTerminator").setValue(MString("geometric"));
    plug(shape, "korvelNormals").setValue(MString("flat"));
    plug(shape, "korvelSmoothAngle").setValue(15.0f);
    plug(shape, "korvelSubdivScheme").setValue(MString("bilinear"));
    plug(shape, "korvelSubdivMaxMemory").setValue(512);
    // Plain host nodes are enough here, because the exporter reaches the engine nodes through its
    // handle map, which is filled by hand below. The mappings must exist before the export.
    const MObject height = node("place2dTexture", "height");
    const MObject lawn = node("place2dTexture", "lawn");
    ASSERT_EQ(connect(plug(height, "message"), plug(shape, "korvelDisplacement")), MS::kSuccess);
    ASSERT_EQ(connect(plug(lawn, "message"), plug(shape, "korvelGrass")), MS::kSuccess);
    const Node displacement = scene().createNode("displacementMap", "heightMap", "");
    const Node grass = scene().createNode("grass", "lawnGrass", "");
    exporter->mapHandle(MObjectHandle(height), displacement);
    exporter->mapHandle(MObjectHandle(lawn), grass);

    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    const Node mesh = engineNode(shape);
    EXPECT_EQ(text(mesh["terminator"]), "geometric");
    EXPECT_EQ(text(mesh["normals"]), "flat");
    EXPECT_DOUBLE_EQ(mesh["smoothAngle"].asReal(), 15);
    EXPECT_EQ(text(mesh["subdivision"].input("scheme")), "bilinear");
    EXPECT_EQ(mesh["subdivision"].input("maxMemory").asUInt(), 512u);
    EXPECT_TRUE(mesh["displacement"].connected());
    // Displacement is a connection to an output of the mapped node, whereas grass is a reference
    // to the node itself.
    EXPECT_EQ(mesh["displacement"].output().node(), displacement);
    EXPECT_EQ(mesh["grass"].asNode(false), grass);

    // A node without a displacement output leaves the input unconnected.
    const MObject flat = node("place2dTexture", "flat");
    exporter->mapHandle(MObjectHandle(flat), scene().createNode("checker", "flatChecker", ""));
    // Both changes go into one modifier, so the displacement plug moves from one source to the
    // other in a single doIt.
    MDGModifier change;
    change.disconnect(plug(height, "message"), plug(shape, "korvelDisplacement"));
    change.connect(plug(flat, "message"), plug(shape, "korvelDisplacement"));
    ASSERT_EQ(change.doIt(), MS::kSuccess);
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    // The old connection has to be cleared as well, not merely left in place when the new source
    // offers nothing to connect.
    EXPECT_FALSE(mesh["displacement"].connected());
}

TEST_F(MeshExportTest, AFailedGeometryExportSkipsTheMeshAndKeepsItsEarlierGeometry) {
    const MObject shape = shapeUnder("mesh", "brokenShape", "broken", cube());
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    ASSERT_EQ(rara_host::setMesh(shape, quad()), MS::kSuccess);
    // Armed after the first export, so a mesh with the cube's 6 polygons already exists when the
    // geometry export fails.
    rara_host::failNext("MFnMesh::getVertices", 1);
    // The failure is logged and the mesh skipped, but the status is still success. A count of 1
    // below would mean that the new quad had got through.
    ASSERT_EQ(exportMesh(shape), MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Error, "Skipping mesh 'brokenShape: failed to export mesh geo."),
              1);
    EXPECT_EQ(polygonCount(engineNode(shape)), 6u);
}

}  // namespace
