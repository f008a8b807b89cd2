// The image light's importance map: building it for a 4096 x 2048 HDR image on one worker and
// on sixteen for the image statistics, and sampling one dome direction toward a shading point.
#include <benchmark/benchmark.h>

#include <cmath>

#include "korvel/core/lights/ibl.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"

namespace {

using namespace hl::korvel;

// A sky with a bright band and a small sun, as a 4096 x 2048 RGB float image.
TextureImage* skyImage() {
    constexpr uint32_t w = 4096, h = 2048;
    auto* image = new TextureImage;
    image->allocate(uint64_t(w) | (uint64_t(h) << 32), TextureImageFormat::Rgb32f);
    image->width = w;
    image->height = h;
    float* p = image->floats();
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float band = y < h / 2 ? 0.2f + 0.8f * float(y) / float(h / 2) : 0.05f;
            const float sun = (x / 16 == 100 && y / 16 == 30) ? 5000.0f : 0.0f;
            for (uint32_t c = 0; c < 3; ++c) *p++ = band * (1.0f + 0.1f * float(c)) + sun;
        }
    }
    return image;
}

void BM_ImportanceMapBuild(benchmark::State& state) {
    IblEmitter emitter;
    emitter.image = skyImage();
    IblSphericalMap map;
    for (auto _ : state) {
        map.create(emitter, kIlluminationIllumination, uint32_t(state.range(0)));
        benchmark::DoNotOptimize(map.distribution.total);
    }
}
BENCHMARK(BM_ImportanceMapBuild)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DomeSampleLight(benchmark::State& state) {
    IblEmitter emitter;
    emitter.image = skyImage();
    IblSphericalMap map;
    map.create(emitter, kIlluminationIllumination, 0);
    map.radius = 10;
    map.areaTerm = 100 * 0.006135923151542565f;
    Instance instance;
    HitGeometry hit;
    hit.shadingNormal = hit.geometricNormal = {0, 0, 1};
    uint32_t n = 0, accepted = 0;
    for (auto _ : state) {
        LightSample sample;
        sample.flags = LightSample::kFrontSide;
        // A low-discrepancy walk over the three numbers.
        const float u[2] = {float(std::fmod(n * 0.618034, 1.0)),
                            float(std::fmod(n * 0.754878, 1.0))};
        const float choice = float(std::fmod(n * 0.569840, 1.0));
        accepted += map.sampleEmission(sample, instance, hit, choice, u);
        benchmark::DoNotOptimize(sample.pdf);
        ++n;
    }
    state.counters["accepted"] = benchmark::Counter(accepted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DomeSampleLight);

}  // namespace
