// Parenting many nodes under one, as an import does under the world: each parentTo tests that
// the node is not a child already. Time per node should stay flat as the count grows.
#include <benchmark/benchmark.h>

#include <vector>

#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;

void BM_ParentManyUnderOne(benchmark::State& state) {
    const int64_t count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            Scene scene;
            if (!scene.loadDefs(hl::String())) {
                state.SkipWithError("no node definitions");
                break;
            }
            Node group = scene.createNode("xform", "group");
            std::vector<Node> nodes;
            nodes.reserve(size_t(count));
            for (int64_t i = 0; i < count; ++i) nodes.push_back(scene.createNode("mesh", "obj"));
            state.ResumeTiming();
            for (Node& n : nodes) {
                if (!n.parentTo(group)) {
                    state.SkipWithError("parentTo refused a new node");
                    break;
                }
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ParentManyUnderOne)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
