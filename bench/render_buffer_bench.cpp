// What the render panel pays per engine notification: a 1920 x 1080 frame handed to a pass
// that already has its view (`addPass`), and one progress record (`showProgress`). Targets:
// `addPass` under 16 ms (one frame at 60 Hz), `showProgress` under 0.1 ms. A record that
// changes the fraction repaints the bar; one that changes nothing shown does not.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWindow>
#include <cstdlib>

#include "bench/bench_gui.h"
#include "korvel_gui/panels/render_buffer.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace {

using korvel_bench::ensureApplication;
using korvel_bench::frame;

/// A shown 1280 x 720 panel; a hidden one would not paint.
void showPanel(hl::gui::RenderBuffer& panel) {
    panel.resize(1280, 720);
    panel.show();
    QElapsedTimer timer;
    timer.start();
    while (!(panel.windowHandle() && panel.windowHandle()->isExposed()) &&
           timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_AddPassIntoExistingView(benchmark::State& state) {
    ensureApplication();
    korvel_gui_test::TestAppCtx ctx;
    hl::gui::RenderBuffer panel(&ctx);
    showPanel(panel);
    const QImage image = frame(1920, 1080);
    panel.addPass("beauty", image);
    for (auto _ : state) {
        panel.addPass("beauty", image);
        QCoreApplication::processEvents();  // the one repaint at the end of the change
    }
}
BENCHMARK(BM_AddPassIntoExistingView)->Unit(benchmark::kMillisecond);

/// A shown panel with one small pass, to which progress records go.
struct ProgressPanel {
    korvel_gui_test::TestAppCtx ctx;
    hl::gui::RenderBuffer panel{&ctx};
    ProgressPanel() {
        showPanel(panel);
        panel.addPass("beauty", frame(64, 64));
    }
};

void BM_ShowProgress(benchmark::State& state) {
    ensureApplication();
    ProgressPanel shown;
    const hl::korvel_sdk::Progress progress("Rendering level 3", 0.4);
    for (auto _ : state) shown.panel.showProgress("beauty", progress);
}
BENCHMARK(BM_ShowProgress)->Unit(benchmark::kMicrosecond);

// Records whose fractions differ, so that every one repaints the bar, in a laid-out panel.
void BM_ShowChangingProgress(benchmark::State& state) {
    ensureApplication();
    ProgressPanel shown;
    QCoreApplication::processEvents();
    const hl::korvel_sdk::Progress records[] = {{"Rendering level 3", 0.4},
                                                {"Rendering level 3", 0.41}};
    size_t i = 0;
    for (auto _ : state) shown.panel.showProgress("beauty", records[i++ % 2]);
}
BENCHMARK(BM_ShowChangingProgress)->Unit(benchmark::kMicrosecond);

}  // namespace
