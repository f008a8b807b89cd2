// What a render thread pays per image-texture evaluation: the file texture's three filters on a
// 4096 x 4096 cached image over neighbouring UVs, bilinear colour lookups in the linear texels of
// 8-bit sRGB images at scattered UVs (as bounce rays ask), a lookup in the fallback buffer, the
// bump and normal maps, and a Prep that finds nothing changed.
#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

extern "C" bool fileTextureEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool bumpMapEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool normalMapEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace {

using namespace hl::korvel_sdk;

bool writeImage(const std::string& path, int w, int h, int ch, const std::vector<float>& px,
                OIIO::TypeDesc format = OIIO::TypeDesc::FLOAT) {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    if (!out || !out->open(path, OIIO::ImageSpec(w, h, ch, format))) return false;
    const bool ok = out->write_image(OIIO::TypeDesc::FLOAT, px.data());
    return out->close() && ok;
}

struct Images {
    std::filesystem::path dir;
    std::string big, five, tiles256, tiles4096;
    Images() {
        dir = std::filesystem::temp_directory_path() /
              ("korvel_image_texture_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        big = (dir / "big.exr").string();
        five = (dir / "five.tif").string();
        const int n = 4096;
        std::vector<float> px(size_t(n) * n);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) px[size_t(j) * n + i] = float((i ^ j) & 255) / 255;
        }
        writeImage(big, n, n, 1, px);
        writeImage(five, 64, 64, 5, std::vector<float>(64 * 64 * 5, 0.5f));
        tiles256 = (dir / "tiles256.tga").string();
        tiles4096 = (dir / "tiles4096.tga").string();
        writeTiles(tiles256, 256);
        writeTiles(tiles4096, 4096);
    }
    // 8-bit RGB (sRGB by its kind): tiles of varied colours with a gradient in each.
    void writeTiles(const std::string& path, int n) {
        std::vector<float> px(size_t(n) * n * 3);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const unsigned h = unsigned(i / 32) * 73856093u ^ unsigned(j / 32) * 19349663u;
                float* p = &px[(size_t(j) * n + i) * 3];
                p[0] = float(60 + h % 150 + (i % 32)) / 255;
                p[1] = float(60 + (h >> 8) % 150 + (j % 32)) / 255;
                p[2] = float(60 + (h >> 16) % 150) / 255;
            }
        }
        writeImage(path, n, n, 3, px, OIIO::TypeDesc::UINT8);
    }
    ~Images() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Images& images() {
    static Images i;
    return i;
}

struct Graph {
    Scene scene;
    Node tex;
    hl::math::VecT<2, float> sets[16];
    EvalCtx ctx;
    Graph(const char* type, const std::string& file, const char* filter, const char* output) {
        scene.loadDefs("");
        tex = scene.createNode(type, "t");
        tex.setPath(file.c_str());
        tex.input("interpolation").setString(filter);
        tex.nodePrep();
        for (auto& s : sets) s = {0.5f, 0.5f};
        ctx.setOutput(tex.output(output).impl());
        ctx.setUVs(sets);
        ctx.setNumUVs(16);
    }
};

// Neighbouring UVs: one texel apart along a row, as a tile of pixels would ask.
template <class Out>
void run(benchmark::State& state, Graph& g, bool (*eval)(EvalCtx*, void*)) {
    Out out{};
    uint32_t i = 0;
    for (auto _ : state) {
        g.sets[0] = {0.25f + float(i++ & 1023) / 4096, 0.5f};
        eval(&g.ctx, &out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_FileTextureEval(benchmark::State& state) {
    static const char* const filters[] = {"none", "bilinear", "bicubic"};
    Graph g("fileTexture", images().big, filters[state.range(0)], "outColor");
    state.SetLabel(filters[state.range(0)]);
    run<Rgba>(state, g, fileTextureEval);
}
BENCHMARK(BM_FileTextureEval)->DenseRange(0, 2);

Graph& smallTiles() {
    static Graph g("fileTexture", images().tiles256, "bilinear", "outColor");
    return g;
}
Graph& largeTiles() {
    static Graph g("fileTexture", images().tiles4096, "bilinear", "outColor");
    return g;
}

// Bilinear colour lookups at scattered UVs (an R2 sequence) in one shared node, each thread
// with its own context: the texels of a small image stay in cache, a large one's do not.
void BM_ScatteredLinearLookup(benchmark::State& state) {
    Graph& g = state.range(0) == 256 ? smallTiles() : largeTiles();
    hl::math::VecT<2, float> sets[16];
    for (auto& s : sets) s = {0.5f, 0.5f};
    EvalCtx ctx;
    ctx.setOutput(g.tex.output("outColor").impl());
    ctx.setUVs(sets);
    ctx.setNumUVs(16);
    Rgba out{};
    double u = 0.05 * state.thread_index(), v = 0.5;
    for (auto _ : state) {
        u += 0.7548776662466927;
        v += 0.5698402909980532;
        u -= u >= 1 ? 1 : 0;
        v -= v >= 1 ? 1 : 0;
        sets[0] = {float(u), float(v)};
        fileTextureEval(&ctx, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ScatteredLinearLookup)->Arg(256)->Arg(4096)->Threads(1)->Threads(16)->UseRealTime();

void BM_FallbackLookup(benchmark::State& state) {
    Graph g("fileTexture", images().five, "bilinear", "outColor");
    run<Rgba>(state, g, fileTextureEval);
}
BENCHMARK(BM_FallbackLookup);

void BM_BumpMapEval(benchmark::State& state) {
    Graph g("bumpMap", images().big, "none", "outNormal");
    run<Vec3>(state, g, bumpMapEval);
}
BENCHMARK(BM_BumpMapEval);

void BM_NormalMapEval(benchmark::State& state) {
    Graph g("normalMap", images().big, "none", "outNormal");
    run<Vec3>(state, g, normalMapEval);
}
BENCHMARK(BM_NormalMapEval);

void BM_UnchangedPrep(benchmark::State& state) {
    Graph g("fileTexture", images().big, "none", "outColor");
    for (auto _ : state) benchmark::DoNotOptimize(g.tex.nodePrep());
}
BENCHMARK(BM_UnchangedPrep);

}  // namespace
