// An interactive render following the edits of its scene: the observer's rule table, the merge
// of queued edits and the watched input files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../nodes/image_test_files.h"
#include "../test_files.h"
#include "engine_test_support.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/output.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;
using korvel_test::TempDir;

// A second camera that is not the active one, under its own xform.
const char* const kSpareCamera =
    "camera spare:\n"
    "  .resolution = vec2(16 16);\n"
    "xform spareXform:\n"
    "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1);\n"
    "  .children[*] = spare;\n";

struct EngineEdits : ::testing::Test {
    TempDir dir{"engine_edits"};
    EventLog log;  // outlives the engine, whose threads may still be telling it
    Engine engine;
    hl::korvel_sdk::impl::Engine* object = nullptr;

    void SetUp() override {
        engine.subscribe(&log);
        object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    }
    void TearDown() override {
        engine.stop(true, false);
        engine.unsubscribeAll();
    }

    // Loads the scene, lets `prepare` edit it, and starts an interactive render.
    void startInteractive(const std::string& extra = std::string(),
                          const std::function<void()>& prepare = nullptr) {
        const std::string path = dir / "scene.ksa";
        ASSERT_TRUE(korvel_test::writeFile(
            path, sceneText(dir.path.string(), "vantor", std::string(kSpareCamera) + extra)));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
        if (prepare) prepare();
        engine.enableInteractiveMode();
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(waitFor([&] { return !log.imageList().empty(); }));
    }
    Scene scene() { return engine.scene(); }
    Node node(const char* name) { return scene().findNode(name); }
    Node coreNode(const char* name) { return object->coreCopy().findNode(name); }
    size_t queued() {
        std::lock_guard<std::mutex> lock(object->pendingMutex);
        return object->pendingChanges.size();
    }
    // Waits until the merge that took the queued edits has let go of the core copy.
    bool merged() {
        if (!waitFor([&] { return object->recordedChanges.load() == 0 && queued() == 0; }))
            return false;
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        return true;
    }
    // A material made behind the engine's back in the core copy: the render core builds it only
    // when a merge updates every material, which a camera edit alone does not.
    void addProbe(const char* name) {
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        ASSERT_TRUE(object->coreCopy().createNode("lambert", name));
    }
    bool probeBuilt(const char* name) {
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        const auto* entry = object->coreScene()->materialsByNode.find(coreNode(name));
        return entry && entry->value;
    }
    // An edit that only moves the camera's sensor.
    void nudgeSensor() {
        sensorWidth += 0.5;
        ASSERT_TRUE(node("sensor").input("size").setVec2({sensorWidth, 24}));
    }
    double sensorWidth = 36;
};

// What one edit did, seen from outside the observer.
enum class Outcome { Ignored, MirrorOnly, InPlace, Queued };

const char* name(Outcome o) {
    switch (o) {
        case Outcome::Ignored:
            return "ignored";
        case Outcome::MirrorOnly:
            return "mirror only";
        case Outcome::InPlace:
            return "in place";
        case Outcome::Queued:
            return "queued";
    }
    return "?";
}

// Three live-light sets: the first two light the same element, the third another one; and a
// generator, whose own "name" input is not the node's name.
const char* const kRuleTableExtra =
    "liveLights lightsA:\n"
    "  .groups[0].elements[*] = ballXform;\n"
    "liveLights lightsB:\n"
    "  .groups[0].elements[*] = ballXform;\n"
    "liveLights lightsC:\n"
    "  .groups[0].elements[*] = camXform;\n"
    "scatter spread:\n"
    "  .name = \"spread\";\n";

TEST_F(EngineEdits, TheRuleTableSortsEachEdit) {
    startInteractive(kRuleTableExtra, [&] {
        node("settings").input("liveLights").setNode(node("lightsA"));
        node("global").input("nodeLibs").appendElement();
    });
    scene().pushEventGroup();  // nothing merges or regenerates while the rows are checked
    struct Row {
        const char* path;
        std::function<void(Input)> edit;
        Outcome expected;
    };
    auto real = [](double v) { return [v](Input in) { in.setReal(v); }; };
    auto text = [](const char* v) { return [v](Input in) { in.setString(v); }; };
    auto refer = [&](const char* v) { return [this, v](Input in) { in.setNode(node(v)); }; };
    const Row rows[] = {
        {"ball._libPrefix", text("x"), Outcome::Ignored},
        {"grey.preview.xres", [](Input in) { in.setInt(64); }, Outcome::Ignored},
        {"global.nodeLibs[0].name", text("lib"), Outcome::Ignored},
        {"spread.name", text("renamed"), Outcome::Ignored},
        {"settings.outputDir", text("/tmp/elsewhere"), Outcome::MirrorOnly},
        {"beauty.saveKsi", [](Input in) { in.setInt(2); }, Outcome::MirrorOnly},
        {"spare.ev", real(2.0), Outcome::MirrorOnly},
        {"spareXform.steps[0].xform",
         [](Input in) { in.setMat4(hl::math::translationMatrix(0.0, 0.0, 1.0)); },
         Outcome::MirrorOnly},
        {"settings.displayImage", text("samples"), Outcome::InPlace},
        {"cam.exposureMode", text("manual"), Outcome::InPlace},
        {"cam.ev", real(2.0), Outcome::Queued},
        {"cam.exposureMode", text("both"), Outcome::InPlace},
        {"cam.ev", real(1.0), Outcome::InPlace},
        // The render runs on the CPU core, whose bloom is part of the render.
        {"sensor.bloom.vertical", real(0.3), Outcome::Queued},
        {"settings.liveLights", refer("lightsB"), Outcome::InPlace},
        {"settings.liveLights", refer("lightsC"), Outcome::Queued},
        {"grey.reflectance",
         [](Input in) {
             in.setRgba({0.2, 0.4, 0.6, 1});
         },
         Outcome::Queued},
        {"ball.radius", real(1.5), Outcome::Queued},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + name(row.expected));
        Input in = scene().parseInputPath(row.path);
        ASSERT_TRUE(in) << "fixture input";
        const size_t queuedBefore = queued();
        const int64_t workBefore = object->sceneWorkPending.load();
        row.edit(in);
        const bool copied =
            object->coreCopy().parseInputPath(row.path).valueToString() == in.valueToString();
        EXPECT_EQ(queued() - queuedBefore, row.expected == Outcome::Queued ? 1u : 0u);
        EXPECT_EQ(object->sceneWorkPending.load() - workBefore,
                  row.expected == Outcome::InPlace ? 1 : 0);
        if (row.expected == Outcome::MirrorOnly || row.expected == Outcome::InPlace) {
            EXPECT_TRUE(copied) << "the core copy follows";
        }
        if (row.expected == Outcome::Ignored) {
            EXPECT_FALSE(copied);
        }
    }
    scene().popEventGroup();
}

TEST_F(EngineEdits, OneRecordPerInputAndTheFilter) {
    startInteractive();
    scene().pushEventGroup();
    Input radius = node("ball").input("radius");
    const int64_t recordedBefore = object->recordedChanges.load();
    for (int k = 0; k < 10; ++k) radius.setReal(1.05 + 0.1 * k);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(object->recordedChanges.load() - recordedBefore, 10);

    // Outside the filter an edit is not even mirrored.
    engine.setFilter(NodeVector{node("grey")});
    node("settings").input("outputDir").setString("/tmp/filtered");
    EXPECT_FALSE(coreNode("settings").input("outputDir").asString(false) == "/tmp/filtered");
    engine.setFilter(NodeVector());
    node("settings").input("outputDir").setString("/tmp/followed");
    EXPECT_TRUE(coreNode("settings").input("outputDir").asString(false) == "/tmp/followed");
    scene().popEventGroup();
}

TEST_F(EngineEdits, QueuedEditsMergeOnceTheEventGroupCloses) {
    startInteractive();
    const size_t startsBefore = log.count("starting");
    scene().pushEventGroup();
    node("grey").input("reflectance").setRgba({0.9, 0.1, 0.1, 1});
    node("ball").input("radius").setReal(0.8);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(queued(), 2u) << "nothing merges inside an open event group";
    scene().popEventGroup();
    ASSERT_TRUE(waitFor([&] { return queued() == 0 && !object->merging.load(); }));
    EXPECT_EQ(object->recordedChanges.load(), 0);
    EXPECT_FALSE(object->mergeFailed.load());
    EXPECT_TRUE(coreNode("ball").input("radius").asReal(false) == 0.8);
    const size_t imagesBefore = log.imageList().size();
    EXPECT_TRUE(waitFor([&] { return log.imageList().size() > imagesBefore; }))
        << "the restarted render posts a new image";
    EXPECT_EQ(log.count("starting"), startsBefore) << "a merge restarts the core, not the engine";
}

TEST_F(EngineEdits, OnlyWorkStartsAMergeAndAFailedOneMakesTheNextFull) {
    startInteractive();
    const auto starts = [&] { return log.count("started beauty"); };
    size_t before = starts();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    object->mergeChanges();
    EXPECT_EQ(starts(), before) << "nothing queued: the render is left alone";

    addProbe("probe1");
    nudgeSensor();
    ASSERT_TRUE(merged());
    EXPECT_TRUE(waitFor([&] { return starts() == before + 1; })) << "one restart";
    EXPECT_FALSE(probeBuilt("probe1")) << "a sensor edit updates only the camera";
    EXPECT_FALSE(object->mergeFailed.load());

    // Too small a camera fails the core update; the core is started again all the same.
    before = starts();
    ASSERT_TRUE(node("cam").input("resolution").setVec2({16, 16}));
    ASSERT_TRUE(waitFor([&] { return object->mergeFailed.load(); }));
    ASSERT_TRUE(merged());
    EXPECT_TRUE(waitFor([&] { return starts() == before + 1; }));
    EXPECT_FALSE(probeBuilt("probe1"));

    // The next merge rebuilds everything, and its success clears the failure.
    ASSERT_TRUE(node("cam").input("resolution").setVec2({32, 32}));
    ASSERT_TRUE(waitFor([&] { return !object->mergeFailed.load(); }));
    ASSERT_TRUE(merged());
    EXPECT_TRUE(probeBuilt("probe1")) << "full update after a failed merge";
    addProbe("probe2");
    nudgeSensor();
    ASSERT_TRUE(merged());
    EXPECT_FALSE(probeBuilt("probe2")) << "back to updating only what changed";

    // A resume restarts with a full update, though nothing is queued.
    ASSERT_TRUE(engine.pause(true, false));
    addProbe("probe3");
    before = starts();
    ASSERT_TRUE(engine.resume());
    ASSERT_TRUE(waitFor([&] { return starts() > before; }));
    EXPECT_TRUE(probeBuilt("probe3"));
    EXPECT_FALSE(object->fullUpdateRequested.load());
    EXPECT_FALSE(object->mergeFailed.load());
}

TEST_F(EngineEdits, MergeProgressIsWrittenOnlyBeyondAHundredRecords) {
    std::string materials;
    for (int k = 0; k < 150; ++k) {
        materials += "lambert m" + std::to_string(k) + ":\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    }
    startInteractive(materials);
    for (int count : {100, 150}) {
        SCOPED_TRACE(std::to_string(count) + " records");
        LogLines capture;
        scene().pushEventGroup();
        for (int k = 0; k < count; ++k) {
            node(("m" + std::to_string(k)).c_str())
                .input("reflectance")
                .setRgba({0.01 * count, 0.2, 0.2, 1});
        }
        EXPECT_EQ(queued(), size_t(count));
        scene().popEventGroup();
        ASSERT_TRUE(merged());
        EXPECT_EQ(capture.contains("Merge changes"), count > 100);
    }
}

TEST_F(EngineEdits, RemovingAnExtraPassDropsOnlyItsStoredImages) {
    startInteractive("albedoPass albedo:\nzPass depth:\n", [&] {
        Input passes = node("settings").input("extraPasses");
        passes.appendElement().setNode(node("albedo"));
        passes.appendElement().setNode(node("depth"));
    });
    const auto stored = [&] {
        std::vector<std::string> names;
        for (const hl::String& n : object->pendingImagePassNames()) names.push_back(n.buf());
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    ASSERT_TRUE(waitFor([&] {
        return stored() == Names{"albedo", "beauty", "depth"};
    })) << "every pass posts its image";
    ASSERT_TRUE(node("settings").input("extraPasses").input(uint64_t(1)).setNode(Node()));
    ASSERT_TRUE(merged());
    EXPECT_EQ(stored(), (Names{"albedo", "beauty"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stored(), (Names{"albedo", "beauty"})) << "the restarted render drew no depth";
}

TEST_F(EngineEdits, AnInPlaceEditRegeneratesTheImageWithoutAStop) {
    startInteractive();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log.clear();
    ASSERT_TRUE(node("sensor").input("iso").setReal(400));
    EXPECT_TRUE(waitFor([&] { return !log.imageList().empty(); }));
    EXPECT_TRUE(waitFor([&] { return object->sceneWorkPending.load() == 0; }));
    EXPECT_EQ(log.count("stopped"), 0u);
    EXPECT_EQ(log.count("started beauty"), 0u) << "no restart";
}

// Edits on this thread while the update thread merges and the scene work regenerates: the core
// copy ends with the last values (the sanitizer builds watch the locking).
TEST_F(EngineEdits, EditsWhileMergesRunReachTheCoreCopy) {
    startInteractive();
    double radius = 1.0;
    for (int k = 0; k < 200; ++k) {
        radius = 1.0 + 0.001 * k;
        ASSERT_TRUE(node("ball").input("radius").setReal(radius));
        ASSERT_TRUE(node("sensor").input("iso").setReal(100 + k));
        if (k % 20 == 0) {
            scene().pushEventGroup();
            node("grey").input("reflectance").setRgba({0.002 * k, 0.5, 0.5, 1});
            scene().popEventGroup();
        }
        if (k % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The counters cannot say when the last merge is done: a merge zeroes them when it ends,
    // so the next one may have taken the last edits without having applied them yet.
    const auto lastValues = [&] {
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        return coreNode("ball").input("radius").asReal(false) == radius &&
               coreNode("sensor").input("iso").asReal(false) == 299.0;
    };
    EXPECT_TRUE(waitFor(lastValues));
    ASSERT_TRUE(merged());
    EXPECT_FALSE(object->mergeFailed.load());
}

// The update thread decides to merge before it takes the start lock. Holding that lock here
// makes it wait with the edit taken while a pause, a start or a stop comes in between: none of
// them may find the core restarted by that merge, and a paused render keeps the edit.
TEST_F(EngineEdits, AMergeOvertakenByAPauseStartOrStopLeavesTheCoreAsTheyLeftIt) {
    startInteractive();
    const auto radius = [&] {
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        return coreNode("ball").input("radius").asReal(false);
    };
    // Edits the radius, waits until the update thread has taken the edit and waits for the
    // start lock, runs `between` while still holding that lock, then lets the merge go on.
    const auto overtake = [&](double value, const std::function<void()>& between) {
        {
            std::unique_lock<std::recursive_mutex> hold(object->startMutex);
            ASSERT_TRUE(node("ball").input("radius").setReal(value));
            ASSERT_TRUE(waitFor([&] { return queued() == 0 && object->merging.load(); }));
            between();
        }
        ASSERT_TRUE(waitFor([&] { return !object->merging.load(); }));
    };

    overtake(0.8, [&] { ASSERT_TRUE(engine.pause(true, false)); });
    EXPECT_TRUE(engine.stopped()) << "paused, not restarted";
    EXPECT_EQ(queued(), 1u) << "the edit waits for the resume";
    ASSERT_TRUE(engine.resume());
    EXPECT_TRUE(waitFor([&] { return radius() == 0.8; })) << "merged after the resume";
    ASSERT_TRUE(merged());
    EXPECT_FALSE(engine.stopped());

    // A start copies the whole scene: the edit taken before it is stale, and replaying it
    // would undo what the core copy holds since.
    overtake(0.9, [&] {
        ASSERT_TRUE(engine.start());
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        ASSERT_TRUE(coreNode("ball").input("radius").setReal(0.7));
    });
    EXPECT_EQ(radius(), 0.7);
    EXPECT_TRUE(engine.running());

    overtake(1.0, [&] { ASSERT_TRUE(engine.stop(true, false)); });
    EXPECT_TRUE(engine.stopped()) << "stopped, not restarted";
    EXPECT_FALSE(engine.running());
}

TEST_F(EngineEdits, AWatchedReferenceFileReloadsOnTheNextMerge) {
    const std::string referenced = dir / "piece.ksa";
    ASSERT_TRUE(korvel_test::writeFile(referenced, "# korvel scene\n# version: 20260424\n"));
    // Named relative to the scene's folder, where it lies.
    const std::string extra = "reference ref:\n  .file = \"piece\";\n  .ext = \"ksa\";\n";
    startInteractive(extra);
    EXPECT_FALSE(engine.fileWatcherEnabled()) << "off by default";
    {
        std::lock_guard<std::recursive_mutex> lock(object->watcher.mutex());
        ASSERT_EQ(object->inputPathNodes.size(), 1u);
        ASSERT_EQ(object->inputPathNodes[0].asPath(), hl::String(referenced.c_str()));
    }
    namespace fs = std::filesystem;
    fs::last_write_time(referenced, fs::last_write_time(referenced) + std::chrono::seconds(5));
    object->checkWatchedFiles(false);
    EXPECT_EQ(object->watcher.queuedCount(), 0u) << "switched off: no check";

    ASSERT_TRUE(engine.pause(true, false));
    engine.enableFileWatcher();
    object->checkWatchedFiles(false);
    EXPECT_EQ(object->watcher.queuedCount(), 0u) << "paused: no check";
    object->checkWatchedFiles(true);  // forced, as before the watch list is rebuilt
    ASSERT_EQ(object->watcher.queuedCount(), 1u);
    EXPECT_EQ(object->watcher.changeCount(), 1);
    EXPECT_FALSE(object->fileChanged(referenced.c_str()));
    EXPECT_EQ(object->watcher.queuedCount(), 1u) << "paused: the queue is kept";

    LogLines capture;
    ASSERT_TRUE(engine.resume());
    ASSERT_TRUE(waitFor([&] { return capture.contains("File changed: " + referenced); }));
    // The file pass logs each file before it takes the count, so wait for the count too.
    EXPECT_TRUE(waitFor([&] { return object->watcher.changeCount() == 0; }))
        << "the merge's file pass consumed the change";
    EXPECT_EQ(object->watcher.queuedCount(), 0u);
}

// A texture rewritten on disk during the render: the next merge's file pass reloads it, and the
// core copy's texture answers with the new image.
TEST_F(EngineEdits, AWatchedTextureShowsTheNewImageAfterTheNextMerge) {
    const std::string texture = dir / "wood.exr";
    ASSERT_TRUE(korvel_test::writeTestImage(texture, 1, 1, 3, {0.25f, 0.25f, 0.25f}));
    startInteractive(
        "fileTexture tex:\n  .file = \"wood\";\n  .ext = \".exr\";\n"
        "grey.reflectance |= tex.outColor;\n");
    engine.enableFileWatcher();
    const auto coreRed = [&] {
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        hl::math::VecT<2, float> sets[16];
        for (auto& uv : sets) uv = {0.5f, 0.5f};
        hl::korvel_sdk::EvalCtx ctx;
        ctx.setUVs(sets);
        ctx.setNumUVs(16);
        return coreNode("tex").output("outColor").asRgba(&ctx).r;
    };
    ASSERT_TRUE(waitFor([&] { return std::fabs(coreRed() - 0.25) < 1e-6; }));

    ASSERT_TRUE(korvel_test::writeTestImage(texture, 1, 1, 3, {0.75f, 0.75f, 0.75f}));
    namespace fs = std::filesystem;
    fs::last_write_time(texture, fs::last_write_time(texture) + std::chrono::seconds(5));
    LogLines capture;
    ASSERT_TRUE(waitFor([&] { return capture.contains("File changed: " + texture); }));
    EXPECT_TRUE(waitFor([&] { return std::fabs(coreRed() - 0.75) < 1e-6; })) << coreRed();
}

// Nodes added and removed while an interactive render follows the scene: once the merges that
// needed them are done, their objects go; a thousand such pairs, each node with a name of its
// own, leave no node behind in the client's scene or in the core copy.
TEST_F(EngineEdits, NodesAddedAndRemovedDuringARenderLeaveNoObjectBehind) {
    startInteractive();
    const auto inCore = [&](int first, int end) {
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        int found = 0;
        for (int k = first; k < end; ++k) {
            found += bool(coreNode(("extra" + std::to_string(k)).c_str()));
        }
        return found;
    };
    int64_t before = 0;
    // The first hundred pairs let the render make what it makes once, and its scene keep what
    // its last build used; the count is taken after them.
    for (int k = 0; k < 1100; ++k) {
        if (k == 100) {
            ASSERT_TRUE(waitFor([&] { return inCore(0, 100) == 0; }, 60.0));
            before = impl_nodeInstanceCount();
        }
        const std::string name = "extra" + std::to_string(k);
        Node ball = scene().createNode("sphere", name.c_str());
        ASSERT_TRUE(ball);
        ASSERT_TRUE(ball.parentTo(node("ballXform")));
        // Some pairs are merged apart, so that the core copy gets a counterpart to remove.
        if (k % 50 == 0) {
            ASSERT_TRUE(waitFor([&] { return bool(coreNode(name.c_str())); }, 60.0));
        }
        ASSERT_TRUE(scene().removeNode(ball));
    }
    // The last removal may still wait for its merge, which lets go of its records as it returns.
    EXPECT_TRUE(waitFor([&] { return inCore(100, 1100) == 0; }, 60.0))
        << inCore(100, 1100) << " kept";
    EXPECT_TRUE(waitFor([&] { return impl_nodeInstanceCount() <= before; }, 60.0))
        << impl_nodeInstanceCount() - before << " node objects more than before";
}

// A child parented and removed before any merge takes the parenting (an event group keeps the
// merges back): the engine's index of scene paths, which the parenting rebuilt, lets go of the
// child with its removal instead of keeping it until some later rebuild.
TEST_F(EngineEdits, ARemovedChildIsNotKeptByTheEngine) {
    startInteractive();
    ASSERT_TRUE(merged());
    const int64_t before = impl_nodeInstanceCount();
    scene().pushEventGroup();
    {
        Node ball = scene().createNode("sphere", "passing");
        ASSERT_TRUE(ball);
        ASSERT_TRUE(ball.parentTo(node("ballXform")));
        ASSERT_TRUE(scene().removeNode(ball));
    }
    scene().popEventGroup();
    ASSERT_TRUE(merged());
    EXPECT_TRUE(waitFor([&] { return impl_nodeInstanceCount() <= before; }))
        << impl_nodeInstanceCount() - before << " node objects more than before";
}

// A mesh without a "displacement" input (the mesh type has none) is simply not displaced: an
// edit that looks for displaced meshes asks nothing of it that it lacks.
TEST_F(EngineEdits, LookingForDisplacedMeshesAsksOnlyThoseThatCanBe) {
    startInteractive("mesh lonely:\n");
    LogLines lines;
    ASSERT_TRUE(node("grey").input("reflectance").setRgba({0.3, 0.5, 0.5, 1}));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(object->renderSceneMutex);
        return coreNode("grey").input("reflectance").asRgba(false).r == 0.3;
    }));
    ASSERT_TRUE(merged());
    EXPECT_FALSE(lines.contains("Input 'displacement' not found"));
}

}  // namespace
}  // namespace korvel_engine_test
