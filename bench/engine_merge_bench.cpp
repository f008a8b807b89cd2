// What 10,000 queued edits cost an interactive render of a scene of 10,000 nodes (a ball under a
// camera plus 3,330 spheres, each under its own xform with its own material): their replay into
// the core copy with the update flags they raise, and the whole merge on the update thread
// (replay, core update, restart), from the close of the edits' event group until the merge has
// let go of the core copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../tests/korvel_sdk/engine/engine_test_support.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using Change = hl::korvel_sdk::impl::EngineChange;

constexpr int kGroups = 3330;  // three nodes and three edits each

std::string groupsText() {
    std::string text;
    for (int k = 0; k < kGroups; ++k) {
        const std::string n = std::to_string(k);
        const double x = -4.0 + 8.0 * (k % 58) / 57.0;
        const double z = -4.0 + 8.0 * (k / 58) / 57.0;
        text += "lambert m" + n + ":\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
        text += "sphere s" + n + ":\n  .radius = 0.05f;\n";
        text += "xform x" + n + ":\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
                std::to_string(x) + " 3 " + std::to_string(z) + " 1);\n  .material = m" + n +
                ";\n  .children[*] = s" + n + ";\n";
    }
    return text;
}

// The scene file in a folder of its own; empty when it cannot be written.
std::string writeScene() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/korvel_merge_benchXXXXXX";
        const char* folder = mkdtemp(tmpl);
        if (!folder) return std::string();
        const std::string file = std::string(folder) + "/scene.ksa";
        std::ofstream out(file);
        out << korvel_engine_test::sceneText(folder, "vantor", groupsText());
        return out ? file : std::string();
    }();
    return path;
}

// Loads the scene with every group hung from the world, so that the groups are rendered.
bool loadGroups(Engine& engine, benchmark::State& state) {
    const std::string path = writeScene();
    if (path.empty() || !engine.loadScene(path.c_str(), nullptr)) {
        state.SkipWithError("the scene could not be made");
        return false;
    }
    Scene scene = engine.scene();
    Input children = scene.findNode("world").input("children");
    for (int k = 0; k < kGroups; ++k) {
        children.appendElement().setNode(scene.findNode(("x" + std::to_string(k)).c_str()));
    }
    return true;
}

// One edit of each group's three nodes; `step` makes every round's values new.
void editGroups(Scene scene, int step) {
    const double t = 0.001 * (step % 100);
    for (int k = 0; k < kGroups; ++k) {
        const std::string n = std::to_string(k);
        scene.findNode(("m" + n).c_str()).input("reflectance").setRgba({0.4 + t, 0.5, 0.5, 1});
        scene.findNode(("s" + n).c_str()).input("radius").setReal(0.05 + t);
        Input xf =
            scene.findNode(("x" + n).c_str()).input("steps").input(uint64_t(0)).input("xform");
        hl::korvel_sdk::Mat4 m = xf.asMat4(false);
        m.m[13] = 3.0 + t;
        xf.setMat4(m);
    }
}

void BM_ClassifyChanges(benchmark::State& state) {
    Engine engine;
    if (!loadGroups(engine, state)) return;
    Scene source = engine.scene();
    editGroups(source, 1);
    Scene core = source.clone();
    hl::korvel::EngineChangeList changes;
    for (int k = 0; k < kGroups; ++k) {
        const std::string n = std::to_string(k);
        for (Input in : {source.findNode(("m" + n).c_str()).input("reflectance"),
                         source.findNode(("s" + n).c_str()).input("radius"),
                         source.findNode(("x" + n).c_str())
                             .input("steps")
                             .input(uint64_t(0))
                             .input("xform")}) {
            changes.push_back(Change{Change::InputChanged, in.node(), in});
        }
    }
    const hl::korvel_sdk::NodeVector cameraDeps = core.camera().dependencies(false, false);
    const hl::korvel_sdk::Path cameraPath = core.cameraPath();
    const hl::korvel_sdk::NodeVector none;
    for (auto _ : state) {
        hl::korvel::UpdateFlags flags;
        for (const Change& c : changes) {
            hl::korvel_sdk::impl::Engine::applyChange(c, none, none, core, cameraDeps, cameraPath,
                                                      flags);
        }
        benchmark::DoNotOptimize(flags);
    }
    state.counters["nodes"] = double(source.nodeCount());
    state.counters["changes"] = double(changes.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(changes.size()));
}
BENCHMARK(BM_ClassifyChanges)->Unit(benchmark::kMillisecond);

void BM_MergeChanges(benchmark::State& state) {
    Engine engine;
    if (!loadGroups(engine, state)) return;
    Scene scene = engine.scene();
    engine.enableInteractiveMode();
    if (!engine.start()) {
        state.SkipWithError("the render did not start");
        return;
    }
    auto* object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    const auto queued = [&] {
        std::lock_guard<std::mutex> lock(object->pendingMutex);
        return object->pendingChanges.size();
    };
    int step = 0;
    uint64_t records = 0;
    for (auto _ : state) {
        scene.pushEventGroup();
        editGroups(scene, ++step);
        records = queued();
        const auto start = std::chrono::steady_clock::now();
        scene.popEventGroup();
        while (object->recordedChanges.load() != 0 || queued() != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        { std::lock_guard<std::mutex> lock(object->renderSceneMutex); }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["nodes"] = double(scene.nodeCount());
    state.counters["records"] = double(records);
    state.counters["failed"] = object->mergeFailed.load() ? 1 : 0;
    engine.stop(true, false);
}
BENCHMARK(BM_MergeChanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
