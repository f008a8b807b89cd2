// What the material preview costs per image on the GUI thread: keeping a 370 x 370 frame as the
// material's thumbnail (shown in the viewer too), and showing a stored thumbnail when a
// material is selected. Targets: each under 5 ms.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_gui.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/preview.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace {

struct PreviewBench {
    korvel_gui_test::TestAppCtx ctx;
    hl::korvel_sdk::Scene scene;
    std::unique_ptr<hl::gui::MaterialEditor> editor;

    bool make() {
        scene = ctx.scene();
        if (!scene.loadDefs(hl::String())) return false;
        if (scene.createNode("lambert", "mat", "mat").isNull()) return false;
        editor = std::make_unique<hl::gui::MaterialEditor>(&ctx, nullptr);
        editor->setScene(scene);
        editor->setPreviewPath(hl::korvel_sdk::previewPath());
        editor->nodesSelected(hl::StringVector{hl::String("mat")}, hl::String("nodelist"));
        // A start takes the editor past the images of an earlier material; the bench's own
        // frames stand in for the render's.
        editor->startStopRender();
        editor->startStopRender();
        return !editor->material().isNull();
    }
};

void BM_KeepPreviewImage(benchmark::State& state) {
    korvel_bench::ensureApplication();  // before the context's window
    PreviewBench bench;
    if (!bench.make()) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    const QImage image = korvel_bench::frame(370, 370);
    for (auto _ : state) bench.editor->onPreviewImage(QString(), image);
}
BENCHMARK(BM_KeepPreviewImage)->Unit(benchmark::kMillisecond);

void BM_ShowStoredPreview(benchmark::State& state) {
    korvel_bench::ensureApplication();  // before the context's window
    PreviewBench bench;
    if (!bench.make()) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    bench.editor->onPreviewImage(QString(), korvel_bench::frame(370, 370));
    if (bench.editor->readStoredPreview().width != 370) {
        state.SkipWithError("no thumbnail was kept");
        return;
    }
    for (auto _ : state) bench.editor->showStoredPreview(true);
}
BENCHMARK(BM_ShowStoredPreview)->Unit(benchmark::kMillisecond);

}  // namespace
