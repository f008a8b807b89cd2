/*
 * Exports single host transforms and checks the engine xform made for them: matrix, render flags,
 * file reference, name and texture channels. A test creates nodes, sets plugs on them and exports
 * by full path; the engine node is then looked up through the same path. Exporting a path again
 * updates the same xform, and several tests rely on that to see what is detached or rewritten.
 * Nodes that are no longer needed are unlinked from the xform but stay in the scene.
 */
#include <string>
#include <vector>

#include "exporter_fixture.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using Mat4 = hl::math::Mat4d;

namespace {

class TransformsTest : public exporter_test::ExporterFixture {
protected:
    // The base fixture has to be set up first, and the host node types are extended before a test
    // body creates nodes, since the bodies set plugs such as korvelCastShadows and dir on ordinary
    // transforms.
    void SetUp() override {
        ExporterFixture::SetUp();
        ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
    }
    static MDagPath pathOf(const char* fullName) {
        MSelectionList list;
        // The statuses are not checked: a name that matches nothing leaves the path empty, which
        // the last test uses on purpose with "|other".
        list.add(fullName);
        MDagPath path;
        list.getDagPath(0, path);
        return path;
    }
    Node exported(const char* fullName) {
        const MDagPath path = pathOf(fullName);
        // EXPECT_EQ lets the function go on and return a node, which is null if the transform was
        // not written.
        EXPECT_EQ(exporter->exportTransform(path), MS::kSuccess) << fullName;
        return exporter->pathNode(path);
    }
    static Mat4 matrixOf(const Node& xform) {
        return firstStep(xform).input("xform").asMat4(false);
    }
    static MObject placed(const char* name) {
        // The angles and scales differ per axis, so a swapped row or a wrong sign cannot go
        // unnoticed through symmetry.
        const MObject t = dag("transform", name);
        rara_host::setTranslate(t, 1, 2, 3);
        rara_host::setRotate(t, 0.3, 0.2, 0.1);
        rara_host::setScale(t, 1, 2, 3);
        return t;
    }
};

}  // namespace

TEST_F(TransformsTest, TheLocalMatrixIsTurnedForCamerasLightsAndPerfectPrimitives) {
    dag("camera", "camShape", placed("cam"));
    dag("pointLight", "lampShape", placed("lamp"));
    const MObject clip = dag("mesh", "clipShape", placed("clip"));
    const MObject plane = node("polyPlane", "polyPlane1");
    ASSERT_EQ(connect(plug(plane, "output"), plug(clip, "inMesh")), MS::kSuccess);
    // Both planes come from a polyPlane; this flag is what separates the turned case from the
    // plain one.
    plug(plane, "korvelClipPlane").setValue(true);
    const MObject plain = dag("mesh", "plainShape", placed("plain"));
    ASSERT_EQ(connect(plug(node("polyPlane", "polyPlane2"), "output"), plug(plain, "inMesh")),
              MS::kSuccess);

    // which row of the local matrix, with which sign, each row of the result takes
    const struct {
        const char* path;
        int from[3];
        double sign[3];
    } cases[] = {{"|cam", {0, 1, 2}, {1, -1, -1}},
                 {"|lamp", {0, 1, 2}, {1, -1, -1}},
                 {"|clip", {0, 2, 1}, {1, -1, 1}},
                 {"|plain", {0, 1, 2}, {1, 1, 1}}};
    for (const auto& c : cases) {
        const MMatrix local = MFnTransform(pathOf(c.path)).transformationMatrix();
        const Mat4 m = matrixOf(exported(c.path));
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(m(r, k), c.sign[r] * local(c.from[r], k), 1e-12)
                    << c.path << " row " << r << " column " << k;
        // Row 3 holds the translation, which the turn must leave alone.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(m(3, k), local(3, k), 1e-12) << c.path;
    }
}

TEST_F(TransformsTest, RenderFlagsNeedANodeOnlyWhileOneIsOff) {
    const MObject t = dag("transform", "holder");
    plug(t, "korvelCastShadows").setValue(false);
    plug(t, "korvelVisibleInReflection").setValue(false);
    // Two flags are off, so a node named after the transform is created. It carries the full set
    // of flags, with the untouched ones still true.
    const Node xform = exported("|holder");
    const Node flags = xform["renderFlags"].asNode(false);
    ASSERT_TRUE(flags);
    EXPECT_STREQ(flags.name().buf(), "holder_rflags");
    EXPECT_FALSE(flags["castShadows"].asBool(false));
    EXPECT_FALSE(flags["visibleInReflection"].asBool(false));
    EXPECT_TRUE(flags["visibleToCamera"].asBool(false));
    EXPECT_TRUE(flags["visibleInRefraction"].asBool(false));
    EXPECT_TRUE(flags["visibleToIndirect"].asBool(false));

    plug(t, "korvelCastShadows").setValue(true);
    plug(t, "korvelVisibleInReflection").setValue(true);
    ASSERT_EQ(exported("|holder").impl(), xform.impl());
    // With the flags back on, the xform drops its link, but the flags node itself remains in the
    // scene.
    EXPECT_FALSE(xform["renderFlags"].asNode(false));
    EXPECT_TRUE(scene().findNode("holder_rflags"));
    EXPECT_STREQ(xform["visibility"].asString(false).buf(), "inherit");
}

TEST_F(TransformsTest, AFileReferenceNeedsDirFileAndExtAndIsDetachedWhenCleared) {
    const MObject t = dag("transform", "chair");
    plug(t, "dir").setValue("/models");
    plug(t, "file").setValue("chair");
    const Node xform = exported("|chair");
    // Two of the three parts are not enough: without an extension no reference is created.
    EXPECT_FALSE(scene().findNode("chair_ref"));

    plug(t, "ext").setValue("ksx");
    exported("|chair");
    const Node ref = scene().findNode("chair_ref");
    ASSERT_TRUE(ref);
    EXPECT_STREQ(ref.type().buf(), "reference");
    // The extension is set without a dot, and the dot is added when the parts are joined.
    EXPECT_STREQ(ref.asPath().buf(), "/models/chair.ksx");
    EXPECT_GE(ref.indexIn(xform), 0);
    const Mat4 m = matrixOf(ref);
    // A quarter turn around X that takes Y to -Z and Z to Y. The comparison is exact, so the
    // matrix has to consist of plain 0, 1 and -1 and not of rounded sines.
    const double expected[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m(r, c), expected[r][c]) << r << "," << c;

    plug(t, "ext").setValue("");
    exported("|chair");
    // An index of -1 means that the reference is no longer a child of the xform, although its node
    // still exists.
    EXPECT_EQ(ref.indexIn(xform), -1);
    EXPECT_TRUE(scene().findNode("chair_ref"));
}

TEST_F(TransformsTest, NamespacesBecomeUnderscoresWithTheShortNameShown) {
    dag("transform", "ns:grp");
    dag("transform", "grp");
    const Node spaced = exported("|ns:grp");
    const Node plain = exported("|grp");
    // Keeping the namespace in the node name holds the two transforms called grp apart, while the
    // display name drops it.
    EXPECT_STREQ(spaced.name().buf(), "ns_grp");
    EXPECT_STREQ(spaced.displayName().buf(), "grp");
    EXPECT_STREQ(plain.name().buf(), "grp");
}

TEST_F(TransformsTest, ChannelsListEveryUvSetAndTextureWithAnEngineNode) {
    const MObject t = dag("transform", "pair");
    const MObject meshA = dag("mesh", "aShape", t);
    const MObject meshB = dag("mesh", "bShape", t);
    const MObject texA = node("file", "texA");
    const MObject texB = node("file", "texB");
    const MObject texC = node("file", "texC");
    const MObject unexported = node("file", "texD");
    const Node nodeA = scene().createNode("fileTexture", "texA");
    const Node nodeB = scene().createNode("fileTexture", "texB");
    const Node nodeC = scene().createNode("fileTexture", "texC");
    // The engine textures are made by hand and mapped to their host nodes, because the channels
    // list only textures that already have an engine node. texD is left unmapped for that reason.
    exporter->mapHandle(MObjectHandle(texA), nodeA);
    exporter->mapHandle(MObjectHandle(texB), nodeB);
    exporter->mapHandle(MObjectHandle(texC), nodeC);
    exporter->dagRecords.findOrInsert(MObjectHandle(meshA))
        .uvLinks.set("map1", {MObjectHandle(texA), MObjectHandle(unexported), MObjectHandle(),
                              MObjectHandle(texB)});
    exporter->dagRecords.findOrInsert(MObjectHandle(meshB))
        .uvLinks.set("detail", {MObjectHandle(texC)});

    const Node xform = exported("|pair");
    const hl::korvel_sdk::Input channels = xform["channels"];
    const std::pair<const char*, Node> expected[] = {
        {"map1", nodeA}, {"map1", nodeB}, {"detail", nodeC}};
    ASSERT_EQ(channels.inputCount(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(channels.input(i).input("channel").asString(false).buf(), expected[i].first);
        EXPECT_EQ(channels.input(i).input("texture").asNode(false).impl(),
                  expected[i].second.impl());
    }

    // with no texture exported the array shrinks to one empty element
    exporter->dagRecords.clear();
    exporter->dagRecords.findOrInsert(MObjectHandle(meshA))
        .uvLinks.set("map1", {MObjectHandle(unexported)});
    // With a null node the xform is looked up from the path, so the array read through channels
    // changes although no node is passed.
    ASSERT_EQ(exporter->exportTransformChannels(pathOf("|pair"), Node()), MS::kSuccess);
    ASSERT_EQ(channels.inputCount(), 1u);
    EXPECT_STREQ(channels.input(uint64_t(0)).input("channel").asString(false).buf(), "");
    EXPECT_FALSE(channels.input(uint64_t(0)).input("texture").asNode(false));
}

TEST_F(TransformsTest, AFullExportWritesATransformOnceAndOtherNodesAreRefused) {
    const MObject t = dag("transform", "mover");
    const MObject shape = dag("camera", "moverShape", t);
    const Node xform = exported("|mover");
    exporter->fullExport = true;
    rara_host::setTranslate(t, 5, 0, 0);
    exported("|mover");
    // The transform was exported before the flag was set, so the move to x = 5 is skipped and the
    // old 0 stays. With the flag off again the same call writes 5.
    EXPECT_EQ(matrixOf(xform)(3, 0), 0.0);
    exporter->fullExport = false;
    exported("|mover");
    EXPECT_EQ(matrixOf(xform)(3, 0), 5.0);

    lines.clear();
    EXPECT_EQ(exporter->exportTransform(pathOf("|mover|moverShape")), MS::kFailure);
    EXPECT_EQ(
        logged(hl::LogType::Error, "exportTransform called for non-transform '|mover|moverShape'"),
        1);
    EXPECT_EQ(exporter->exportTransform(MDagPath()), MS::kFailure);
    EXPECT_EQ(exporter->exportTransformChannels(pathOf("|other"), Node()), MS::kFailure);
    // The name in the message is empty because pathOf finds no "|other" and returns an empty path.
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to find node for transform ''"), 1);
    // The shape's handle gives a null node instead of the node of its parent transform.
    EXPECT_FALSE(exporter->transformNodeFor(MObjectHandle(shape)));
    EXPECT_EQ(exporter->transformNodeFor(MObjectHandle(t)).impl(), xform.impl());
}
