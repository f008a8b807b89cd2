/*
 * Times building, joining, appending to and parsing hl::String values, and hashing raw bytes with
 * hl::hash. The loops that build strings pass the hash or length to DoNotOptimize, so the compiler
 * cannot discard the work. Fixed inputs are made before the loop and stay out of the timing. The
 * benchmarks share no state and can run in any order.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "hl/hash.h"
#include "hl/string.h"

namespace {

void BM_StringFromText(benchmark::State& state) {
    const std::string text(size_t(state.range(0)), 'k');
    for (auto _ : state) {
        hl::String s(text.c_str());
        benchmark::DoNotOptimize(s.hash());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StringFromText)->Arg(8)->Arg(64)->Arg(1024);

void BM_StringFromDouble(benchmark::State& state) {
    double v = 0.125;
    for (auto _ : state) {
        hl::String s(v);
        benchmark::DoNotOptimize(s.len());
        // Each pass formats another value, 0.125, 1.125, 2.125 and so on, so no single text is
        // repeated.
        v += 1.0;
    }
}
BENCHMARK(BM_StringFromDouble);

void BM_StringFromInt(benchmark::State& state) {
    int v = 0;
    for (auto _ : state) {
        hl::String s(v++);
        benchmark::DoNotOptimize(s.len());
    }
}
BENCHMARK(BM_StringFromInt);

void BM_StringConcat(benchmark::State& state) {
    const hl::String a("node_name_"), b("input_value");
    for (auto _ : state) {
        hl::String s = a + b;
        benchmark::DoNotOptimize(s.hash());
    }
}
BENCHMARK(BM_StringConcat);

// Appending piece by piece rebinds to a new text every time (the immutable-string cost).
void BM_StringAppendLoop(benchmark::State& state) {
    for (auto _ : state) {
        hl::String s;
        // The arguments count appends, not characters: 256 appends end in a text of 512.
        for (int i = 0; i < state.range(0); ++i) s << "ab";
        benchmark::DoNotOptimize(s.len());
    }
}
BENCHMARK(BM_StringAppendLoop)->Arg(16)->Arg(256);

void BM_StringParseDouble(benchmark::State& state) {
    const hl::String text("12345.6789");
    for (auto _ : state) {
        double d = 0;
        benchmark::DoNotOptimize(hl::String::parse(text, d));
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_StringParseDouble);

}  // namespace

namespace {

void BM_Hash(benchmark::State& state) {
    const std::string text(size_t(state.range(0)), 'k');
    // Hashes by pointer and length, so no hl::String is built here.
    for (auto _ : state) benchmark::DoNotOptimize(hl::hash(text.data(), text.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Hash)->Arg(8)->Arg(64)->Arg(1024)->Arg(65536);

}  // namespace
