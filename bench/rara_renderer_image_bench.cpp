// The shared renderer's image hand-over at 1920 × 1080: storing an engine image (flip, scale,
// copy into the pass table) and reading it back for the Render View.

#include <benchmark/benchmark.h>

#include <vector>

#include "rara/host_control.h"
#include "renderer/renderer.h"

namespace {

constexpr uint64_t kWidth = 1920, kHeight = 1080;

// The vectors are declared before the image, so they are filled when it takes their pointers and
// are destroyed only after it.
struct FullHdImage {
    FullHdImage() : rgbf(kWidth * kHeight), rgba8(kWidth * kHeight) {
        // Blue cycles through 0 to 6/7. As 1920 leaves a remainder of 2 when divided by 7, the
        // pattern shifts from row to row.
        for (size_t i = 0; i < rgbf.size(); ++i) rgbf[i] = {0.25f, 0.5f, float(i % 7) / 7.0f};
        image = hl::korvel_sdk::Image(kWidth, kHeight, {}, rgba8.data(), rgbf.data());
    }
    std::vector<hl::math::RgbT<float>> rgbf;
    std::vector<hl::math::RgbaT<unsigned char>> rgba8;
    hl::korvel_sdk::Image image;
};

void BM_OnImage(benchmark::State& state) {
    rara_host::reset();
    hl::korvel_rara::Renderer renderer;
    const FullHdImage source;
    // The pass name stays the same, so iterations after the first store to a name already used.
    for (auto _ : state) renderer.onImage("beauty", source.image);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight));
}
BENCHMARK(BM_OnImage)->Unit(benchmark::kMillisecond);

void BM_PassImage(benchmark::State& state) {
    rara_host::reset();
    hl::korvel_rara::Renderer renderer;
    const FullHdImage source;
    // Stores the image that passImage reads back; done once, so the loop times only the reading.
    renderer.onImage("beauty", source.image);
    hl::korvel_rara::Region region;
    MImage image;
    for (auto _ : state) benchmark::DoNotOptimize(renderer.passImage("beauty", region, image));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight));
}
BENCHMARK(BM_PassImage)->Unit(benchmark::kMillisecond);

}  // namespace
