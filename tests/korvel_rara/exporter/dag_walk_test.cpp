/*
 * Checks the walk over the host's DAG: which objects are collected, how progress and cancelling
 * work, and how the engine transforms are linked. Tests build small host scenes, run exportScene,
 * exportDag or exportDagNode, then compare the progress texts, the engine parents and the recorded
 * paths. Instancers are recorded during the walk and exported after it, even when it was cancelled
 * or an object failed. Because objects are visited in the order they were created here, the
 * scripted progress answers and the expected text lists depend on the order of the dag calls.
 */
#include <string>
#include <vector>

#include "exporter_fixture.h"
#include "rara/MFnSurfaces.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using rara_host::CommandAnswer;

namespace {

class DagWalkTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
        ASSERT_EQ(rara_host::createRenderGlobals(1920, 1080), MS::kSuccess);
    }
    // The statuses are not checked, so callers have to pass the full name of an existing node.
    static MDagPath pathOf(const char* fullName) {
        MSelectionList list;
        list.add(fullName);
        MDagPath path;
        list.getDagPath(0, path);
        return path;
    }
    /// The engine nodes directly above the node in the engine scene.
    std::vector<std::string> engineParents(const Node& node) const {
        // Yields one entry per path to the node, in the order of pathsTo, so a node below two
        // transforms gives two names.
        std::vector<std::string> out;
        for (const hl::korvel_sdk::Path& p : scene().pathsTo(node))
            out.push_back(p.parent(0).name().buf());
        return out;
    }
    static void setFile(const MObject& transform, const char* dir, const char* file,
                        const char* ext) {
        plug(transform, "dir").setValue(dir);
        plug(transform, "file").setValue(file);
        plug(transform, "ext").setValue(ext);
    }
    static void placeOnce(const MObject& instancer, const MDagPath& object) {
        rara_host::InstancerArrays arrays;
        arrays.paths = {object};
        arrays.matrices = {MMatrix()};
        // The start indices bound each instance's slice of pathIndices: instance 0 takes entries 0
        // up to but not including 1, that is path 0. The list therefore has one entry more than
        // there are matrices.
        arrays.startIndices = {0, 1};
        arrays.pathIndices = {0};
        // A failure here returns from this helper only; the calling test carries on.
        ASSERT_EQ(rara_host::setInstancer(instancer, arrays), MS::kSuccess);
    }
};

}  // namespace

TEST_F(DagWalkTest, AFullExportCollectsFirstInstancesAndCamerasBelowHiddenGroups) {
    scriptProgressBar();
    noRenderCamera();
    const MObject left = dag("transform", "left");
    const MObject right = dag("transform", "right");
    const MObject shared = dag("camera", "sharedShape", left);
    // Gives the one camera shape two DAG paths, |left|sharedShape and |right|sharedShape.
    ASSERT_EQ(rara_host::addParent(shared, right), MS::kSuccess);
    const MObject hidden = dag("transform", "hidden");
    plug(hidden, "visibility").setValue(false);
    // Camera and mesh lie below the same hidden group, so the difference in their treatment comes
    // from the node type alone.
    const MObject hiddenCam =
        dag("camera", "hiddenCamShape", dag("transform", "hiddenCam", hidden));
    const MObject hiddenMesh =
        dag("mesh", "hiddenMeshShape", dag("transform", "hiddenMesh", hidden));
    const MObject outside = dag("camera", "outsideShape", dag("transform", "outside"));
    rara_host::setInRenderLayer(outside, false);
    const MObject parked = dag("camera", "parkedShape", dag("transform", "parked"));
    ASSERT_EQ(rara_host::setIntermediate(parked, true), MS::kSuccess);
    dag("mesh", "boxShape", dag("transform", "box"));
    const MObject referenced = dag("transform", "referenced");
    setFile(referenced, "/models", "chair", "ksx");
    const MObject unreferenced = dag("transform", "unreferenced");
    // Has a directory and a file name but an empty extension, which is not enough to count as a
    // reference.
    setFile(unreferenced, "/models", "chair", "");

    RaraProgress progress;
    ASSERT_EQ(exporter->exportScene(&progress), MS::kSuccess);
    // The exact list also proves the omissions: hiddenMeshShape, outsideShape, parkedShape and
    // unreferenced have no entry, and sharedShape appears only under its first path.
    EXPECT_EQ(progressTexts(),
              (std::vector<std::string>{"Exporting to Korvel...", "Export: |left|sharedShape",
                                        "Export: |hidden|hiddenCam|hiddenCamShape",
                                        "Export: |box|boxShape", "Export: |referenced"}));
    (void)hiddenMesh;

    const Node camera = exporter->lookupNode(MObjectHandle(shared));
    ASSERT_TRUE(camera);
    // Although the shape is exported and reported once, both of its instances are linked in the
    // engine scene.
    EXPECT_EQ(engineParents(camera), (std::vector<std::string>{"left", "right"}));
    EXPECT_TRUE(exporter->lookupNode(MObjectHandle(hiddenCam)));
    EXPECT_FALSE(exporter->lookupNode(MObjectHandle(outside)));
    EXPECT_FALSE(exporter->lookupNode(MObjectHandle(parked)));
    const Node hiddenXform = exporter->pathNode(pathOf("|hidden"));
    ASSERT_TRUE(hiddenXform);
    // The hidden group is exported as the parent of its camera and keeps its hidden state, so
    // exporting the camera does not make the group visible.
    EXPECT_STREQ(hiddenXform["visibility"].asString(false).buf(), "hidden");
    // a referenced transform without children is exported with its reference
    const Node ref = scene().findNode("referenced_ref");
    ASSERT_TRUE(ref);
    EXPECT_EQ(engineParents(ref), (std::vector<std::string>{"referenced"}));
    EXPECT_FALSE(exporter->pathNode(pathOf("|unreferenced")));
    EXPECT_FALSE(scene().findNode("unreferenced"));
}

TEST_F(DagWalkTest, ProgressIsReportedOnEveryStepthObject) {
    for (const int count : {2500, 1500}) {
        // Starts each count from an empty host, as objects left from the 2500 would spoil the
        // totals for 1500. The reset makes it necessary to set up the session, the strict commands
        // and the progress bar again.
        rara_host::reset();
        rara_host::standardSession();
        rara_host::setStrictCommands(true);
        scriptProgressBar();
        exporter = std::make_unique<Exporter>();
        for (int i = 0; i < count; ++i) dag("instancer", ("inst" + std::to_string(i)).c_str());
        RaraProgress progress;
        ASSERT_EQ(exporter->exportDag(&progress), MS::kSuccess);
        const std::vector<std::string> texts = progressTexts();
        // 2500 objects give a step of 2, so 1 + 1250 = 1251 texts ending with inst2498. 1500
        // objects stay below the threshold and use step 1, giving 1501 texts ending with inst1499.
        // Both counts are multiples of their step, which the expected last name relies on.
        const int step = count >= 2000 ? count / 1000 : 1;
        ASSERT_EQ(texts.size(), static_cast<size_t>(1 + count / step)) << count;
        EXPECT_EQ(texts[1], "Export: |inst0");
        EXPECT_EQ(texts[2], "Export: |inst" + std::to_string(step));
        EXPECT_EQ(texts.back(), "Export: |inst" + std::to_string(count - step));
        // Skipping a progress report does not skip the object: all instancers are recorded,
        // including those between two steps.
        EXPECT_EQ(exporter->recordedPaths(exporter->instancerPaths).size(),
                  static_cast<uint64_t>(count));
    }
}

TEST_F(DagWalkTest, ACancelKeepsWhatWasExportedStillExportsInstancersAndFails) {
    // queries: the first report, then per object a cancel test and a report; the third
    // object's cancel test answers yes
    scriptProgressBar({CommandAnswer::ofInt(0), CommandAnswer::ofInt(0), CommandAnswer::ofInt(0),
                       CommandAnswer::ofInt(0), CommandAnswer::ofInt(0), CommandAnswer::ofInt(1)});
    // Created first so that it is recorded before the cancel. It uses up the second and third
    // answers, firstShape the fourth and fifth, and secondShape meets the sixth, which cancels.
    const MObject instancer = dag("instancer", "inst");
    const MObject first = dag("camera", "firstShape", dag("transform", "first"));
    const MObject second = dag("camera", "secondShape", dag("transform", "second"));
    placeOnce(instancer, pathOf("|first"));

    RaraProgress progress;
    EXPECT_EQ(exporter->exportDag(&progress), MS::kFailure);
    EXPECT_TRUE(exporter->lookupNode(MObjectHandle(first)));
    EXPECT_FALSE(exporter->lookupNode(MObjectHandle(second)));
    // the instancer ran after the cancel and placed the exported camera's transform
    const Node placed = scene().findNode("inst_0_first");
    ASSERT_TRUE(placed);
    // The transform now has two parents: the world from the normal export and the instancer's
    // placement node.
    EXPECT_EQ(engineParents(scene().findNode("first")),
              (std::vector<std::string>{"world", "inst_0_first"}));
}

TEST_F(DagWalkTest, AFailedObjectStopsTheWalkAndFailsItWhateverTheInstancersDo) {
    // no scene bound: the camera's engine node cannot be made
    exporter->scene = static_cast<hl::korvel_sdk::interfaces::IScene*>(nullptr);
    scriptProgressBar();
    const MObject instancer = dag("instancer", "inst");
    dag("camera", "camShape", dag("transform", "cam"));
    const MObject later = dag("instancer", "later");
    placeOnce(instancer, pathOf("|cam"));
    // Clears what was logged during setup, so the counts below cover exportDag alone.
    lines.clear();
    RaraProgress progress;
    // The failure of the walk is kept even though the instancer pass afterwards succeeds.
    EXPECT_EQ(exporter->exportDag(&progress), MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error, "Non-camera or null node passed to updateCamera."), 1);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to export camera: |cam|camShape"), 1);
    // the loop stopped before the later instancer; the first one still ran and succeeded
    EXPECT_EQ(exporter->recordedPaths(exporter->instancerPaths).size(), 1u);
    EXPECT_FALSE(exporter->instancerPaths.contains(pathOf("|later")));
    (void)later;
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to export instancer"), 0);
}

TEST_F(DagWalkTest, OneNodeDispatchesByKind) {
    const MObject group = dag("transform", "group");
    const MObject holder = dag("transform", "holder", group);
    const MObject camera = dag("camera", "camShape", holder);
    const MObject empty = dag("transform", "empty");

    // a transform exports what is below it
    ASSERT_EQ(exporter->exportDagNode(MObjectHandle(group)), MS::kSuccess);
    const Node engineCamera = exporter->lookupNode(MObjectHandle(camera));
    ASSERT_TRUE(engineCamera);
    EXPECT_EQ(engineParents(engineCamera), (std::vector<std::string>{"holder"}));
    EXPECT_EQ(engineParents(exporter->pathNode(pathOf("|group|holder"))),
              (std::vector<std::string>{"group"}));
    // an empty group makes nothing
    ASSERT_EQ(exporter->exportDagNode(MObjectHandle(empty)), MS::kSuccess);
    // Having nothing to export is a success, not an error, and the empty transform leaves no
    // engine node behind.
    EXPECT_FALSE(exporter->pathNode(pathOf("|empty")));
    EXPECT_EQ(exporter->exportDagNode(MObjectHandle()), MS::kInvalidParameter);

    // a MASH node re-exports the layer's instancers and nothing else
    ASSERT_EQ(rara_host::addHostClass("MASH_Waiter", MFn::kPluginDependNode, {}, {}), MS::kSuccess);
    const MObject mash = node("MASH_Waiter", "waiter");
    const MObject instancer = dag("instancer", "inst");
    placeOnce(instancer, pathOf("|group|holder"));
    // Taken after holder and its camera were exported, so the increase of two counts only inst_0
    // and inst_0_holder. An export of further objects would raise it.
    const uint64_t before = scene().nodeCount();
    ASSERT_EQ(exporter->exportDagNode(MObjectHandle(mash)), MS::kSuccess);
    EXPECT_EQ(scene().nodeCount(), before + 2);
    EXPECT_TRUE(scene().findNode("inst_0"));
    EXPECT_TRUE(scene().findNode("inst_0_holder"));

    // a node reached only through an instancer path: nothing to link
    const uint64_t recorded = exporter->pathNodes.size();
    EXPECT_EQ(allDagPaths(*exporter, MObjectHandle(instancer)), MS::kSuccess);
    EXPECT_EQ(exporter->pathNodes.size(), recorded);
    EXPECT_EQ(allDagPaths(*exporter, MObjectHandle()), MS::kFailure);
}

TEST_F(DagWalkTest, NodesForPathListsEveryInstanceOfATransform) {
    const MObject top = dag("transform", "top");
    const MObject other = dag("transform", "other");
    const MObject inner = dag("transform", "inner", top);
    // Instances a whole transform, not just a shape, so each of its paths needs an engine
    // transform of its own.
    ASSERT_EQ(rara_host::addParent(inner, other), MS::kSuccess);
    ASSERT_EQ(allDagPaths(*exporter, MObjectHandle(inner)), MS::kSuccess);
    const hl::korvel_sdk::NodeVector nodes = exporter->nodesForPath(MObjectHandle(inner));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_NE(nodes[0].impl(), nodes[1].impl());
    // The four records are |top, |top|inner, |other and |other|inner; the parents are recorded
    // along with the instances.
    EXPECT_EQ(exporter->recordedPaths(exporter->pathNodes).size(), 4u);
    // With several instances the single-node lookup returns the first one, and it returns null for
    // a node that is not a transform.
    EXPECT_EQ(exporter->transformNodeFor(MObjectHandle(inner)).impl(), nodes[0].impl());
    EXPECT_FALSE(exporter->transformNodeFor(MObjectHandle(node("lambert", "shader"))));
}

TEST_F(DagWalkTest, ATransformDrivingADirectionIsExportedAndConnected) {
    registerType("korvelSun", [] { return addMessage("direction"); });
    const MObject target = dag("transform", "sunTarget");
    const MObject sun = node("korvelSun", "sun1");
    // This outgoing connection is what sets sunTarget apart from an empty group, which would be
    // passed over.
    ASSERT_EQ(connect(plug(target, "message"), plug(sun, "direction")), MS::kSuccess);

    ASSERT_EQ(exporter->exportDagNode(MObjectHandle(target)), MS::kSuccess);
    const Node xform = exporter->pathNode(pathOf("|sunTarget"));
    ASSERT_TRUE(xform);  // exported without anything below it
    // Runs after the transform's export, so the engine node to link to direction already exists.
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(sun)), MS::kSuccess);
    EXPECT_EQ(exporter->lookupNode(MObjectHandle(sun))["direction"].asNode(false).impl(),
              xform.impl());
}
