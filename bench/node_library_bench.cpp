// Loading a user's node library whose types derive deeply: chains of 800 and 3,000 types, each
// the base of the next, 30 levels of which each type takes both types of the level before as
// bases, and a wide library of 10,000 types each taking the 100 before it as bases (which lists
// 50 million bases in all: it is refused, and the bench times how soon).
// Every type of a chain lists all the types before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/instance_counts.h"

namespace {

using hl::korvel_sdk::impl::Scene;

const char* const kHead =
    R"({"libInfo": {"name": "Deep", "author": "bench", "description": "deep bases", "url": "",)"
    R"( "prefix": "dp", "version": "1.0.0.0", "sdkVersion": "26.4.0.0"})";

std::string chainLibrary(int types) {
    std::string text = std::string(kHead) + R"(, "dpT0": {"bases": ["maths"]})";
    for (int k = 1; k < types; ++k)
        text += ", \"dpT" + std::to_string(k) + "\": {\"bases\": [\"dpT" + std::to_string(k - 1) +
                "\"]}";
    return text + "}";
}

std::string diamondLibrary(int levels) {
    std::string text = std::string(kHead) +
                       R"(, "dpL0a": {"bases": ["maths"]}, "dpL0b": {"bases": ["maths"]})";
    for (int k = 1; k < levels; ++k)
        for (const char* side : {"a", "b"})
            text += ", \"dpL" + std::to_string(k) + side + "\": {\"bases\": [\"dpL" +
                    std::to_string(k - 1) + "a\", \"dpL" + std::to_string(k - 1) + "b\"]}";
    return text + "}";
}

std::string wideLibrary(int types, int width) {
    std::string text = std::string(kHead) + R"(, "dpW0": {"bases": ["maths"]})";
    for (int k = 1; k < types; ++k) {
        text += ", \"dpW" + std::to_string(k) + "\": {\"bases\": [";
        for (int b = std::max(0, k - width); b < k; ++b)
            text += (b > std::max(0, k - width) ? ", \"dpW" : "\"dpW") + std::to_string(b) + "\"";
        text += "]}";
    }
    return text + "}";
}

std::string writeLibrary(const char* name, const std::string& text) {
    const std::string path = std::string("/tmp/korvel_node_library_bench_") + name + ".knd";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// One fresh scene with the built-in definitions per round; only the library's load is timed.
void loadLibrary(benchmark::State& state, const std::string& path, bool loads = true) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = static_cast<Scene*>(impl_createScene());
        scene->incRef();
        scene->loadDefs(hl::String());
        state.ResumeTiming();
        if (scene->loadDefs(hl::String(path.c_str())) != loads)
            state.SkipWithError(loads ? "load failed" : "not refused");
        state.PauseTiming();
        scene->decRef();
        state.ResumeTiming();
    }
}

void BM_ChainOf800Types(benchmark::State& state) {
    loadLibrary(state, writeLibrary("chain", chainLibrary(800)));
}
BENCHMARK(BM_ChainOf800Types)->Unit(benchmark::kMillisecond);

void BM_ChainOf3000Types(benchmark::State& state) {
    loadLibrary(state, writeLibrary("chain3000", chainLibrary(3000)));
}
BENCHMARK(BM_ChainOf3000Types)->Unit(benchmark::kMillisecond);

void BM_WideLibraryRefused(benchmark::State& state) {
    loadLibrary(state, writeLibrary("wide", wideLibrary(10000, 100)), false);
}
BENCHMARK(BM_WideLibraryRefused)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DiamondOf30Levels(benchmark::State& state) {
    loadLibrary(state, writeLibrary("diamond", diamondLibrary(30)));
}
BENCHMARK(BM_DiamondOf30Levels)->Unit(benchmark::kMillisecond);

}  // namespace
