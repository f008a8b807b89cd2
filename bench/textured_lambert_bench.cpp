// One textured-Lambert shading-point evaluation as a render thread makes it: the hit's place
// noted, the reflectance bound from the material's binding and evaluated through a file texture
// (bilinear, a 4096 x 4096 8-bit sRGB image), on one thread and on 16 at once. Every thread walks
// its own rows of the image one texel per evaluation, as neighbouring pixels would. The per-thread
// rate per second of the thread's own processor time ("evals/thread-cpu-s") holds on a busy
// machine; at 16 threads it should stay within 10 % of the one-thread rate, as nothing the
// threads share is written.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvel/core/materials/material.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/instance.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

constexpr int kSize = 4096;

// Tiles of varied greys with a gradient, as an uncompressed 24-bit TGA (sRGB by its kind).
bool writeImage(const std::string& path) {
    std::vector<unsigned char> bytes(18, 0);
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = bytes[14] = kSize & 0xFF;
    bytes[13] = bytes[15] = kSize >> 8;
    bytes[16] = 24;
    bytes.reserve(bytes.size() + size_t(kSize) * kSize * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const unsigned h = unsigned(x / 64) * 73856093u ^ unsigned(y / 64) * 19349663u;
            const int base = 60 + int(h % 150);
            bytes.push_back(static_cast<unsigned char>(base + (x % 64) / 2));
            bytes.push_back(static_cast<unsigned char>(base + (y % 64) / 2));
            bytes.push_back(static_cast<unsigned char>(base));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

struct TexturedLambert {
    TexturedLambert() {
        dir = std::filesystem::temp_directory_path() /
              ("korvel_textured_lambert_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ok = writeImage((dir / "tiles.tga").string()) && sdk.loadDefs("");
        Node lambert = sdk.createNode("lambert", "tiles");
        Node image = sdk.createNode("fileTexture", "tilesImage");
        ok = ok && image.setPath((dir / "tiles.tga").c_str()) &&
             image.input("interpolation").setString("bilinear") &&
             lambert.input("reflectance").connect(image.output("outColor")) && image.nodePrep();
        material = std::make_unique<MaterialLambert>(lambert);
        material->update(0.8f, 0.8f, 0.8f);
        material->prepare();
        ok = ok && material->reflectanceConnected;
    }
    ~TexturedLambert() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir;
    hl::korvel_sdk::Scene sdk;
    std::unique_ptr<MaterialLambert> material;
    Instance instance;
    bool ok = false;
};

TexturedLambert& textured() {
    static TexturedLambert t;
    return t;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void BM_TexturedLambertEval(benchmark::State& state) {
    TexturedLambert& t = textured();
    if (!t.ok) {
        state.SkipWithError("the textured material could not be set up");
        return;
    }
    EvalRecord record;
    initEvalRecord(record);
    UvSet uvs{};
    const float3 at{0, 0, 0};
    const Frame frame({0, 0, 1});
    const Aabbf bounds;
    const float step = 1.0f / kSize;
    float u = 0, v = (float(state.thread_index()) * 97 + 0.5f) * step;
    float3 sum{0, 0, 0};
    const double before = threadSeconds();
    for (auto _ : state) {
        uvs.uv[0][0] = u;
        uvs.uv[0][1] = v;
        bindEvalCtxHit(record, t.instance, &uvs, at, frame, bounds);
        bindEvalInput(record, t.material->reflectanceBinding);
        record.ctx.setForLinear(false);
        const float3 rgb = evalRgb(record);
        sum = sum + rgb;
        u += step;
        if (u >= 1) {
            u = 0;
            v += step;
            if (v >= 1) v = 0;
        }
    }
    const double cpu = threadSeconds() - before;
    benchmark::DoNotOptimize(sum);
    const double evals = double(state.iterations());
    state.counters["evals/s"] = benchmark::Counter(evals, benchmark::Counter::kIsRate);
    if (cpu > 0) {
        state.counters["evals/thread-cpu-s"] =
            benchmark::Counter(evals / cpu, benchmark::Counter::kAvgThreads);
    }
}
BENCHMARK(BM_TexturedLambertEval)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace
