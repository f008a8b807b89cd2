// What a user waits for when opening a row's output menu in a large scene: a Real input's menu
// built over 10,000 nodes, each output tested for a cycle before it is offered.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>
#include <cstdlib>
#include <string>

#include "korvel_gui/autoui/output_menu.h"
#include "korvel_sdk/scene.h"

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "output_menu_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);  // lives for the process
}

void BM_RealInputMenuOverTenThousandNodes(benchmark::State& state) {
    ensureApplication();
    hl::korvel_sdk::Scene scene;
    if (!scene.loadDefs("load-core-nodes-only")) {
        state.SkipWithError("no node definitions");
        return;
    }
    hl::korvel_sdk::Node target = scene.createNode("temperature", "target", "");
    for (int i = 0; i < 10000; ++i) scene.createNode("temperature", "", "");
    hl::korvel_sdk::Input input = target.input("value");
    for (auto _ : state) {
        QMenu menu;
        hl::gui::fillOutputMenu(&menu, scene, input, false, [](hl::korvel_sdk::Node) {});
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_RealInputMenuOverTenThousandNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
