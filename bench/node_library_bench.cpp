// Loading a user's node library whose types derive deeply: a chain of 800 types, each the base
// of the next, and 30 levels of which each type takes both types of the level before as bases.
// Every type of a chain lists all the types before it, so its entry points are looked up for
// hundreds of bases each.
#include <benchmark/benchmark.h>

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

std::string writeLibrary(const char* name, const std::string& text) {
    const std::string path = std::string("/tmp/korvel_node_library_bench_") + name + ".knd";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// One fresh scene with the built-in definitions per round; only the library's load is timed.
void loadLibrary(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = static_cast<Scene*>(impl_createScene());
        scene->incRef();
        scene->loadDefs(hl::String());
        state.ResumeTiming();
        if (!scene->loadDefs(hl::String(path.c_str()))) state.SkipWithError("load failed");
        state.PauseTiming();
        scene->decRef();
        state.ResumeTiming();
    }
}

void BM_ChainOf800Types(benchmark::State& state) {
    loadLibrary(state, writeLibrary("chain", chainLibrary(800)));
}
BENCHMARK(BM_ChainOf800Types)->Unit(benchmark::kMillisecond);

void BM_DiamondOf30Levels(benchmark::State& state) {
    loadLibrary(state, writeLibrary("diamond", diamondLibrary(30)));
}
BENCHMARK(BM_DiamondOf30Levels)->Unit(benchmark::kMillisecond);

}  // namespace
