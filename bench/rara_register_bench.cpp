// The plug-in's load cost: registering every Korvel node type with its attributes on the
// stand-in host, as initializePlugin does.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "node_info.h"
#include "rara/MFnPlugin.h"
#include "rara/host_control.h"

namespace {

using hl::korvel_rara::nodes::NodeInfo;
using hl::korvel_rara::nodes::NodeInfoRegistry;

/// Registers every record of the working registry; the number registered.
int registerAll(MFnPlugin& plugin) {
    NodeInfoRegistry& registry = hl::korvel_rara::nodes::nodeInfos();
    int registered = 0;
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
        for (const NodeInfoRegistry::Entry& e : registry.bucket(b)) {
            const NodeInfo& r = e.record;
            registered += plugin
                              .registerNode(r.typeName, r.typeId, r.creator, r.initialize,
                                            static_cast<MPxNode::Type>(r.nodeType),
                                            &r.classification)
                              .error()
                              ? 0
                              : 1;
        }
    }
    return registered;
}

void BM_RegisterAllNodeTypes(benchmark::State& state) {
    hl::korvel_rara::nodes::nodeInfos();  // built once per process, as the plug-in's first load
    int registered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rara_host::reset();
        MFnPlugin plugin(rara_host::pluginObject("/plugins"), "Korvel", "1", "Any");
        state.ResumeTiming();
        registered = registerAll(plugin);
        benchmark::DoNotOptimize(registered);
    }
    if (uint64_t(registered) != hl::korvel_rara::nodes::nodeInfos().size())
        state.SkipWithError("not every node type registered");
    state.counters["types"] = registered;
}
BENCHMARK(BM_RegisterAllNodeTypes)->Unit(benchmark::kMillisecond);

}  // namespace
