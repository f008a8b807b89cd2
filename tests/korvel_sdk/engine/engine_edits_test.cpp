// An interactive render following the edits of its scene: the observer's rule table, the merge
// of queued edits and the watched input files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../test_files.h"
#include "engine_test_support.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"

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
    "  .children[*] = spare;\n";

struct EngineEdits : ::testing::Test {
    TempDir dir{"engine_edits"};
    Engine engine;
    EventLog log;
    hl::korvel_sdk::impl::Engine* object = nullptr;

    void SetUp() override {
        engine.subscribe(&log);
        object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    }
    void TearDown() override {
        engine.stop(true, false);
        engine.unsubscribeAll();
    }

    // Loads the scene and starts an interactive render; merges are held back while `hold`.
    void startInteractive(const std::string& extra = std::string()) {
        const std::string path = dir / "scene.ksa";
        ASSERT_TRUE(korvel_test::writeFile(
            path, sceneText(dir.path.string(), "vantor", std::string(kSpareCamera) + extra)));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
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

TEST_F(EngineEdits, TheRuleTableSortsEachEdit) {
    startInteractive();
    scene().pushEventGroup();  // nothing merges or regenerates while the rows are checked
    struct Row {
        const char* node;
        const char* input;
        std::function<void(Input)> edit;
        Outcome expected;
    };
    auto real = [](double v) { return [v](Input in) { in.setReal(v); }; };
    auto text = [](const char* v) { return [v](Input in) { in.setString(v); }; };
    const Row rows[] = {
        {"ball", "_libPrefix", text("x"), Outcome::Ignored},
        {"settings", "outputDir", text("/tmp/elsewhere"), Outcome::MirrorOnly},
        {"beauty", "saveKsi", [](Input in) { in.setInt(2); }, Outcome::MirrorOnly},
        {"spare", "ev", real(2.0), Outcome::MirrorOnly},
        {"settings", "displayImage", text("samples"), Outcome::InPlace},
        {"cam", "exposureMode", text("manual"), Outcome::InPlace},
        {"cam", "ev", real(2.0), Outcome::Queued},
        {"cam", "exposureMode", text("both"), Outcome::InPlace},
        {"cam", "ev", real(1.0), Outcome::InPlace},
        {"grey", "reflectance",
         [](Input in) {
             in.setRgba({0.2, 0.4, 0.6, 1});
         },
         Outcome::Queued},
        {"ball", "radius", real(1.5), Outcome::Queued},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.node) + "." + row.input + " " + name(row.expected));
        Input in = node(row.node).input(row.input);
        ASSERT_TRUE(in) << "fixture input";
        const size_t queuedBefore = queued();
        const int64_t workBefore = object->sceneWorkPending.load();
        row.edit(in);
        const bool copied =
            coreNode(row.node).input(row.input).valueToString() == in.valueToString();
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
    engine.enableFileWatcher();
    namespace fs = std::filesystem;
    fs::last_write_time(referenced, fs::last_write_time(referenced) + std::chrono::seconds(5));
    LogLines capture;
    ASSERT_TRUE(waitFor([&] { return capture.contains("File changed: "); }, 10.0));
    EXPECT_EQ(object->watcher.changeCount(), 0) << "the merge's file pass consumed the change";
}

}  // namespace
}  // namespace korvel_engine_test
