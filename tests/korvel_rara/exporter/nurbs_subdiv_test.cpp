/*
 * Exports NURBS and subdivision surfaces and checks the engine meshes that come out. The tests
 * build shapes in the scripted host, hand them to exportNurbs or exportSubdiv as object handles,
 * and then look in two places: the host's journal, which records the settings given to a
 * tessellation call, and the engine node made for the shape. Host failures are armed by call name
 * before an export. The journal, the log lines and the armed failures are shared state that builds
 * up during a test, so a test that exports more than once clears them or reads the last entry.
 */
#include <string>
#include <vector>

#include "geometry_fixture.h"

using hl::korvel_sdk::Node;

namespace {

class SurfaceExportTest : public exporter_test::GeometryFixture {
protected:
    // Returns the recorded texts of one host call in the order the calls were made. Entries pile
    // up until clearJournal, so comparing with a one-element list also proves that the call was
    // made exactly once.
    static std::vector<std::string> journalled(const char* call) {
        std::vector<std::string> out;
        for (const auto& e : calls(call)) out.push_back(e.text);
        return out;
    }
};

TEST_F(SurfaceExportTest, ANurbsSurfaceIsTessellatedWithTheParametersInTheirOrder) {
    const MObject surface = shapeUnder("nurbsSurface", "patchShape", "patch", cube());
    ASSERT_EQ(exporter->exportNurbs(MObjectHandle(surface)), MS::kSuccess);
    // The nine flags that stay off in both exports and come last in the call order. Flags 8 and 10
    // are left out because they change with the edgeSwap and smoothEdge plugs.
    const std::string flagsOff =
        "setSubdivisionFlag 0 0; setSubdivisionFlag 1 0; setSubdivisionFlag 2 0; "
        "setSubdivisionFlag 3 0; setSubdivisionFlag 4 0; setSubdivisionFlag 5 0; "
        "setSubdivisionFlag 6 0; setSubdivisionFlag 7 0; setSubdivisionFlag 9 0";
    // The journal text is compared as a whole, so reordering the setter calls in the exporter
    // breaks this even when the values are the same. With smoothEdge off there is no
    // setEdgeSmoothFactor call at all.
    EXPECT_EQ(journalled("MFnNurbsSurface::tesselate"),
              (std::vector<std::string>{
                  "MTesselationParams(1, 0); setOutputType 1; setFormatType 2; "
                  "setUIsoparmType 3; setVIsoparmType 3; setUNumber 3; setVNumber 3; "
                  "setSubdivisionFlag 8 0; setSubdivisionFlag 10 0; " +
                  flagsOff}));
    const Node mesh = engineNode(surface);
    ASSERT_TRUE(mesh);
    EXPECT_STREQ(mesh.type().buf(), "mesh");
    EXPECT_EQ(polygonCount(mesh), 6u);
    const hl::korvel_sdk::Input step = mesh["steps"].input(uint64_t(0));
    // The exported step holds no tangents: the buffer of step 0 is empty.
    EXPECT_EQ(step.input("tangents").asBuffer(false).count, 0u);
    EXPECT_EQ(engineParents(mesh), (std::vector<std::string>{"patch"}));

    // Without this the entry of the first export would still be in the list and the one-element
    // comparison below would fail.
    rara_host::clearJournal();
    plug(surface, "edgeSwap").setValue(true);
    plug(surface, "smoothEdge").setValue(true);
    plug(surface, "smoothEdgeRatio").setValue(0.5);
    // Changing U alone shows that the two counts are not mixed up: setUNumber goes from 3 to 5
    // while setVNumber stays 3.
    plug(surface, "numberU").setValue(5);
    ASSERT_EQ(exporter->exportNurbs(MObjectHandle(surface)), MS::kSuccess);
    EXPECT_EQ(journalled("MFnNurbsSurface::tesselate"),
              (std::vector<std::string>{
                  "MTesselationParams(1, 0); setOutputType 1; setFormatType 2; "
                  "setUIsoparmType 3; setVIsoparmType 3; setUNumber 5; setVNumber 3; "
                  "setSubdivisionFlag 8 1; setSubdivisionFlag 10 1; setEdgeSmoothFactor 0.5; " +
                  flagsOff}));
}

TEST_F(SurfaceExportTest, ASubdivisionSurfaceExportsItsCageWithLevelsFromDepthAndSamples) {
    const MObject surface = shapeUnder("subdiv", "blobShape", "blob", cube());
    // In these rows the level is sampleCount - 1 once depth reaches 2, and -1 below that. Depth 2
    // with 4 samples gives 3, depth 3 with 2 samples gives 1, and depth 1 with 4 samples still
    // gives -1.
    const struct {
        int depth, sampleCount, level;
    } cases[] = {{0, 4, -1}, {1, 4, -1}, {2, 4, 3}, {3, 2, 1}};
    for (const auto& c : cases) {
        plug(surface, "depth").setValue(c.depth);
        plug(surface, "sampleCount").setValue(c.sampleCount);
        ASSERT_EQ(exporter->exportSubdiv(MObjectHandle(surface)), MS::kSuccess);
        const hl::korvel_sdk::Input subdivision = engineNode(surface)["subdivision"];
        EXPECT_EQ(subdivision.input("level").asInt(), c.level) << c.depth << " " << c.sampleCount;
        EXPECT_EQ(subdivision.input("iprLevel").asInt(), c.level) << c.depth;
    }
    // The last case had depth 3 and sampleCount 2, yet the host is asked for 0 and 0. The plugs
    // reach the engine as subdivision levels and do not refine the mesh itself.
    EXPECT_EQ(journalled("MFnSubd::tesselate").back(), "uniform 1; depth 0; sampleCount 0");
    EXPECT_EQ(polygonCount(engineNode(surface)), 6u);
}

TEST_F(SurfaceExportTest, WrongKindsAreRefusedAndASecondPathOfAFullExportTessellatesNothing) {
    const MObject surface = shapeUnder("nurbsSurface", "sharedShape", "left", quad());
    const MObject right = dag("transform", "right");
    // A second parent gives the shape two DAG paths, so the full export meets it twice. It must be
    // tessellated on one visit and still end up under both engine transforms.
    ASSERT_EQ(rara_host::addParent(surface, right), MS::kSuccess);
    hl::korvel_rara::RaraProgress progress;
    ASSERT_EQ(exporter->exportScene(&progress), MS::kSuccess);
    EXPECT_EQ(calls("MFnNurbsSurface::tesselate").size(), 1u);
    EXPECT_EQ(engineParents(engineNode(surface)), (std::vector<std::string>{"left", "right"}));

    // A wrong kind is the caller's error and returns kInvalidParameter, unlike a failed host call,
    // which is logged and returns kSuccess. A null handle gets the same status as a wrong kind.
    EXPECT_EQ(exporter->exportSubdiv(MObjectHandle(surface)), MS::kInvalidParameter);
    EXPECT_EQ(logged(hl::LogType::Error, "Cannot update non-subdiv object in exportSubdiv."), 1);
    const MObject blob = shapeUnder("subdiv", "blobShape", "blob", quad());
    EXPECT_EQ(exporter->exportNurbs(MObjectHandle(blob)), MS::kInvalidParameter);
    EXPECT_EQ(logged(hl::LogType::Error, "Cannot update non-NURBS object in exportNurbs."), 1);
    EXPECT_EQ(exporter->exportNurbs(MObjectHandle()), MS::kInvalidParameter);
}

TEST_F(SurfaceExportTest, EachFailureSkipsTheSurfaceWithItsMessageAndSucceeds) {
    const MObject patch = shapeUnder("nurbsSurface", "patchShape", "patch", quad());
    const MObject blob = shapeUnder("subdiv", "blobShape", "blob", quad());
    const struct {
        const char* call;
        bool subdiv;
        const char* message;
    } cases[] = {
        {"MFnMeshData::create", false,
         "Skipping NURBS surface 'patchShape: MFnMeshData::create failed."},
        {"MFnNurbsSurface::tesselate", false,
         "Skipping NURBS surface 'patchShape': MFnNurbsSurface::tesselate failed."},
        {"MFnMesh::getVertices", false,
         "Skipping NURBS surface 'patchShape: failed to export mesh geo."},
        {"MFnMeshData::create", true, "Skipping SubD 'blobShape: MFnMeshData::create failed."},
        {"MFnSubd::tesselate", true, "Skipping SubD 'blobShape': MFnSubd::tesselate failed."},
        {"MFnMesh::getVertices", true, "Skipping SubD 'blobShape: failed to export mesh geo."},
    };
    // Both surfaces are exported three times, with a different host call failing on each pass. The
    // log is emptied first, so a count of 1 belongs to the current case alone.
    for (const auto& c : cases) {
        lines.clear();
        rara_host::failNext(c.call, 1);
        const MObject shape = c.subdiv ? blob : patch;
        const MStatus status = c.subdiv ? exporter->exportSubdiv(MObjectHandle(shape))
                                        : exporter->exportNurbs(MObjectHandle(shape));
        EXPECT_EQ(status, MS::kSuccess) << c.call;
        EXPECT_EQ(logged(hl::LogType::Error, c.message), 1) << c.call;
        // A skipped surface must not keep geometry: its engine node has no polygons, wherever in
        // the export the failure came.
        EXPECT_EQ(polygonCount(engineNode(shape)), 0u) << c.call;
    }
    // Drops any failure still armed, so the error expected next comes from the shape having no
    // geometry and not from an injected fault.
    rara_host::clearFailures();
    // A surface the host cannot tessellate (no geometry) is skipped the same way.
    const MObject empty = dag("nurbsSurface", "emptyShape", dag("transform", "empty"));
    EXPECT_EQ(exporter->exportNurbs(MObjectHandle(empty)), MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Skipping NURBS surface 'emptyShape': MFnNurbsSurface::tesselate failed."),
              1);
}

}  // namespace
