// What opening a node menu costs: the Create menus over the whole built-in library, and the
// menu of a material input in a scene of 10,000 nodes, where every candidate's dependencies are
// checked. Both should stay well under 100 ms so the menu opens without a visible delay.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>
#include <cstdlib>

#include "korvel_gui/windows/node_menus.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "node_menus_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);  // lives for the process
}

void BM_FillCategoryMenus(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    if (!scene.loadDefs(hl::String())) {
        state.SkipWithError("the built-in library did not load");
        return;
    }
    for (auto _ : state) {
        QMenu menu;
        hl::gui::util::fillCategoryMenus(&menu, scene, hl::StringVector(), [](Node) {});
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_FillCategoryMenus)->Unit(benchmark::kMillisecond);

void BM_FillNodeMenuOfMaterialInput(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    if (!scene.loadDefs(hl::String())) {
        state.SkipWithError("the built-in library did not load");
        return;
    }
    const char* const types[] = {"conductor", "dielectric", "orenNayar", "xform"};
    Node owner = scene.createNode("xform", "owner", "");
    for (int i = 1; i < 10000; ++i) scene.createNode(types[i % 4], "", "");
    for (auto _ : state) {
        QMenu menu;
        hl::gui::util::fillNodeMenu(&menu, scene, owner.input("material"), true,
                                    [](Node, bool) {});
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_FillNodeMenuOfMaterialInput)->Unit(benchmark::kMillisecond);

}  // namespace
