// What a render thread pays per node evaluation: scalarOp with constant inputs (the cached
// values) and with connected ones (each read evaluates the upstream node), and randomNumber on
// 1 and 16 threads (the cost of its shared seed counter).
#include <benchmark/benchmark.h>

#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

// Declared here so that the loops can call the evaluation functions directly; `out` is untyped,
// and both callers pass the address of a double.
extern "C" bool scalarOpEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool randomNumberEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace {

using namespace hl::korvel_sdk;

struct Graph {
    Scene scene;
    // a and b stay unset until connect() creates them.
    Node op, a, b, random;
    Graph() {
        scene.loadDefs("");
        op = scene.createNode("scalarOp", "op");
        op.input("valueA").setReal(2);
        op.input("valueB").setReal(3);
        op.input("operation").setString("multiply");
        // Prepared after the inputs are set, since evaluation with constant inputs reads cached
        // values.
        op.nodePrep();
        random = scene.createNode("randomNumber", "random");
        random.nodePrep();
    }
    void connect() {
        a = scene.createNode("number", "a");
        b = scene.createNode("number", "b");
        a.nodePrep();
        b.nodePrep();
        a.output("outValue").connect(op.input("valueA"));
        b.output("outValue").connect(op.input("valueB"));
        // Prepared again because the inputs have changed from constants to connections since the
        // constructor's call.
        op.nodePrep();
    }
};

// One graph for all threads of BM_RandomNumber, so that they contend for the same node. A
// function-local static is initialised once even when 16 threads arrive together.
Graph& graph() {
    static Graph g;
    return g;
}

void evalScalarOp(benchmark::State& state, bool connected) {
    // A graph of its own, so connecting it leaves the constant case and the shared graph
    // untouched.
    Graph g;
    if (connected) g.connect();
    EvalCtx ctx;
    ctx.setOutput(g.op.output("outValue").impl());
    double v = 0;
    for (auto _ : state) {
        scalarOpEval(&ctx, &v);
        benchmark::DoNotOptimize(v);
    }
}

void BM_ScalarOpConstant(benchmark::State& state) { evalScalarOp(state, false); }
BENCHMARK(BM_ScalarOpConstant);

void BM_ScalarOpConnected(benchmark::State& state) { evalScalarOp(state, true); }
BENCHMARK(BM_ScalarOpConnected);

void BM_RandomNumber(benchmark::State& state) {
    // Each thread has its own context and result; only the node is shared.
    EvalCtx ctx;
    ctx.setOutput(graph().random.output("outValue").impl());
    double v = 0;
    for (auto _ : state) {
        randomNumberEval(&ctx, &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_RandomNumber)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace
