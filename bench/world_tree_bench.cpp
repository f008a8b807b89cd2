// What the world tree costs the user: a full rebuild of a world of 100,000 nodes (1,000 groups
// of 100 meshes), without and with a filter, and the rebuild at the end of a group of edits.
// Targets: unfiltered and after a group of edits under 100 ms, filtered under 1 s.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "korvel_gui/panels/world_tree.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::gui::WorldTree;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "world_tree_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);  // lives for the process
}

Scene makeWorld() {
    static Scene scene;
    if (!scene.isNull() && scene.defCount() > 0) return scene;
    scene = Scene();
    if (!scene.loadDefs(hl::String())) return Scene(nullptr);
    Node world = scene.world(true);
    // Unique names given, so that setting up does not search for free ones.
    for (int g = 0; g < 1000; ++g) {
        const hl::String gi{uint64_t(g)};
        Node group = scene.createNode("xform", hl::String("g") + gi, hl::String("group ") + gi);
        group.parentTo(world);
        for (int m = 0; m < 100; ++m) {
            const hl::String mi{uint64_t(m)};
            scene.createNode("mesh", hl::String("g") + gi + hl::String("m") + mi,
                             hl::String("mesh ") + mi)
                .parentTo(group);
        }
    }
    return scene;
}

/// The world shown in a tree with leaves combined; false (the run skipped) without a library.
bool showWorld(benchmark::State& state, Scene& scene, WorldTree& tree) {
    scene = makeWorld();
    if (scene.isNull()) {
        state.SkipWithError("the built-in library did not load");
        return false;
    }
    tree.setCombineLeaves(true);
    tree.setScene(scene, true);
    return true;
}

void rebuild(benchmark::State& state, const char* filter) {
    ensureApplication();
    Scene scene;
    WorldTree tree(nullptr, nullptr);
    if (!showWorld(state, scene, tree)) return;
    tree.setFilter(filter);
    for (auto _ : state) tree.setScene(scene, false);
}

void BM_WorldTreeRebuild(benchmark::State& state) { rebuild(state, ""); }
void BM_WorldTreeRebuildFiltered(benchmark::State& state) { rebuild(state, "mesh 5"); }

void BM_WorldTreeAfterEventGroup(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    WorldTree tree(nullptr, nullptr);
    if (!showWorld(state, scene, tree)) return;
    Node group = scene.world(false).input("children").input(uint64_t(0)).asNode();
    bool hidden = false;
    for (auto _ : state) {
        Scene::EventScope edits(scene);
        group.input("visibility") = hl::String(hidden ? "inherit" : "hidden");
        hidden = !hidden;
    }
}

}  // namespace

BENCHMARK(BM_WorldTreeRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldTreeRebuildFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldTreeAfterEventGroup)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
