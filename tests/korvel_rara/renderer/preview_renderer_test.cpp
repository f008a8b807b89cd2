/*
 * Drives a PreviewRenderer as the host does, through whole preview runs and through single calls,
 * and checks what reaches the engine's scene, the log and the host. beginSceneUpdate or initScene
 * builds the scene before the translate calls fill it; the exporter then maps host nodes to scene
 * nodes, and the tests compare impl() to see whether two handles mean one node. Images and
 * progress are read back from the host double's records. The slot behind previewActive() is shared
 * state, so a preview or target must leave it before it dies.
 */
#include "renderer/preview_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "events/node_callbacks.h"
#include "node_info.h"
#include "rara/renderer_control.h"
#include "renderer/renderer_fixture.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using rara_host::CommandAnswer;

namespace {

constexpr const char* kThreadsExists = "optionVar -ex korvelMaterialPreviewThreads";
constexpr const char* kExposureExists = "optionVar -ex korvelMaterialPreviewEV";

MUuid uuidOf(const MObject& node) { return MFnDependencyNode(node).uuid(); }

/// A material preview of a lit quad with a lambert, seen by a camera, rendered small.
class PreviewRendererTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        // Both existence queries answer 0, so a test runs on the preview's defaults unless it
        // registers other answers.
        rara_host::answer(kThreadsExists, CommandAnswer::ofInt(0));
        rara_host::answer(kExposureExists, CommandAnswer::ofInt(0));
        cam = dag("transform", "cam");
        // The quad below spans -2 to 3 in x and y at z = 0, so its centre is (0.5, 0.5); the
        // camera at z = 4 and the lamp at z = 2 both stand over that point.
        rara_host::setTranslate(cam, 0.5, 0.5, 4);
        camShape = dag("camera", "camShape", cam);
        box = dag("transform", "box");
        boxShape = dag("mesh", "boxShape", box);
        rara_host::MeshArrays m;
        m.points = {-2, -2, 0, 3, -2, 0, 3, 3, 0, -2, 3, 0};
        m.counts = {4};
        m.vertexIds = {0, 1, 2, 3};
        ASSERT_EQ(rara_host::setMesh(boxShape, m), MS::kSuccess);
        const MObject lamp = dag("transform", "lamp");
        rara_host::setTranslate(lamp, 0.5, 0.5, 2);
        lampShape = dag("pointLight", "lampShape", lamp);
        mat = node("lambert", "mat");
        const MObject sg = node("shadingEngine", "matSG");
        // The lambert drives the shading group and the mesh joins that group; both links are
        // needed for mat to count as the quad's material.
        ASSERT_EQ(connect(plug(mat, "outColor"), plug(sg, "surfaceShader")), MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(boxShape, sg), MS::kSuccess);
        preview.reset(static_cast<PreviewRenderer*>(PreviewRenderer::creator()));
    }
    void TearDown() override {
        // The preview goes first, while the callbacks and the host set up by the base fixture are
        // still there for its destructor.
        preview.reset();
        removeIprCallbacks();
        ExporterFixture::TearDown();
    }

    rara_host::MaterialPreview description() const {
        rara_host::MaterialPreview d;
        d.job.maxThreads = 8;
        d.width = 32;
        d.height = 32;
        d.camera = dagPath("|cam|camShape");
        d.meshes = {dagPath("|box|boxShape")};
        d.lights = {dagPath("|lamp|lampShape")};
        d.shader = mat;
        return d;
    }
    /// Waits up to 30 s for the host to have been shown that many images.
    static bool waitForRefreshes(int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The count is a running total, not the images since the call, so a caller wanting a new
        // one passes the old total plus one. Polling ends with false at the deadline, which fails
        // the caller's assertion instead of hanging the run.
        while (rara_host::lastRefresh().count < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    static size_t reportCount() {
        return calls("MPxRenderer::progress").size() + calls("MPxRenderer::refresh").size();
    }
    // Asked from the engine each time, because destroyScene and the rebuild after it put another
    // scene in place; a stored one would go stale.
    Scene previewScene() const { return preview->engine.scene(); }
    Node settings() const { return previewScene().settings(); }

    MObject cam, camShape, box, boxShape, lampShape, mat;
    std::unique_ptr<PreviewRenderer> preview;
};

}  // namespace

TEST_F(PreviewRendererTest, RendersWithThePreviewDefaultsUnlessOptionVariablesSayOtherwise) {
    const struct {
        bool options;
        int64_t threads;
        double ev;
    } cases[] = {{false, 7, 14.0}, {true, 3, 9.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const int shown = rara_host::lastRefresh().count;
        if (c.options) {
            rara_host::answer(kThreadsExists, CommandAnswer::ofInt(1));
            rara_host::answer(kExposureExists, CommandAnswer::ofInt(1));
            rara_host::answer("optionVar -q korvelMaterialPreviewThreads", CommandAnswer::ofInt(3));
            rara_host::answer("optionVar -q korvelMaterialPreviewEV", CommandAnswer::ofDouble(9.5));
        }
        for (const auto& call : rara_host::startMaterialPreview(*preview, description()))
            EXPECT_EQ(call.status, MS::kSuccess) << call.operation;
        EXPECT_TRUE(preview->engine.running());
        EXPECT_TRUE(previewActive());
        EXPECT_FALSE(previewScene().inEventGroup());
        EXPECT_EQ(settings().input("iprThreads").asInt(), c.threads);
        EXPECT_EQ(settings().input("iprScale").asReal(), 100.0);
        EXPECT_FALSE(settings().input("iprDenoise").asBool());
        const Node camera = preview->exporter.lookupNode(MObjectHandle(camShape));
        ASSERT_TRUE(camera);
        EXPECT_EQ(settings().input("camera").asNode().impl(), camera.impl());
        EXPECT_EQ(camera.input("ev").asReal(), c.ev);
        // The index is typed because a bare 0 is also a null pointer constant and could match the
        // overload that takes a name.
        EXPECT_EQ(camera.input("lens").input("steps").input(uint64_t(0)).input("fStop").asReal(),
                  200.0);
        EXPECT_EQ(previewScene().camera().input("resolution").asVec2(),
                  (hl::korvel_sdk::Vec2{32.0, 32.0}));

        // the image arrives from the engine's image thread, which the host accepts
        ASSERT_TRUE(waitForRefreshes(shown + 1));
        ASSERT_FALSE(calls("MPxRenderer::refresh").empty());
        EXPECT_FALSE(calls("MPxRenderer::refresh").back().mainThread);
        EXPECT_EQ(rara_host::lastRefresh().width, 32u);

        for (const auto& call : rara_host::endMaterialPreview(*preview))
            EXPECT_EQ(call.status, MS::kSuccess) << call.operation;
        EXPECT_FALSE(previewActive());
        EXPECT_FALSE(preview->initialised);
        EXPECT_EQ(rara_host::progressReports().back().value, -1.0f);
        rara_host::clearJournal();
    }
}

TEST_F(PreviewRendererTest, OnlyTheFirstUpdateAfterADestroyRebuildsTheScene) {
    EXPECT_TRUE(preview->isRunningAsync());  // before any start
    // The first begin builds the scene with no start call before it, and leaves an event group
    // open until the matching end.
    ASSERT_EQ(preview->beginSceneUpdate(), MS::kSuccess);
    const Scene first = previewScene();
    EXPECT_TRUE(first.inEventGroup());
    ASSERT_EQ(preview->endSceneUpdate(), MS::kSuccess);
    EXPECT_FALSE(first.inEventGroup());

    ASSERT_EQ(preview->beginSceneUpdate(), MS::kSuccess);
    EXPECT_EQ(previewScene().impl(), first.impl());
    ASSERT_EQ(preview->endSceneUpdate(), MS::kSuccess);

    ASSERT_EQ(preview->destroyScene(), MS::kSuccess);
    const Scene emptied = previewScene();
    EXPECT_NE(emptied.impl(), first.impl());
    // Engine and exporter have to switch together, or later translations would go into a scene the
    // engine no longer renders.
    EXPECT_EQ(preview->exporter.scene.impl(), emptied.impl());
    ASSERT_EQ(preview->beginSceneUpdate(), MS::kSuccess);
    EXPECT_NE(previewScene().impl(), emptied.impl());
    EXPECT_TRUE(settings());
    ASSERT_EQ(preview->endSceneUpdate(), MS::kSuccess);
}

TEST_F(PreviewRendererTest, FailuresAreLoggedAndCloseTheirEventGroups) {
    registerType("korvelChecker", [] {
        const auto& info = nodes::nodeInfo(nodes::nodeInfos(), "korvelChecker");
        return info.initialize ? info.initialize() : MStatus(MS::kFailure);
    });
    const MObject checker = node("korvelChecker", "check1");
    const MObject lambertNode = node("lambert", "plain");
    const MUuid nobody = MUuid::generate();
    const std::string id = nobody.asString().asUTF8();
    // initScene builds the scene without beginSceneUpdate, so a group found open in the loop was
    // left by the tested call.
    preview->initScene();
    // The checker is translated and mat isn't. The table needs both: mat gives a shader with no
    // scene node, the checker a scene node of a type that can't serve as material.
    ASSERT_EQ(preview->translateShader(uuidOf(checker), checker), MS::kSuccess);
    const Node texture = preview->exporter.lookupNode(MObjectHandle(checker));
    ASSERT_TRUE(texture);
    const std::string type = texture.type().buf();

    const std::string missingImage = "/no/such/dir/sky.exr";
    // The calls are stored as lambdas and run in the loop, each after the log is cleared. They
    // share one scene, so a case that translated mat would break the untranslated shader case
    // after it.
    const struct {
        const char* what;
        std::function<MStatus()> call;
        MStatus::MStatusCode status;
        std::string message;
    } cases[] = {
        {"mesh id", [&] { return preview->translateMesh(nobody, MObject()); }, MS::kFailure,
         "Invalid mesh ID passed to translateMesh: " + id},
        {"mesh export", [&] { return preview->translateMesh(uuidOf(lambertNode), lambertNode); },
         MS::kFailure, "Failed to export mesh: plain"},
        {"transform id", [&] { return preview->translateTransform(nobody, uuidOf(boxShape), {}); },
         MS::kFailure, "Invalid transform ID passed to translateTransform: " + id},
        {"child id", [&] { return preview->translateTransform(uuidOf(box), nobody, {}); },
         MS::kFailure, "Invalid child ID passed to translateTransform: " + id},
        {"camera", [&] { return preview->translateCamera(nobody, MObject()); }, MS::kFailure,
         "Failed to export camera."},
        {"object id", [&] { return preview->setShader(nobody, uuidOf(mat)); }, MS::kFailure,
         "Failed to find rara node '" + id + "' for setting mat preview shader."},
        {"shader id", [&] { return preview->setShader(uuidOf(box), nobody); }, MS::kFailure,
         "Failed to find rara node for shader '" + id + "'."},
        {"untranslated shader", [&] { return preview->setShader(uuidOf(box), uuidOf(mat)); },
         MS::kFailure, "Failed to find shader to assign to 'box'."},
        {"texture as shader", [&] { return preview->setShader(uuidOf(box), uuidOf(checker)); },
         MS::kFailure, "Cannot assign 'shader' of type '" + type + "' to " + type + " 'box'."},
        {"missing image",
         [&] { return preview->setProperty(nobody, "imageFile", MString(missingImage.c_str())); },
         MS::kSuccess, "Cannot find IBL path: " + missingImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        const MStatus status = c.call();
        if (c.status == MS::kSuccess) {
            EXPECT_EQ(status, MS::kSuccess);
        } else {
            EXPECT_TRUE(status.error());
        }
        EXPECT_EQ(logged(hl::LogType::Error, c.message), 1);
        // The early return of a failing call must still end the group it opened.
        EXPECT_FALSE(previewScene().inEventGroup());
    }
    // a missing image leaves the colour dome
    EXPECT_EQ(settings().input("environment").asNode().impl(),
              previewScene().findNode("colorDome").impl());
}

TEST_F(PreviewRendererTest, AnImageFileBecomesTheDomeAndAnEmptyOneSaysNothing) {
    const std::filesystem::path sky = std::filesystem::temp_directory_path() /
                                      ("preview_sky_" + std::to_string(getpid()) + ".hdr");
    // The temporary stream closes at the end of the statement, so the file is on disk before
    // setProperty looks for it. One header line is enough, as the test is about the path.
    std::ofstream(sky) << "#?RADIANCE\n";
    preview->initScene();
    const MUuid env = MUuid::generate();
    ASSERT_EQ(preview->setProperty(env, "imageFile", MString(sky.string().c_str())), MS::kSuccess);
    const Node dome = previewScene().findNode("imageDome");
    ASSERT_TRUE(dome);
    EXPECT_EQ(settings().input("environment").asNode().impl(), dome.impl());
    // The scene holds the resolved path, so the expected value is resolved as well; a temporary
    // directory behind a symbolic link would differ otherwise.
    EXPECT_EQ(std::string(dome.asPath().buf()), std::filesystem::canonical(sky).string());
    // the same dome is reused
    ASSERT_EQ(preview->setProperty(env, "imageFile", MString(sky.string().c_str())), MS::kSuccess);
    EXPECT_EQ(previewScene().nodes("imageDome").size(), 1u);

    lines.clear();
    ASSERT_EQ(preview->setProperty(env, "imageFile", MString("")), MS::kSuccess);
    EXPECT_EQ(countOf(hl::LogType::Error), 0);
    EXPECT_EQ(settings().input("environment").asNode().impl(),
              previewScene().findNode("colorDome").impl());
    std::filesystem::remove(sky);
}

TEST_F(PreviewRendererTest, AShaderTranslatedBeforeItsTransformLandsOnEveryInstance) {
    const MObject group = dag("transform", "group");
    ASSERT_EQ(rara_host::addParent(box, group), MS::kSuccess);  // |box and |group|box
    ASSERT_EQ(preview->beginSceneUpdate(), MS::kSuccess);
    ASSERT_EQ(preview->translateShader(uuidOf(mat), mat), MS::kSuccess);
    ASSERT_EQ(preview->translateMesh(uuidOf(boxShape), boxShape), MS::kSuccess);
    // No setShader has been called: the material must reach the transforms through these translate
    // calls.
    ASSERT_EQ(preview->translateTransform(uuidOf(box), uuidOf(boxShape), {}), MS::kSuccess);
    const Node material = preview->exporter.lookupNode(MObjectHandle(mat));
    ASSERT_TRUE(material);
    // One host transform with two parents gives one scene transform per path, here two, and both
    // must point to the same material.
    const hl::korvel_sdk::NodeVector xforms = preview->exporter.nodesForPath(MObjectHandle(box));
    ASSERT_EQ(xforms.size(), 2u);
    for (const Node& x : xforms) {
        EXPECT_EQ(x.input("material").asNode().impl(), material.impl());
        EXPECT_EQ(std::string(x.input("visibility").asString().buf()), "inherit");
    }
    // the other order: a shader set after the transform
    const MObject other = node("lambert", "other");
    ASSERT_EQ(preview->translateShader(uuidOf(other), other), MS::kSuccess);
    // The new lambert is translated first, since setShader fails for a shader that has no scene
    // node. xforms was fetched before the change, so the check below proves that the existing
    // transforms are edited in place.
    ASSERT_EQ(preview->setShader(uuidOf(box), uuidOf(other)), MS::kSuccess);
    const Node otherMaterial = preview->exporter.lookupNode(MObjectHandle(other));
    for (const Node& x : xforms)
        EXPECT_EQ(x.input("material").asNode().impl(), otherMaterial.impl());
    ASSERT_EQ(preview->endSceneUpdate(), MS::kSuccess);
}

TEST_F(PreviewRendererTest, ACameraChildGetsItsTransformWithTheSecondAndThirdRowsNegated) {
    // With the camera turned about three axes, the rotation rows get off-diagonal values, so a
    // sign missed in one of them shows.
    rara_host::setRotate(cam, 0.3, -0.2, 0.1);
    preview->initScene();
    ASSERT_EQ(preview->translateCamera(uuidOf(camShape), camShape), MS::kSuccess);
    ASSERT_EQ(preview->translateTransform(uuidOf(cam), uuidOf(camShape), {}), MS::kSuccess);
    const MDagPath path = dagPath("|cam");
    const Node xform = preview->exporter.findByPath(preview->exporter.pathNodes, path);
    ASSERT_TRUE(xform);
    const Node camera = preview->exporter.lookupNode(MObjectHandle(camShape));
    EXPECT_GE(camera.indexIn(xform), 0);
    // Read before exportTransform writes its own matrix to the same transform, or both readings
    // would be the plain one.
    const hl::korvel_sdk::Mat4 turned = firstStep(xform).input("xform").asMat4();
    // the transform as the exporter writes it
    ASSERT_EQ(preview->exporter.exportTransform(path), MS::kSuccess);
    const hl::korvel_sdk::Mat4 plain = firstStep(xform).input("xform").asMat4();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // Rows count from 0, so rows 1 and 2 change sign and rows 0 and 3 stay. Negating two
            // axes at once is a half turn about x: it keeps handedness, which negating one
            // wouldn't.
            const double sign = row == 1 || row == 2 ? -1.0 : 1.0;
            EXPECT_DOUBLE_EQ(turned(row, column), sign * plain(row, column)) << row << column;
        }
    // With zeros the comparison would hold whatever the sign.
    EXPECT_NE(plain(1, 1), 0.0);
}

TEST_F(PreviewRendererTest, ImagesReachTheHostFlippedWithAlphaOneAndProgressStopsAtOne) {
    const renderer_test::TestImage source(3, 2);
    // A step is 0.01, so 110 images run ten past the point where progress reaches 1.
    for (int i = 0; i < 110; ++i) preview->onImage("beauty", source.image);
    const rara_host::RefreshedImage shown = rara_host::lastRefresh();
    EXPECT_EQ(shown.count, 110);
    ASSERT_EQ(shown.width, 3u);
    ASSERT_EQ(shown.height, 2u);
    EXPECT_EQ(shown.right, 2u);
    EXPECT_EQ(shown.top, 1u);
    ASSERT_EQ(shown.pixels.size(), 3u * 2u * 4u);
    for (unsigned int y = 0; y < 2; ++y)
        for (unsigned int x = 0; x < 3; ++x) {
            // The host's row 0 is the source's last row: y = 0, x = 2 reads index (1 - 0) * 3 + 2
            // = 5. The output has four floats per pixel, so that pixel starts at (0 * 3 + 2) * 4 =
            // 8.
            const auto& in = source.rgbf[(1 - y) * 3 + x];
            const float* out = &shown.pixels[(y * 3 + x) * 4];
            EXPECT_EQ(out[0], in.r) << x << "," << y;
            EXPECT_EQ(out[1], in.g);
            EXPECT_EQ(out[2], in.b);
            EXPECT_EQ(out[3], 1.0f);
        }
    const auto reports = rara_host::progressReports();
    ASSERT_EQ(reports.size(), 110u);
    EXPECT_EQ(reports[0].description, "beauty");
    EXPECT_FLOAT_EQ(reports[0].value, 0.01f);
    // Report 98 is the 99th, about 0.99. The 100th isn't checked, because rounding may leave it
    // just under 1; from index 100 on the value must be exactly 1.
    EXPECT_LT(reports[98].value, 1.0f);
    for (size_t i = 100; i < reports.size(); ++i) EXPECT_EQ(reports[i].value, 1.0f) << i;
}

TEST_F(PreviewRendererTest, ADestroyedPreviewIsNeverCalledBack) {
    // The quad's render may reach its noise target within one tick of the engine's image
    // thread, which then hands on the newest image alone: one image is all a render is sure
    // to show. The first render shows that images reach this preview.
    rara_host::startMaterialPreview(*preview, description());
    ASSERT_TRUE(waitForRefreshes(1));
    rara_host::endMaterialPreview(*preview);
    // the second starts at once and is destroyed while it renders
    rara_host::startMaterialPreview(*preview, description());
    // Destroyed without endMaterialPreview, so the destructor alone has to stop the render and
    // give up the active slot.
    preview.reset();
    // Read after the destructor has returned; an image still on its way would raise the count
    // during the wait.
    const size_t seen = reportCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(reportCount(), seen);
    EXPECT_FALSE(previewActive());
}

TEST_F(PreviewRendererTest, AttributeEditsReachThePreviewOnlyForTheNodesItShows) {
    /// Counts what the slot hands on.
    struct Counter : PreviewTarget {
        void attributeChanged(const PlugChange&) override { ++attributes; }
        void connectionMade(const PlugChange&) override {}
        void connectionBroken(const PlugChange&) override {}
        void shadingGroupChanged(const MObjectHandle&) override {}
        int attributes = 0;
    } counter;
    // A link to the previewed material isn't what counts: place and otherSG are connected to
    // nothing yet pass, while the quad's own transform and mesh are held back, as is a null
    // handle.
    const struct {
        MObject node;
        bool forwarded;
    } cases[] = {{mat, true},
                 {node("place2dTexture", "place"), true},
                 {node("shadingEngine", "otherSG"), true},
                 {box, false},
                 {boxShape, false},
                 {MObject(), false}};
    // The slot gets the address of a local, so clearActivePreview has to run before the function
    // returns; an ASSERT in the loop could skip it.
    setActivePreview(&counter);
    for (const auto& c : cases) {
        PlugChange change;
        change.node = MObjectHandle(c.node);
        const int before = counter.attributes;
        previewAttributeChanged(change);
        EXPECT_EQ(counter.attributes - before, c.forwarded ? 1 : 0)
            << (c.node.isNull() ? "null" : MFnDependencyNode(c.node).name().asUTF8());
    }
    clearActivePreview(&counter);
    previewAttributeChanged(PlugChange{});  // nothing active: nothing happens
    EXPECT_FALSE(previewActive());
}

TEST_F(PreviewRendererTest, AMaterialEditReachesTheRunningPreviewAtOnce) {
    ASSERT_EQ(plug(mat, "diffuse").setValue(0.6f), MS::kSuccess);
    rara_host::startMaterialPreview(*preview, description());
    ASSERT_TRUE(previewActive());
    // Looks the material up at each call; -1 stands for a material that isn't in the scene, which
    // the check for a positive value rejects.
    auto reflectance = [this] {
        const Node m = preview->exporter.lookupNode(MObjectHandle(mat));
        return m ? m.input("reflectance").asRgba().r : -1.0f;
    };
    const float before = reflectance();
    ASSERT_GT(before, 0.0f);
    ASSERT_EQ(plug(mat, "diffuse").setValue(0.3f), MS::kSuccess);
    // Read straight after the edit with no wait: the change must have reached the scene when
    // setValue returns.
    const float after = reflectance();
    // The ratio is tested, so constant factors in the reflectance drop out: 0.3 / 0.6 halves the
    // first value.
    EXPECT_NEAR(after, before * 0.3f / 0.6f, 1e-5f);
    EXPECT_FALSE(previewScene().inEventGroup());

    // a destroyed preview takes no edits
    rara_host::endMaterialPreview(*preview);
    ASSERT_EQ(plug(mat, "diffuse").setValue(0.9f), MS::kSuccess);
    // Ending the preview removed the material from the exporter's lookup, and the edit must not
    // translate it again.
    EXPECT_FALSE(preview->exporter.lookupNode(MObjectHandle(mat)));
}
