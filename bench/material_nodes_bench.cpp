// What scene preparation pays per material smart node: the Prep of 1,000 nodes of one type in a
// scene of glass, urethane, uber and car-paint nodes, the first (which creates the hidden
// networks) and a repeat (which finds them again and writes every input anew). The uber and car
// paint nodes have every feature on (uber: thin film, a tinted and scattering thin medium, metal,
// subsurface and transmission; car paint: flakes, orange peel, scratches and candy). The
// "per_node" counter is the time per node.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel_sdk;

constexpr int kPerType = 1000;

enum Type { kGlass, kUrethane, kUber, kCarPaint, kTypeCount };
const char* const kTypeNames[kTypeCount] = {"glass", "urethane", "uber", "carPaint"};

void set(const Node& n, const char* object, const char* name, double v) {
    n.input(object).input(name).setReal(v);
}

void everyFeature(const Node& n, Type type) {
    if (type == kUber) {
        set(n, "base", "metallic", 0.5);
        set(n, "transmission", "weight", 0.3);
        set(n, "subsurface", "weight", 0.2);
        set(n, "thinFilm", "thickness", 400);
        set(n, "thinMedium", "weight", 0.5);
        set(n, "thinMedium", "albedo", 0.5);
        n.input("thinMedium").input("color").setRgba(Rgba{1, 0.5, 0.5, 1});
    } else if (type == kCarPaint) {
        set(n, "flakes", "strength", 0.3);
        set(n, "orangePeel", "strength", 0.2);
        set(n, "scratches", "size", 0.5);
    }
}

struct Materials {
    Scene scene;
    std::vector<Node> nodes[kTypeCount];
    Materials() {
        scene.loadDefs("");
        for (int t = 0; t < kTypeCount; ++t) {
            for (int k = 0; k < kPerType; ++k) {
                const std::string name = kTypeNames[t] + std::to_string(k);
                nodes[t].push_back(scene.createNode(kTypeNames[t], name.c_str()));
                everyFeature(nodes[t].back(), Type(t));
            }
        }
    }
};

void prepAll(std::vector<Node>& nodes) {
    for (Node& n : nodes) benchmark::DoNotOptimize(n.nodePrep());
}

void perNode(benchmark::State& state) {
    state.counters["per_node"] = benchmark::Counter(
        kPerType, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FirstPrep(benchmark::State& state, Type type) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Materials>();
        state.ResumeTiming();
        prepAll(m->nodes[type]);
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    perNode(state);
}

void BM_RepeatPrep(benchmark::State& state, Type type) {
    Materials m;
    for (auto& nodes : m.nodes) prepAll(nodes);
    for (auto _ : state) prepAll(m.nodes[type]);
    perNode(state);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FirstPrep, glass, kGlass)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstPrep, urethane, kUrethane)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstPrep, uber, kUber)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstPrep, carPaint, kCarPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RepeatPrep, glass, kGlass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepeatPrep, urethane, kUrethane)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepeatPrep, uber, kUber)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepeatPrep, carPaint, kCarPaint)->Unit(benchmark::kMillisecond);
