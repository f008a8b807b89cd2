// One energy-compensation lookup per call, as a rough interface pays it per sample.
#include <benchmark/benchmark.h>

#include "korvel/core/materials/energy_compensation.h"
#include "korvel/core/materials/internal_bsdf_data.h"

using namespace hl::korvel;

namespace {

void BM_CompensateConductorFloat(benchmark::State& state) {
    // The lookups depend on these tables, so a failed load reports an error and ends the bench
    // before timing starts.
    if (!loadInternalBsdfData()) {
        state.SkipWithError("internal BSDF tables did not load");
        return;
    }
    const float2 r{0.4f, 0.6f};
    const float3 wi{0.3f, 0.2f, 0.93f};
    const Spectral8 f0 = Spectral8::splat(0.9f);
    float3 wo{0.4f, 0.1f, 0.1f};
    Spectral8 w = Spectral8::splat(1);
    for (auto _ : state) {
        // Moves only z, by 0.0123 per call until it passes 0.95 and restarts at 0.05, so lookups
        // land at many places in the table rather than one.
        wo.z = wo.z > 0.95f ? 0.05f : wo.z + 0.0123f;
        benchmark::DoNotOptimize(compensateConductorFloat(w, f0, wi, wo, r, 0.5f));
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_CompensateConductorFloat);

void BM_CompensateDielectricFloat(benchmark::State& state) {
    if (!loadInternalBsdfData()) {
        state.SkipWithError("internal BSDF tables did not load");
        return;
    }
    const float2 r{0.3f, 0.3f};
    float3 wo{0.4f, 0.1f, 0.1f};
    Spectral8 w = Spectral8::splat(1);
    float eta = 1.1f;
    for (auto _ : state) {
        wo.z = wo.z > 0.95f ? 0.05f : wo.z + 0.0123f;
        // This sweep restarts after about 41 steps and the one for z after about 75, so the two
        // drift against each other and cover many pairs of angle and index.
        eta = eta > 3.9f ? 1.1f : eta + 0.07f;
        benchmark::DoNotOptimize(compensateDielectricFloat(w, wo, r, 1, eta, 0, 1, true));
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_CompensateDielectricFloat);

}  // namespace
