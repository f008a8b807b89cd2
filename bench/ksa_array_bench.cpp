// Reading one node's long array from ksa text: a transform whose children are 10,000 and
// 30,000 point lights, each appended with ".children[*] = name;". The time should grow with
// the array's length, about 3 x from the first size to the second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "korvel_sdk/scene.h"

namespace {

using hl::korvel_sdk::Scene;

std::string lightsText(int count) {
    std::string text = "xform world:\n";
    for (int k = 0; k < count; ++k) text += "  .children[*] = l" + std::to_string(k) + ";\n";
    for (int k = 0; k < count; ++k) text += "pointLight l" + std::to_string(k) + ";\n";
    return text;
}

void BM_ReadChildren(benchmark::State& state) {
    const hl::String text(lightsText(int(state.range(0))).c_str());
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        scene->loadDefs("load-core-nodes-only");
        state.ResumeTiming();
        if (!scene->parse(text)) state.SkipWithError("the text did not read");
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReadChildren)
    ->Name("ReadKsaChildren")
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
