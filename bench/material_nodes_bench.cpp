// What scene preparation pays per material smart node: the Prep of 1,000 glass and 1,000
// urethane nodes in one scene, the first (which creates the hidden networks) and a repeat (which
// finds them again and writes every input anew). The "per_node" counter is the time per node.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel_sdk;

constexpr int kPerType = 1000;

struct Materials {
    Scene scene;
    std::vector<Node> glass, urethane;
    Materials() {
        scene.loadDefs("");
        for (int k = 0; k < kPerType; ++k) {
            glass.push_back(scene.createNode("glass", ("glass" + std::to_string(k)).c_str()));
            urethane.push_back(
                scene.createNode("urethane", ("urethane" + std::to_string(k)).c_str()));
        }
    }
    std::vector<Node>& of(bool isGlass) { return isGlass ? glass : urethane; }
};

void prepAll(std::vector<Node>& nodes) {
    for (Node& n : nodes) benchmark::DoNotOptimize(n.nodePrep());
}

void perNode(benchmark::State& state) {
    state.counters["per_node"] = benchmark::Counter(
        kPerType, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FirstPrep(benchmark::State& state, bool isGlass) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Materials>();
        state.ResumeTiming();
        prepAll(m->of(isGlass));
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    perNode(state);
}

void BM_RepeatPrep(benchmark::State& state, bool isGlass) {
    Materials m;
    prepAll(m.glass);
    prepAll(m.urethane);
    for (auto _ : state) prepAll(m.of(isGlass));
    perNode(state);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FirstPrep, glass, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstPrep, urethane, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RepeatPrep, glass, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepeatPrep, urethane, false)->Unit(benchmark::kMillisecond);
