// What the desktop GUI pays for its engine bridge and its icons: one full-HD image from a render
// thread until a GUI-thread slot holds it (the deep copy and Qt's queued delivery), and node
// icons over every built-in type, the first time (the cache fills) and cached.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QIcon>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <semaphore>
#include <thread>
#include <vector>

#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::korvel_sdk::Image;

constexpr uint64_t kWidth = 1920;
constexpr uint64_t kHeight = 1080;

/// The GUI's application object, on Qt's offscreen platform unless told otherwise.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "gui_bridge_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);  // lives for the process
}

void BM_ImageThroughBridge(benchmark::State& state) {
    ensureApplication();
    std::vector<hl::math::RgbaT<unsigned char>> rgba8(kWidth * kHeight);
    std::vector<hl::math::RgbT<float>> rgbf(kWidth * kHeight);
    const Image image(kWidth, kHeight, rgba8.data(), rgbf.data());
    hl::gui::EngineObserver bridge;
    QObject context;
    uint64_t received = 0;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, &context,
                     [&](QString, QImage delivered) {
                         benchmark::DoNotOptimize(delivered.constBits());
                         ++received;
                     });

    // A render thread of its own that posts one image each time it is woken.
    std::binary_semaphore go(0);
    std::atomic<bool> stop{false};
    std::thread render([&] {
        const hl::String pass("beauty");
        for (;;) {
            go.acquire();
            if (stop) return;
            bridge.onImage(pass, image);
        }
    });
    for (auto _ : state) {
        const uint64_t before = received;
        const auto start = std::chrono::steady_clock::now();
        go.release();
        while (received == before) QCoreApplication::processEvents();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    go.release();
    render.join();
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ImageThroughBridge)->UseManualTime()->Unit(benchmark::kMillisecond);

hl::korvel_sdk::NodeVector builtInDefinitions() {
    static hl::korvel_sdk::Scene scene;
    static const bool loaded = scene.loadDefs(hl::String());
    (void)loaded;
    return scene.defs(hl::String());
}

// Each type's first request builds its icon engine; a process has one such pass.
void BM_IconForNodeFirst(benchmark::State& state) {
    ensureApplication();
    const hl::korvel_sdk::NodeVector defs = builtInDefinitions();
    for (auto _ : state) {
        for (const hl::korvel_sdk::Node& def : defs)
            benchmark::DoNotOptimize(hl::gui::iconForNode(def).cacheKey());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * defs.size()));
}
BENCHMARK(BM_IconForNodeFirst)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_IconForNodeCached(benchmark::State& state) {
    ensureApplication();
    const hl::korvel_sdk::NodeVector defs = builtInDefinitions();
    for (const hl::korvel_sdk::Node& def : defs) hl::gui::iconForNode(def);
    for (auto _ : state) {
        for (const hl::korvel_sdk::Node& def : defs)
            benchmark::DoNotOptimize(hl::gui::iconForNode(def).cacheKey());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * defs.size()));
}
BENCHMARK(BM_IconForNodeCached)->Unit(benchmark::kMicrosecond);

}  // namespace
