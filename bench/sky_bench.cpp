// One escaping ray's look at the daylight sky: the eight wavelengths of a path evaluated from
// the cooked states, as the render threads ask it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_shading.h"
#include "korvel/core/lights/hosek_sky.h"
#include "korvel/core/scene/scene.h"

namespace {

using namespace hl::korvel;

// Directions spread over the whole sphere, the lower half through the "ground" blend.
float3 direction(uint32_t i) {
    const float a = float(i & 63) * 0.0981748f;
    const float z = -0.95f + 1.9f * float((i >> 6) & 31) / 31.0f;
    const float r = std::sqrt(1.0f - z * z);
    return {r * std::cos(a), r * std::sin(a), z};
}

void BM_SkyRadiance(benchmark::State& state) {
    HosekSky sky;
    sky.turbidity = 3.5f;
    sky.lowerDome = kLowerDomeGround;
    rgbToSkySpectrum(sky.albedoSpectrum, {0.2f, 0.25f, 0.3f});
    sky.sunDirection[0] = 0.3f;
    sky.sunDirection[1] = 0.5f;
    sky.sunDirection[2] = 0.8124f;
    sky.sunCosZenith = 0.8124f;
    Scene scene;
    sky.prepare(scene);
    uint32_t i = 0;
    for (auto _ : state) {
        Spectral8 out;
        sky.radiance(out, bench::wavelengthSet(i), direction(i), {0, 0}, kIlluminationBackground);
        ++i;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SkyRadiance);

}  // namespace
