// The navigation levels and fill lists that every render's set-up builds for its resolution,
// on all cores and on one (the build runs beside the set-up's other steps).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "korvel/core/vantor/cpu/navigation.h"

namespace {

using namespace hl::korvel;
using namespace hl::korvel::vantor::cpu;

void BM_NavigationLevelsBuild(benchmark::State& state) {
    const uint2 size{uint32_t(state.range(0)), uint32_t(state.range(1))};
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                      size_t(state.range(2)));
    NavigationLevels nav;
    for (auto _ : state) {
        if (!nav.build(size, {0, 0}, size)) {
            state.SkipWithError("build failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.x) * size.y);
}
// Width, height, cores.
BENCHMARK(BM_NavigationLevelsBuild)
    ->Args({512, 512, 16})
    ->Args({512, 512, 1})
    ->Args({1920, 1080, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
