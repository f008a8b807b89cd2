// What a user waits for when opening a row's output menu in a large scene: a Real input's menu
// built over 10,000 nodes, each output tested for a cycle before it is offered. The target is
// under 100 ms for nodes of one output.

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

// 10,000 nodes with one Real output each (argument 1), or of the built-in "temperature" type
// with its sixteen Real outputs (argument 16): one entry, or a submenu, per node.
void BM_RealInputMenuOverTenThousandNodes(benchmark::State& state) {
    ensureApplication();
    hl::korvel_sdk::Scene scene;
    if (!scene.loadDefs("load-core-nodes-only") ||
        !scene.parseDefs(R"({"benchSource": {"bases": ["maths"],
                             "outputs": {"outValue": {"type": "real"}}}})")) {
        state.SkipWithError("no node definitions");
        return;
    }
    const char* type = state.range(0) == 1 ? "benchSource" : "temperature";
    hl::korvel_sdk::Node target = scene.createNode("temperature", "target", "");
    for (int i = 0; i < 10000; ++i) scene.createNode(type, "", "");
    hl::korvel_sdk::Input input = target.input("value");
    for (auto _ : state) {
        QMenu menu;
        hl::gui::fillOutputMenu(&menu, scene, input, false, [](hl::korvel_sdk::Node) {});
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_RealInputMenuOverTenThousandNodes)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
