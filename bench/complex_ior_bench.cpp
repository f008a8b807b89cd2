// What the render threads pay to read a complexIor node, and what scene preparation pays for
// one: complexIorEval of outIorN (a view into the record) and of outColor from 1 to 16 threads
// at once (the per-thread rate should hold), and the Prep of a gold node (a copy of each of
// gold's two tables and their mean).
#include <benchmark/benchmark.h>

#include "hl/bufref.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

extern "C" bool complexIorEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace {

using namespace hl::korvel_sdk;

struct GoldNode {
    Scene scene;
    Node gold;
    GoldNode() {
        scene.loadDefs("");
        gold = scene.createNode("complexIor", "gold");
        gold.nodePrep();
    }
};

GoldNode& shared() {
    static GoldNode g;
    return g;
}

template <class T>
void evalLoop(benchmark::State& state, const char* output) {
    GoldNode& g = shared();
    EvalCtx ctx;  // one per thread: nothing shared is written
    ctx.setOutput(g.gold.output(output).impl());
    T result{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(complexIorEval(&ctx, &result));
        benchmark::DoNotOptimize(result);
    }
}

void BM_EvalIorN(benchmark::State& state) { evalLoop<hl::BufRef>(state, "outIorN"); }
void BM_EvalColor(benchmark::State& state) { evalLoop<Rgba>(state, "outColor"); }

void BM_PrepGold(benchmark::State& state) {
    GoldNode g;
    for (auto _ : state) benchmark::DoNotOptimize(g.gold.nodePrep());
}

}  // namespace

BENCHMARK(BM_EvalIorN)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_EvalColor)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_PrepGold)->Unit(benchmark::kMicrosecond);
