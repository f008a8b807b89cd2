/*
 * Checks the order in which rara_host drives an MPxRenderer through a material preview, and which
 * calls it accepts from a second thread. RecordingRenderer turns each operation into a line of
 * text, so a whole preview is compared with one ordered list. The first test calls it directly;
 * the second registers it through a plugin and lets the host create it. Names are looked up by id
 * when an operation arrives, so the nodes must exist by then.
 */
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "rara/MFnPlugin.h"
#include "rara/MGlobal.h"
#include "rara/MPxRenderer.h"
#include "rara/renderer_control.h"

namespace {

/// Records the operations the host calls, with the ids it passes as node names.
class RecordingRenderer : public MPxRenderer {
public:
    MStatus startAsync(const JobParams& p) override {
        return note("startAsync " + std::to_string(p.maxThreads));
    }
    MStatus stopAsync() override { return note("stopAsync"); }
    // The result is a bool, so the status from note is dropped. The answer is true even after
    // stopAsync; no running state is kept.
    bool isRunningAsync() override {
        note("isRunningAsync");
        return true;
    }
    MStatus beginSceneUpdate() override { return note("beginSceneUpdate"); }
    MStatus translateMesh(const MUuid& id, const MObject&) override {
        return note("translateMesh " + name(id));
    }
    MStatus translateLightSource(const MUuid& id, const MObject&) override {
        return note("translateLightSource " + name(id));
    }
    MStatus translateCamera(const MUuid& id, const MObject&) override {
        return note("translateCamera " + name(id));
    }
    // The id is left out and the type is written as its number, which is the 1 in the expected
    // list.
    MStatus translateEnvironment(const MUuid&, EnvironmentType type) override {
        return note("translateEnvironment " + std::to_string(int(type)));
    }
    // The transform's name comes first, then the child's, as in "ball ballShape". The matrix is
    // not recorded, so the test says nothing about its values.
    MStatus translateTransform(const MUuid& id, const MUuid& child, const MMatrix&) override {
        return note("translateTransform " + name(id) + " " + name(child));
    }
    MStatus translateShader(const MUuid& id, const MObject&) override {
        return note("translateShader " + name(id));
    }
    // Only this overload writes the value. The float, int and bool ones write their type instead,
    // so a call that lands in another overload changes the recorded text.
    MStatus setProperty(const MUuid&, const MString& n, const MString& v) override {
        return note("setProperty " + n.str() + "=" + v.str());
    }
    MStatus setProperty(const MUuid&, const MString& n, float) override {
        return note("setProperty float " + n.str());
    }
    MStatus setProperty(const MUuid&, const MString& n, int) override {
        return note("setProperty int " + n.str());
    }
    MStatus setProperty(const MUuid&, const MString& n, bool) override {
        return note("setProperty bool " + n.str());
    }
    // The expected list has "ball mat" here: the shader is set on the transform's id, not on the
    // shape's.
    MStatus setShader(const MUuid& id, const MUuid& shader) override {
        return note("setShader " + name(id) + " " + name(shader));
    }
    MStatus setResolution(unsigned int w, unsigned int h) override {
        return note("setResolution " + std::to_string(w) + "x" + std::to_string(h));
    }
    MStatus endSceneUpdate() override { return note("endSceneUpdate"); }
    MStatus destroyScene() override { return note("destroyScene"); }
    bool isSafeToUnload() override {
        note("isSafeToUnload");
        return true;
    }

    // Kept in call order, and public so that a test can compare it and clear it between the start
    // and the end of a preview.
    std::vector<std::string> seen;

private:
    // Every operation passes through here, and the text also decides the status. rfind with
    // position 0 can match only at the start, so it is a prefix test: "translateMesh ballShape"
    // fails and "translateTransform ball ballShape" succeeds. That single failing operation lets
    // the preview test show that a failure does not end the sequence.
    MStatus note(const std::string& text) {
        seen.push_back(text);
        return text.rfind("translateMesh", 0) == 0 ? MS::kFailure : MS::kSuccess;
    }
    // Resolves the id through a selection list. An id without a node gives "?", which then shows
    // up as a mismatch in the recorded list.
    static std::string name(const MUuid& id) {
        MSelectionList list;
        MObject node;
        if (!list.add(id) || !list.getDependNode(0, node)) return "?";
        return MFnDependencyNode(node).name().str();
    }
};

// The caller of the factory gets a plain pointer and has to delete the object.
MPxRenderer* makeRecording() { return new RecordingRenderer; }

// Neither status is checked, so a wrong name is not reported here. Create the node before asking
// for its path.
MDagPath pathOf(const char* name) {
    MSelectionList list;
    list.add(name);
    MDagPath path;
    list.getDagPath(0, path);
    return path;
}

}  // namespace

using RendererHostTest = HostTest;

TEST_F(RendererHostTest, PreviewDriverCallsTheOperationsInTheHostsOrder) {
    const MObject ball = rara_host::createDagNode("transform", "ball");
    rara_host::createDagNode("mesh", "ballShape", ball);
    const MObject cam = rara_host::createDagNode("transform", "cam");
    rara_host::createDagNode("camera", "camShape", cam);
    const MObject lamp = rara_host::createDagNode("transform", "lamp");
    rara_host::createDagNode("pointLight", "lampShape", lamp);
    rara_host::MaterialPreview preview;
    // The numbers come back in the recorded text as "startAsync 8" and "setResolution 40x30";
    // width and height differ so that a swap would show.
    preview.job.maxThreads = 8;
    preview.width = 40;
    preview.height = 30;
    preview.meshes = {pathOf("ballShape")};
    preview.camera = pathOf("camShape");
    preview.lights = {pathOf("lampShape")};
    preview.shader = rara_host::createNode("lambert", "mat");
    preview.environmentImage = "/tmp/sky.exr";

    RecordingRenderer r;
    const auto started = rara_host::startMaterialPreview(r, preview);
    // Scene changes lie between beginSceneUpdate and endSceneUpdate. The shader is translated
    // before setShader refers to it, and the mesh, the camera and the light are each followed by
    // their transform.
    const std::vector<std::string> expected = {"startAsync 8",
                                               "beginSceneUpdate",
                                               "translateShader mat",
                                               "translateMesh ballShape",
                                               "translateTransform ball ballShape",
                                               "setShader ball mat",
                                               "translateCamera camShape",
                                               "translateTransform cam camShape",
                                               "setResolution 40x30",
                                               "translateLightSource lampShape",
                                               "translateTransform lamp lampShape",
                                               "translateEnvironment 1",
                                               "setProperty imageFile=/tmp/sky.exr",
                                               "endSceneUpdate",
                                               "isRunningAsync"};
    EXPECT_EQ(r.seen, expected);
    // a failed operation is reported and the preview goes on
    ASSERT_EQ(started.size(), expected.size());
    // The reports match the recorded calls by index: 3 is the translateMesh that note fails, 4 the
    // translateTransform that follows it.
    EXPECT_EQ(started[3].operation, "translateMesh");
    EXPECT_EQ(started[3].status, MS::kFailure);
    EXPECT_EQ(started[4].status, MS::kSuccess);

    r.seen.clear();
    const auto ended = rara_host::endMaterialPreview(r);
    // Rendering stops before the scene is destroyed, and the question about unloading comes last.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"stopAsync", "destroyScene", "isSafeToUnload"}));
    EXPECT_EQ(ended.size(), 3u);
}

TEST_F(RendererHostTest, ProgressAndRefreshAreTheOnlyCallsAcceptedOffTheMainThread) {
    MFnPlugin plugin(rara_host::pluginObject("/plugins"), "Korvel", "1", "Any");
    ASSERT_EQ(plugin.registerRenderer("Korvel", &makeRecording), MS::kSuccess);
    // A name can be registered only once; the first registration stays usable, as the creation
    // below shows.
    EXPECT_EQ(plugin.registerRenderer("Korvel", &makeRecording), MS::kFailure);
    MPxRenderer* r = rara_host::createRenderer("Korvel");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rara_host::createRenderer("Other"), nullptr);

    const float pixels[2 * 4] = {0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 1.0f};
    // The thread is joined at once, so r and pixels outlive it and the results are read only after
    // it has ended.
    std::thread([&] {
        EXPECT_EQ(r->progress("beauty", 0.5f), MS::kSuccess);
        MPxRenderer::RefreshParams p;
        p.width = 2;
        p.height = 1;
        // right is the last column itself, not one past it: a width of 2 gives 1. The bounds that
        // are not set keep their defaults.
        p.right = 1;
        p.channels = 4;
        p.bytesPerChannel = 4;
        p.data = pixels;
        EXPECT_EQ(r->refresh(p), MS::kSuccess);
        p.top = 1;  // outside the image
        EXPECT_EQ(r->refresh(p), MS::kInvalidParameter);
    }).join();
    // The rejected refresh is no violation either: a bad parameter and a wrong thread are reported
    // separately.
    EXPECT_TRUE(rara_host::violations().empty());
    const auto progress = calls("MPxRenderer::progress");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_FALSE(progress[0].mainThread);
    ASSERT_EQ(rara_host::progressReports().size(), 1u);
    EXPECT_EQ(rara_host::progressReports()[0].description, "beauty");
    EXPECT_EQ(rara_host::progressReports()[0].value, 0.5f);
    const rara_host::RefreshedImage shown = rara_host::lastRefresh();
    // Two refreshes are logged but only one counts as shown, so the rejected one leaves the
    // displayed pixels alone.
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.pixels, std::vector<float>(pixels, pixels + 8));
    EXPECT_EQ(calls("MPxRenderer::refresh").size(), 2u);

    // any other host call from there is a violation
    std::thread([] { MGlobal::displayInfo("from the image thread"); }).join();
    // Deregistering from this thread is recorded as a violation but still takes effect: nothing
    // else here removes "Korvel", and hasRenderer is false at the end.
    std::thread([&] { plugin.deregisterRenderer("Korvel"); }).join();
    EXPECT_EQ(rara_host::violations().size(), 2u);

    // The test owns what createRenderer returned.
    delete r;
    EXPECT_FALSE(rara_host::hasRenderer("Korvel"));
    rara_host::reset();  // the violations were the point
}
