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
    ShadingPointSlot<256> slot{};
    bench::shadeFlatHits(state, lambert, slot, 255, false);
}
BENCHMARK(BM_LambertHit);

}  // namespace
