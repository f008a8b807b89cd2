// Naming many nodes alike, as an import does: every new "obj" takes the first free number after
// the ones already given. Time per node should stay flat as the count grows.
#include <benchmark/benchmark.h>

#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;

void BM_CreateAlikeNamedNodes(benchmark::State& state) {
    const int64_t count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            Scene scene;
            state.ResumeTiming();
            for (int64_t i = 0; i < count; ++i)
                benchmark::DoNotOptimize(scene.createNode("xform", "obj"));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateAlikeNamedNodes)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
