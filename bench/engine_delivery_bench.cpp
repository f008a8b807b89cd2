// What a full-HD render image costs on its way to the client: the copy into the engine's store
// on the render's thread, and the time from posting until an observer holds it (the image
// thread hands images out every 10 ms, so this includes the wait for its next turn).

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Image;

constexpr uint64_t kWidth = 1920;
constexpr uint64_t kHeight = 1080;

struct FullHd {
    std::vector<hl::math::RgbaT<unsigned char>> rgba8{kWidth * kHeight};
    std::vector<hl::math::RgbT<float>> rgbf{kWidth * kHeight};
    Image image{kWidth, kHeight, rgba8.data(), rgbf.data()};
};

/// Counts delivered images and lets the bench wait for the next one.
class Receiver : public hl::korvel_sdk::EngineObserver {
public:
    void onImage(hl::String, Image image) override {
        benchmark::DoNotOptimize(image.rgbf()[0]);
        std::lock_guard<std::mutex> lock(mutex);
        ++received;
        changed.notify_all();
    }
    void waitBeyond(uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return received > count; });
    }
    uint64_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t received = 0;
};

hl::korvel::KorvelObserver* renderSide(Engine& engine) {
    return static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
}

void BM_StoreImage(benchmark::State& state) {
    Engine engine;
    FullHd picture;
    hl::korvel::KorvelObserver* core = renderSide(engine);
    const hl::String pass("beauty");
    for (auto _ : state) core->onImage(pass, picture.image);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 16);
}
BENCHMARK(BM_StoreImage)->Unit(benchmark::kMillisecond);

void BM_PostToObserver(benchmark::State& state) {
    Engine engine;
    Receiver receiver;
    engine.subscribe(&receiver);
    FullHd picture;
    hl::korvel::KorvelObserver* core = renderSide(engine);
    const hl::String pass("beauty");
    for (auto _ : state) {
        const uint64_t before = receiver.count();
        const auto start = std::chrono::steady_clock::now();
        core->onImage(pass, picture.image);
        receiver.waitBeyond(before);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    engine.unsubscribe(&receiver);
}
BENCHMARK(BM_PostToObserver)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
