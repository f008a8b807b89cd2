// Lookup cost of the 256-bucket hash map with String keys (the node tables' pattern).
#include <benchmark/benchmark.h>

#include <vector>

#include "hl/hashmap.h"
#include "hl/string.h"

namespace {

// Measures successful and failed lookups in maps of growing size. Both benchmarks fill their map
// from the same generated keys before the timed loop, then walk a prepared key list round and
// round, so building strings and inserting cost nothing in the result.
std::vector<hl::String> makeKeys(int n) {
    std::vector<hl::String> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) keys.push_back(hl::String::format("node_%d", i));
    return keys;
}

void BM_HashMapStringFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<hl::String> keys = makeKeys(n);
    hl::ds::HashMap<hl::String, int> map;
    for (int i = 0; i < n; ++i) map.set(keys[i], i);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
// Spread over 256 buckets, these sizes average 0.25, 4 and 64 entries per bucket.
BENCHMARK(BM_HashMapStringFind)->Arg(64)->Arg(1024)->Arg(16384);

// Misses scan a whole bucket.
void BM_HashMapStringMiss(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<hl::String> keys = makeKeys(n);
    std::vector<hl::String> absent;
    // The prefix differs from the one in makeKeys, so no lookup can hit at any map size.
    for (int i = 0; i < 256; ++i) absent.push_back(hl::String::format("absent_%d", i));
    hl::ds::HashMap<hl::String, int> map;
    for (int i = 0; i < n; ++i) map.set(keys[i], i);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(absent[i]));
        if (++i == absent.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashMapStringMiss)->Arg(64)->Arg(1024)->Arg(16384);

}  // namespace
