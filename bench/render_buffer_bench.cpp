// What the render panel pays per engine notification: a 1920 x 1080 frame handed to a pass
// that already has its view (`addPass`), and one progress record (`showProgress`). Targets:
// `addPass` under 16 ms (one frame at 60 Hz), `showProgress` under 0.1 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWindow>
#include <cstdlib>

#include "korvel_gui/panels/render_buffer.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "render_buffer_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);  // lives for the process
}

QImage frame(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = uchar(x);
            row[4 * x + 1] = uchar(y);
            row[4 * x + 2] = uchar(x ^ y);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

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

void BM_ShowProgress(benchmark::State& state) {
    ensureApplication();
    korvel_gui_test::TestAppCtx ctx;
    hl::gui::RenderBuffer panel(&ctx);
    showPanel(panel);
    panel.addPass("beauty", frame(64, 64));
    const hl::korvel_sdk::Progress progress("Rendering level 3", 0.4);
    for (auto _ : state) panel.showProgress("beauty", progress);
}
BENCHMARK(BM_ShowProgress)->Unit(benchmark::kMicrosecond);

}  // namespace
