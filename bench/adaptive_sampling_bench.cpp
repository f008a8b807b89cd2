// One noise update of adaptive sampling over a 1920 x 1080 image whose pixels all stay alive
// (every pixel noisy), on a region pool of one worker per logical processor; and the creation of
// the sampling state.
#include <benchmark/benchmark.h>

#include "korvel/core/tonemap/tone_operators.h"
#include "korvel/core/vantor/cpu/adaptive_sampling.h"

namespace {

using namespace hl::korvel;
using namespace hl::korvel::vantor::cpu::guiding;

void BM_SensorNoiseUpdate1080p(benchmark::State& state) {
    const uint2 full{1920, 1080};
    RegionPool pool;
    pool.create(0);
    SamplingState sampling;
    if (!sampling.create(full, {0, 0}, full, 1, true, true, true)) {
        state.SkipWithError("no memory");
        return;
    }
    sampling.sensorNoise.threshold = sampling.sensorNoise.thresholds[6];
    sampling.sensorNoise.sampleLimit = 0xFFFFFFFFu;
    Vector2d<float3> radiance;
    Vector2d<uint32_t> counts;
    radiance.create(full);
    counts.create(full);
    ImageFloat stats[8];
    for (ImageFloat& s : stats) s.resizeZeroed({full.x * 2, full.y * 2});
    for (uint32_t p = 0; p < full.x * full.y; ++p) {
        const float y = 0.05f + 0.9f * float(p % 997) / 997.0f;
        radiance.data[p] = {y * 0.95f, y, y * 1.09f};
        counts.data[p] = 64;
    }
    // Estimates spread around the pixel's luminance: every pixel stays noisy.
    for (int k = 0; k < 8; ++k) {
        for (size_t i = 0; i < size_t(full.x) * full.y * 4; ++i)
            stats[k].data[i] = 0.5f + 0.05f * float(k) + 0.001f * float(i % 13);
    }
    Reinhard tone;
    for (auto _ : state) {
        sampling.sensorNoise.update(pool, sampling.alivePixels, radiance, stats, counts, tone,
                                    1.0f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * full.x * full.y);
}
BENCHMARK(BM_SensorNoiseUpdate1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sampling state that production starts from, at the room's 512 x 512: its records, alive
// list and random tables, on the driver thread before the first iteration.
void BM_SamplingStateCreate512(benchmark::State& state) {
    SamplingState sampling;
    for (auto _ : state) {
        const bool ok = sampling.create({512, 512}, {0, 0}, {512, 512}, 1, true, true, true);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_SamplingStateCreate512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
