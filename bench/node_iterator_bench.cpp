// Dependency ordering of large scenes: every node reads the one made before it.
#include <benchmark/benchmark.h>

#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/node_iterator.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/instance_counts.h"

namespace {

using hl::korvel_sdk::AttrType;
using namespace hl::korvel_sdk::impl;

void BM_NodeIteratorDependencyOrder(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto* scene = static_cast<Scene*>(impl_createScene());
    scene->incRef();
    hl::ds::Vector<Node*> nodes;
    hl::ds::Vector<Input*> inputs;
    hl::ds::Vector<Output*> outputs;
    for (int64_t k = 0; k < n; ++k) {
        auto* node = new Node(scene, hl::String("texture"),
                              hl::String::format("tex%lld", static_cast<long long>(k)));
        node->quiet = true;
        inputs.push_back(static_cast<Input*>(node->createInput(hl::String("in"), AttrType::Real)));
        outputs.push_back(
            static_cast<Output*>(node->createOutput(hl::String("out"), AttrType::Real)));
        nodes.push_back(node);
    }
    // Linked from the far end, so that each connection's cycle check finds nothing upstream.
    for (int64_t k = n - 1; k > 0; --k) outputs[k - 1]->connect(inputs[k]);
    // Listed newest first, so that the order has to be worked out.
    hl::ds::Vector<Node*> reversed;
    for (int64_t k = n - 1; k >= 0; --k) reversed.push_back(nodes[k]);
    for (auto _ : state) {
        auto* it = new NodeIterator(reversed, true, false);
        benchmark::DoNotOptimize(it->count());
        it->decRef();
    }
    state.SetItemsProcessed(state.iterations() * n);
    for (Node* node : nodes) node->decRef();
    scene->decRef();
}
BENCHMARK(BM_NodeIteratorDependencyOrder)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
