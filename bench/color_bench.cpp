// Per-sample colour work of the render core: an RGB colour at a sample's eight wavelengths and
// the perceptual transform adaptive sampling runs three times per active pixel.
#include <benchmark/benchmark.h>

#include <vector>

#include "korvel/core/color/cam16.h"
#include "korvel/core/color/spectral_tables.h"

namespace {

using namespace hl::korvel;

void BM_RgbToSpectral8(benchmark::State& state) {
    ColorMatchingTable cmf(2);
    WavelengthSampler sampler;
    sampler.build(cmf.entries.data, 0);
    float r = 0.2f, g = 0.5f, b = 0.7f;
    uint32_t i = 0;
    for (auto _ : state) {
        const WavelengthSet& set = sampler.sets[i++ & (WavelengthSampler::kSetCount - 1)];
        Spectral8 s = spectralFromRgb8(set, r, g, b);
        benchmark::DoNotOptimize(s);
        r += 1e-7f;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RgbToSpectral8);

void BM_XyzToCam16UcsPerPixel(benchmark::State& state) {
    // A 256 x 256 image of varied colours, one transform per pixel.
    std::vector<float3> pixels(256 * 256);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float t = float(i) / float(pixels.size());
        pixels[i] = {0.05f + 0.9f * t, 0.1f + 0.8f * (1 - t), 0.3f + 0.5f * t * t};
    }
    for (auto _ : state) {
        for (const float3& p : pixels) benchmark::DoNotOptimize(xyzToCam16Ucs(p));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_XyzToCam16UcsPerPixel);

}  // namespace
