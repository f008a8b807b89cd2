// What showing a node costs the user: building the attribute panel of the largest built-in
// types, and one texture preview update (a checker, a noise and a file texture) on one thread
// and on all. Targets: a panel under 100 ms, a noise preview on all threads under 10 ms.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <QDir>
#include <QImage>

#include "bench/bench_gui.h"
#include "korvel_gui/autoui/texture_preview.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/test_editor.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

/// One context with the built-in library for the process; null when it does not load.
korvel_gui_test::TestAppCtx* context() {
    static korvel_gui_test::TestAppCtx* ctx = [] {
        korvel_bench::ensureApplication();
        auto* made = new korvel_gui_test::TestAppCtx;  // lives for the process
        return made->scene().loadDefs("") ? made : nullptr;
    }();
    return ctx;
}

const char* const kPanelTypes[] = {"settings", "principled", "uber", "camera"};

void BM_BuildNodePanel(benchmark::State& state) {
    korvel_gui_test::TestAppCtx* ctx = context();
    if (!ctx) {
        state.SkipWithError("the built-in library did not load");
        return;
    }
    Scene scene = ctx->scene();
    const char* type = kPanelTypes[state.range(0)];
    const Node node = type == std::string("settings") ? scene.settings(true)
                                                      : scene.createNode(type, "", "");
    korvel_gui_test::TestEditor editor(ctx);
    for (auto _ : state) {
        editor.clear();
        editor.onSelectionChanged(hl::StringVector{node.id()}, "bench");
        editor.buildNodePanel();
    }
    state.SetLabel(type);
}
BENCHMARK(BM_BuildNodePanel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

/// A texture of the kind (0 checker, 1 noise, 2 file texture on a 1024 x 1024 image).
Node texture(Scene scene, int64_t kind) {
    if (kind == 0) return scene.createNode("checker", "", "");
    if (kind == 1) return scene.createNode("noise", "", "");
    const QString file = QDir::temp().filePath(QStringLiteral("node_panel_bench.png"));
    QImage image(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x & 255, y & 255, 128));
    image.save(file);
    Node node = scene.createNode("fileTexture", "", "");
    node.setPath(hl::String(file.toUtf8().constData()));
    return node;
}

void BM_PreviewUpdate(benchmark::State& state) {
    korvel_gui_test::TestAppCtx* ctx = context();
    if (!ctx) {
        state.SkipWithError("the built-in library did not load");
        return;
    }
    const int threads = state.range(1) == 0 ? 1 : omp_get_num_procs();
    omp_set_num_threads(threads);
    hl::gui::TexturePreview preview(texture(ctx->scene(), state.range(0)), ctx, nullptr);
    for (auto _ : state) preview.updatePreview();
    omp_set_num_threads(omp_get_num_procs());
    static const char* const kinds[] = {"checker", "noise", "fileTexture"};
    state.SetLabel(std::string(kinds[state.range(0)]) + ", " + std::to_string(threads) +
                   " threads");
}
BENCHMARK(BM_PreviewUpdate)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
