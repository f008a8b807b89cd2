// What a user waits for when the node editor shows a node: one rebuild of the settings node's
// panel, and of a node with a 100-element array (one row per element). Targets: under 50 ms
// and under 100 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <functional>

#include "bench/bench_gui.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace {

/// Rebuilds the editor's panel for the node, as a refresh does, once per iteration.
void rebuildRepeatedly(benchmark::State& state, const char* nodeName,
                       const std::function<bool(hl::korvel_sdk::Scene&)>& fill) {
    korvel_bench::ensureApplication();
    korvel_gui_test::TestAppCtx ctx;
    hl::korvel_sdk::Scene scene = ctx.scene();
    if (!scene.loadDefs(hl::String()) || !fill(scene)) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    hl::gui::NodeEditor editor(&ctx, nullptr);
    editor.resize(400, 800);
    editor.setScene(scene);
    editor.recordSelection(hl::String(nodeName), hl::String("nodelist"));
    const hl::StringVector names{hl::String(nodeName)};
    for (auto _ : state) {
        editor.onSelectionChanged(names.dup(), hl::String("refresh"));
        // The old panel goes through the event loop; its deletion is part of the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_RebuildSettingsPanel(benchmark::State& state) {
    rebuildRepeatedly(state, "settings", [](hl::korvel_sdk::Scene& scene) {
        return !scene.settings(true).isNull();
    });
}
BENCHMARK(BM_RebuildSettingsPanel)->Unit(benchmark::kMillisecond);

void BM_RebuildHundredElementArrayPanel(benchmark::State& state) {
    rebuildRepeatedly(state, "values", [](hl::korvel_sdk::Scene& scene) {
        if (!scene.parseDefs(R"({"benchArray": {"inputs": {"values": {"type": "real[]"}}}})"))
            return false;
        hl::korvel_sdk::Node node = scene.createNode("benchArray", "values", "");
        if (node.isNull()) return false;
        hl::korvel_sdk::Input values = node.input("values");
        for (int i = 0; i < 100; ++i) values.appendElement();
        return values.inputCount() == 100;
    });
}
BENCHMARK(BM_RebuildHundredElementArrayPanel)->Unit(benchmark::kMillisecond);

}  // namespace
