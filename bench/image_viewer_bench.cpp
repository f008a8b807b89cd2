// What the render panel pays for each delivered frame: the viewer takes the image (its RGB
// copy) and paints it once, for a full-HD and a 4K frame, and one paint at 8x zoom. A full-HD
// frame should stay under 16 ms (one frame at 60 Hz) so that interactive renders stay fluid.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWheelEvent>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "bench/bench_gui.h"
#include "korvel_gui/controls/image_viewer.h"
#include "korvel_sdk/scene.h"

namespace {

using korvel_bench::ensureApplication;
using korvel_bench::frame;

/// A shown 1280 x 720 interactive viewer over an empty scene; a hidden one would not paint.
std::unique_ptr<hl::gui::ImageViewer> shownViewer() {
    auto viewer = std::make_unique<hl::gui::ImageViewer>(nullptr, true, hl::String("beauty"));
    viewer->setScene(hl::korvel_sdk::Scene());
    viewer->resize(1280, 720);
    viewer->show();
    QElapsedTimer timer;
    timer.start();
    while (!(viewer->windowHandle() && viewer->windowHandle()->isExposed()) &&
           timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return viewer;
}

void BM_SetImageAndPaint(benchmark::State& state) {
    ensureApplication();
    const QImage image = frame(int(state.range(0)), int(state.range(1)));
    auto viewer = shownViewer();
    for (auto _ : state) {
        viewer->setImage(image);  // converts and repaints at once
        benchmark::DoNotOptimize(viewer->rgbImage().constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * image.width() * image.height());
}
BENCHMARK(BM_SetImageAndPaint)->Args({1920, 1080})->Args({3840, 2160})->Unit(
    benchmark::kMillisecond);

void BM_PaintAtEightTimesZoom(benchmark::State& state) {
    ensureApplication();
    auto viewer = shownViewer();
    viewer->setImage(frame(1920, 1080));
    const QPointF centre(640, 360);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent notch(centre, viewer->mapToGlobal(centre), QPoint(0, 120), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer.get(), &notch);
    }
    if (viewer->zoom() != 8.0) state.SkipWithError("the view did not zoom to 8x");
    for (auto _ : state) viewer->repaint();
}
BENCHMARK(BM_PaintAtEightTimesZoom)->Unit(benchmark::kMillisecond);

}  // namespace
