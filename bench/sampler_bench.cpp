// The CPU solver's sampler: building its tables once per set-up, the value of one dimension and
// the per-path manager's draws (items per second = samples per second).
#include <benchmark/benchmark.h>

#include "korvel/core/vantor/cpu/radical_inverse.h"
#include "korvel/core/vantor/cpu/random_manager_vantor.h"

namespace {

using namespace hl::korvel;
using namespace hl::korvel::vantor::cpu;

const RadicalInverseTables& benchTables() {
    static RadicalInverseTables t;
    static const bool built = t.build(kRadicalInverseSeed);
    (void)built;
    return t;
}

void BM_BuildRadicalInverseTables(benchmark::State& state) {
    RadicalInverseTables t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.build(kRadicalInverseSeed));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildRadicalInverseTables)->Unit(benchmark::kMillisecond);

// One group of dimensions per run: [first, last] share a digit count.
void BM_ScrambledRadicalInverse(benchmark::State& state) {
    const uint16_t* digits = benchTables().digits.data;
    const auto first = uint32_t(state.range(0));
    const auto count = uint32_t(state.range(1) - state.range(0) + 1);
    uint64_t index = 0x12345;
    uint32_t dim = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scrambledRadicalInverse(digits, first + dim, index));
        if (++dim == count) {
            dim = 0;
            ++index;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScrambledRadicalInverse)
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({2, 3})
    ->Args({4, 8})
    ->Args({9, 22})
    ->Args({23, 53})
    ->Args({54, 255});

// A path's typical use: restart at a pixel sample, then pairs of dimensions.
void BM_VantorManagerSample2D(benchmark::State& state) {
    VantorRandomManager<256> m;
    m.tables = &benchTables();
    const auto pairs = uint32_t(state.range(0));
    uint64_t index = 0;
    double2 out;
    for (auto _ : state) {
        m.sampleIndex = index++;
        m.dimension = 0;
        for (uint32_t i = 0; i < pairs; ++i) benchmark::DoNotOptimize(m.sample2D(out));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pairs * 2);
}
BENCHMARK(BM_VantorManagerSample2D)->Arg(8)->Arg(128)->Arg(160);

void BM_VantorManagerSample1Df(benchmark::State& state) {
    VantorRandomManager<256> m;
    m.tables = &benchTables();
    uint64_t index = 0;
    for (auto _ : state) {
        m.sampleIndex = index++;
        m.dimension = 0;
        for (uint32_t i = 0; i < 64; ++i) benchmark::DoNotOptimize(m.sample1Df());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_VantorManagerSample1Df);

// Through the interface, as materials call it.
void BM_VantorManagerVirtualSample1D(benchmark::State& state) {
    VantorRandomManager<256> m;
    m.tables = &benchTables();
    RandomManager* base = &m;
    benchmark::DoNotOptimize(base);
    uint64_t index = 0;
    for (auto _ : state) {
        m.sampleIndex = index++;
        m.dimension = 0;
        for (uint32_t i = 0; i < 64; ++i) benchmark::DoNotOptimize(base->sample1D());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_VantorManagerVirtualSample1D);

}  // namespace
