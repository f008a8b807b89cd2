// What the node lists cost the user: a full rebuild of a 20,000-node scene in the general and
// the material list (the scene loads, a group of edits ends), one filter keystroke, and one node
// added to a list of 10,000 rows. Targets: each rebuild and keystroke under 100 ms, an added
// node under 1 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "korvel_gui/panels/node_list.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::gui::NodeList;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "node_list_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);  // lives for the process
}

// Meshes, transforms, materials and textures with numbered display names.
Scene makeScene(int count) {
    Scene scene;
    if (!scene.loadDefs(hl::String())) return Scene(nullptr);
    const char* const types[] = {"mesh", "xform", "lambert", "pbr", "checker", "noise"};
    for (int i = 0; i < count; ++i) {
        const char* type = types[i % 6];
        scene.createNode(type, "", hl::String(type) + " " + hl::String(uint64_t(i * 7919 % count)));
    }
    return scene;
}

void rebuild(benchmark::State& state, hl::StringVector types) {
    ensureApplication();
    Scene scene = makeScene(20000);
    if (scene.isNull()) {
        state.SkipWithError("the built-in library did not load");
        return;
    }
    NodeList list(nullptr, types, nullptr);
    for (auto _ : state) {
        list.setScene(scene);
        benchmark::DoNotOptimize(list.count());
    }
    state.counters["rows"] = list.count();
}

void BM_RebuildGeneralList(benchmark::State& state) { rebuild(state, {}); }
BENCHMARK(BM_RebuildGeneralList)->Unit(benchmark::kMillisecond);

void BM_RebuildMaterialList(benchmark::State& state) { rebuild(state, {"material"}); }
BENCHMARK(BM_RebuildMaterialList)->Unit(benchmark::kMillisecond);

// Typing "m", then "me" and so on: each keystroke rebuilds with the longer filter.
void BM_FilterKeystroke(benchmark::State& state) {
    ensureApplication();
    Scene scene = makeScene(20000);
    if (scene.isNull()) {
        state.SkipWithError("the built-in library did not load");
        return;
    }
    NodeList list(nullptr, {}, nullptr);
    list.setScene(scene);
    const char* const typed[] = {"m", "me", "mes", "mesh", "mesh ", "mesh 1"};
    size_t i = 0;
    for (auto _ : state) {
        list.setFilter(typed[i++ % 6]);
        list.setScene(scene);
        benchmark::DoNotOptimize(list.count());
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_AddNodeToALongList(benchmark::State& state) {
    ensureApplication();
    Scene scene = makeScene(10000);
    if (scene.isNull()) {
        state.SkipWithError("the built-in library did not load");
        return;
    }
    NodeList list(nullptr, {}, nullptr);
    list.setScene(scene);
    const Node added = scene.createNode("mesh", "added", "mesh 5000");
    list.setScene(scene);  // the creation's own rebuild, done before timing
    for (auto _ : state) {
        list.addNode(added);
        state.PauseTiming();
        delete list.itemForNode(added);
        state.ResumeTiming();
    }
    state.counters["rows"] = list.count();
}
BENCHMARK(BM_AddNodeToALongList)->Unit(benchmark::kMicrosecond);

}  // namespace
