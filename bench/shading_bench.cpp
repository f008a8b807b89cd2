// One Lambert hit as the CPU solver drives it: set-up, one sampled direction and one light
// evaluation, on a caller-owned shading point.
#include <benchmark/benchmark.h>

#include "bench_shading.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/eval_record.h"

namespace {

using namespace hl::korvel;

void BM_LambertHit(benchmark::State& state) {
    MaterialLambert lambert{hl::korvel_sdk::Node()};
    lambert.update(0.7f, 0.5f, 0.3f);
    lambert.prepare();
    StandardRandomManager rng(0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL);
    EvalRecord record;
    initEvalRecord(record);
    ShadingPointSlot<256> slot{};
    const Spectral8 eta = Spectral8::splat(1.0f);
    const float3 wo{0.0f, 0.6f, 0.8f}, face{0.0f, 0.0f, 1.0f}, wi{0.48f, 0.0f, 0.8774964f};
    uint32_t i = 0;
    for (auto _ : state) {
        ShadingPoint& sp = slot.point;
        bench::resetFlatHit(sp, record, i++);
        const bool ok = lambert.setupShading(sp, rng, wo, face, &eta, nullptr, 255, false);
        ScatterSample sample;
        lambert.sample(sample, rng, sp);
        MaterialEvaluate list;
        lambert.evaluate(list, sp, wi, face);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sample.pdf);
        benchmark::DoNotOptimize(list.count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LambertHit);

}  // namespace
