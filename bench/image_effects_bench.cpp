// The image side of the lens effects: the threaded 2-D FFT at 1024^2 and 4096^2 on 1 and 16
// threads, the 3 x 3 median of a full-HD image, and bloom over three full-HD planes (its
// kernel built once, as the post-process reuses it). Wall-clock time: the calling thread
// waits for its workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "korvel/core/image/fft2d.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/image/lens_effects.h"
#include "korvel/core/tonemap/tonemapping.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;

ImageFloat noise(uint2 size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 2.0f);
    ImageFloat img;
    img.create(size);
    for (uint64_t i = 0; i < img.pixelCount(); ++i) img.data[i] = d(rng);
    return img;
}

void BM_Fft2d(benchmark::State& state) {
    const uint32_t side = uint32_t(state.range(0)), threads = uint32_t(state.range(1));
    ImageComplex img;
    img.create({side, side});
    img.clear();
    img.at(side / 3, side / 5) = {1.0f, 0.0f};
    // One forward and one inverse transform per iteration.
    for (auto _ : state) {
        Fft2d::transformComplex(img, Fft2d::Forward, threads);
        Fft2d::transformComplex(img, Fft2d::Inverse, threads);
    }
}
BENCHMARK(BM_Fft2d)
    ->ArgsProduct({{1024, 4096}, {1, 16}})
    ->ArgNames({"side", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MedianFullHd(benchmark::State& state) {
    const ImageFloat source = noise({1920, 1080}, 1);
    for (auto _ : state) {
        state.PauseTiming();
        ImageFloat img(source);
        state.ResumeTiming();
        img.median();
        benchmark::DoNotOptimize(img.data);
    }
}
BENCHMARK(BM_MedianFullHd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every pixel blooms fully.
class Saturating final : public Tonemapping {
public:
    float3 map(float3& out, const float3& in) const override {
        out = {in.x, 100.0f, in.z};
        return out;
    }
};

void BM_BloomFullHd(benchmark::State& state) {
    hl::korvel_sdk::Scene scene;
    scene.loadDefs("load-core-nodes-only");
    hl::korvel_sdk::Node camera = scene.createNode("camera", "cam");
    hl::korvel_sdk::Node sensor = scene.createNode("sensor", "sensor");
    camera.input("sensor").setNode(sensor);
    scene.settings(true).input("camera").setNode(camera);
    sensor.input("bloom").input("apply").setString("atEnd");
    sensor.input("bloom").input("uniform").setReal(0.5);

    LensEffects effects;
    effects.update(scene);
    const Saturating tonemap;
    ImageFloat planes[3] = {noise({1920, 1080}, 2), noise({1920, 1080}, 3), noise({1920, 1080}, 4)};
    // The first call builds the kernel; time the applications that reuse it.
    effects.applyBloom(planes[0], planes[1], planes[2], {}, &tonemap, 16, 0, 1);
    for (auto _ : state)
        effects.applyBloom(planes[0], planes[1], planes[2], {}, &tonemap, 16, 0, 1);
}
BENCHMARK(BM_BloomFullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
