// Composing a stage whose class prims each inherit (or reference) the two of the level below:
// the root prim reaches every class along 2^depth routes. The text is read once; the timed
// part is the composition alone. Time should grow with the depth (the file's size), not with
// the number of routes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "korvel_sdk/usd/stage.h"
#include "korvel_sdk/usd/usda_reader.h"

namespace usd = hl::korvel_sdk::usd;

namespace {

std::string diamondText(int depth, bool references) {
    const char* arc = references ? "references" : "inherits";
    const char* kind = references ? "over" : "class";
    auto level = [](int i, char side) { return "L" + std::to_string(i) + side; };
    auto arcs = [&](int below) {
        return std::string(" (") + arc + " = [</" + level(below, 'a') + ">, </" +
               level(below, 'b') + ">])";
    };
    std::string text = "#usda 1.0\n\ndef Xform \"A\"" + arcs(1) + " {}\n";
    for (int i = 1; i <= depth; ++i) {
        for (char side : {'a', 'b'}) {
            text += std::string(kind) + " \"" + level(i, side) + "\"";
            if (i < depth) {
                text += arcs(i + 1) + " {}\n";
            } else {
                text += side == 'b' ? " { def Sphere \"S\" {} }\n" : " {}\n";
            }
        }
    }
    return text;
}

void composeDiamond(benchmark::State& state, bool references) {
    const int depth = int(state.range(0));
    std::string error;
    const std::shared_ptr<const usd::Layer> layer =
        usd::readUsdaText(diamondText(depth, references), "/mem/diamond.usda", nullptr, &error);
    if (!layer) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<usd::Stage> stage = usd::Stage::open(
            "/mem/diamond.usda",
            [&layer](const std::string&) -> std::shared_ptr<const usd::Layer> { return layer; },
            nullptr);
        if (!stage) {
            state.SkipWithError("the stage did not open");
            return;
        }
        benchmark::DoNotOptimize(stage->primAtPath(usd::SdfPath("/A/S")));
    }
    state.SetComplexityN(depth);
}

void BM_DiamondInherits(benchmark::State& state) { composeDiamond(state, false); }
void BM_DiamondReferences(benchmark::State& state) { composeDiamond(state, true); }

BENCHMARK(BM_DiamondInherits)->DenseRange(8, 20, 2)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiamondReferences)
    ->DenseRange(8, 20, 2)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
