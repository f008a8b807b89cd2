// What a render thread pays per evaluation of the texture and colour nodes that sit between a
// surface and its material: texform plain and mirrored with stagger, colorBlend with four
// layers, colorRamp with eight stops, rgbXform with connected adjustments.
#include <benchmark/benchmark.h>

#include "../tests/support/texture_node_graphs.h"

namespace {

using korvel_test::TextureNodeGraphs;

TextureNodeGraphs& graphs() {
    static TextureNodeGraphs g;
    return g;
}

void run(benchmark::State& state, bool (*eval)(hl::korvel_sdk::EvalCtx*, void*),
         const hl::korvel_sdk::Node& node, const char* output) {
    hl::korvel_sdk::EvalCtx ctx = graphs().context(node, output);
    double out[4] = {};
    for (auto _ : state) {
        eval(&ctx, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_TexformPlain(benchmark::State& s) { run(s, texformEval, graphs().texform, "outUV"); }
void BM_TexformMirroredStagger(benchmark::State& s) {
    run(s, texformEval, graphs().mirrored, "outUV");
}
void BM_ColorBlendFourLayers(benchmark::State& s) {
    run(s, colorBlendEval, graphs().blend, "outColor");
}
void BM_ColorRampEightStops(benchmark::State& s) {
    run(s, colorRampEval, graphs().ramp, "outColor");
}
void BM_RgbXformConstant(benchmark::State& s) { run(s, rgbXformEval, graphs().xform, "outColor"); }
void BM_RgbXformConnected(benchmark::State& s) {
    run(s, rgbXformEval, graphs().xformConnected, "outColor");
}

BENCHMARK(BM_TexformPlain);
BENCHMARK(BM_TexformMirroredStagger);
BENCHMARK(BM_ColorBlendFourLayers);
BENCHMARK(BM_ColorRampEightStops);
BENCHMARK(BM_RgbXformConstant);
BENCHMARK(BM_RgbXformConnected);

}  // namespace
