// The Render View transfer of the plug-in on the stand-in host: one timer tick that copies the
// newest 1920 × 1080 beauty image into the Render View (read from the shared renderer, sent,
// refreshed). The timer ticks every 33 ms, so one transfer has to fit into that.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "exporter/exporter.h"
#include "extensions/extend_rara_nodes.h"
#include "korvelcmd/render_view_transfer.h"
#include "rara/host_control.h"
#include "rara/render_view_control.h"
#include "renderer/renderer.h"

namespace {

constexpr uint64_t kWidth = 1920, kHeight = 1080;

struct FullHdImage {
    explicit FullHdImage(hl::math::RegionT<int> region = {})
        : rgbf(kWidth * kHeight), rgba8(kWidth * kHeight) {
        for (size_t i = 0; i < rgbf.size(); ++i) rgbf[i] = {0.25f, 0.5f, float(i % 7) / 7.0f};
        image = hl::korvel_sdk::Image(kWidth, kHeight, region, rgba8.data(), rgbf.data());
    }
    std::vector<hl::math::RgbT<float>> rgbf;
    std::vector<hl::math::RgbaT<unsigned char>> rgba8;
    hl::korvel_sdk::Image image;
};

/// A camera scene exported into the shared engine, started and paused: the engine counts as
/// running while the bench alone delivers images. The Render View editor is open.
bool startSharedEngine() {
    rara_host::reset();
    rara_host::standardSession();
    rara_host::answerMatching([](const std::string& c) { return c.rfind("progressBar ", 0) == 0; },
                              rara_host::CommandAnswer::ok());
    rara_host::answer("korvelGetCurrentRenderCamera",
                      rara_host::CommandAnswer::ofString("|cam|camShape"));
    hl::korvel_rara::extendRaraNodes();
    if (!rara_host::createRenderGlobals(int(kWidth), int(kHeight))) return false;
    const MObject cam = rara_host::createDagNode("transform", "cam");
    const MObject camShape = rara_host::createDagNode("camera", "camShape", cam);
    MDagPath camPath;
    if (!MDagPath::getAPathTo(camShape, camPath)) return false;
    rara_host::setActiveViewCamera(camPath);
    hl::korvel_rara::sharedExporter().setScene(hl::korvel_rara::sharedScene(), -1.0);
    if (!hl::korvel_rara::reExport()) return false;
    hl::korvel_rara::sharedEngine().pause(true, false);
    rara_host::setRenderEditorExists(true);
    return hl::korvel_rara::sharedEngine().running() && hl::korvel_rara::sharedScene().beautyPass();
}

void stopSharedEngine() {
    hl::korvel_rara::shutdownRenderer();
    hl::korvel_rara::resetScene();
    hl::korvel_rara::clearNewImage();
    hl::korvel_rara::resetRenderView();
}

/// Ticks with a new image each time; a view started anew each time when restart is set.
void transfer(benchmark::State& state, const FullHdImage& source, bool restart,
              uint64_t pixelsSent) {
    if (!startSharedEngine()) {
        state.SkipWithError("the shared engine did not start");
        stopSharedEngine();
        return;
    }
    const hl::String beauty = hl::korvel_rara::sharedScene().beautyPass().name();
    hl::korvel_rara::sharedRenderer().onImage(beauty, source.image);
    for (auto _ : state) {
        state.PauseTiming();
        rara_host::clearJournal();
        if (restart) hl::korvel_rara::resetRenderView();
        hl::korvel_rara::setNewImage();
        state.ResumeTiming();
        hl::korvel_rara::renderViewTick(0.033f, 0.033f, nullptr);
        if (hl::korvel_rara::hasNewImage()) {
            state.SkipWithError("the transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixelsSent));
    stopSharedEngine();
}

// The usual tick: the view was started by an earlier image of the same size.
void BM_RenderViewTransfer(benchmark::State& state) {
    transfer(state, FullHdImage(), false, kWidth * kHeight);
}
BENCHMARK(BM_RenderViewTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first tick after a reset or a size change also starts the Render View render.
void BM_RenderViewTransferStarting(benchmark::State& state) {
    transfer(state, FullHdImage(), true, kWidth * kHeight);
}
BENCHMARK(BM_RenderViewTransferStarting)->Unit(benchmark::kMillisecond)->UseRealTime();

// An IPR region of a quarter of the image: its inside is cut out of the full image and sent.
void BM_RenderViewTransferRegion(benchmark::State& state) {
    transfer(state, FullHdImage({int(kWidth / 2) + 2, int(kHeight / 2) + 2, 480, 270}), false,
             kWidth * kHeight / 4);
}
BENCHMARK(BM_RenderViewTransferRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
