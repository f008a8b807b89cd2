// What a render thread pays per evaluation of the procedural textures: checker, noise at 3 and
// 10 octaves, voronoi in every mode in 2-D and 3-D, flakes with both distributions, and the
// normal and mask paths of scratches; each on 1 and 16 threads over a sweep of points.
#include <benchmark/benchmark.h>

#include <cstring>

#include "../tests/support/procedural_texture_graphs.h"

namespace {

using korvel_test::ProceduralTextureGraphs;

ProceduralTextureGraphs& graphs() {
    static ProceduralTextureGraphs g;
    return g;
}

const ProceduralTextureGraphs::Case& find(const char* what) {
    for (const auto& c : graphs().cases)
        if (std::strcmp(c.what, what) == 0) return c;
    return graphs().cases.front();
}

void run(benchmark::State& state, const char* what) {
    const ProceduralTextureGraphs::Case& c = find(what);
    hl::math::VecT<2, float> uv[1024];
    std::vector<hl::korvel_sdk::EvalCtx> points;
    for (int k = 0; k < 1024; ++k)
        points.push_back(ProceduralTextureGraphs::point(c, k * 7, &uv[k]));
    double out[4] = {};
    size_t k = 0;
    for (auto _ : state) {
        c.eval(&points[k++ & 1023], out);
        benchmark::DoNotOptimize(out);
    }
}

#define KORVEL_PROCEDURAL_BENCH(name, what)          \
    void name(benchmark::State& s) { run(s, what); } \
    BENCHMARK(name)->Threads(1)->Threads(16)->UseRealTime();

KORVEL_PROCEDURAL_BENCH(BM_Checker, "checker")
KORVEL_PROCEDURAL_BENCH(BM_Noise3Octaves, "noise, 3 octaves")
KORVEL_PROCEDURAL_BENCH(BM_Noise10Octaves, "noise, 10 octaves")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi2dClosest, "voronoi 2D closest")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi2dEdge, "voronoi 2D edge")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi2dVoronoise, "voronoi 2D voronoise")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi2dWatercolor, "voronoi 2D watercolor")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi3dClosest, "voronoi 3D closest")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi3dEdge, "voronoi 3D edge")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi3dVoronoise, "voronoi 3D voronoise")
KORVEL_PROCEDURAL_BENCH(BM_Voronoi3dWatercolor, "voronoi 3D watercolor")
KORVEL_PROCEDURAL_BENCH(BM_FlakesCellNoise, "flakes, cell noise")
KORVEL_PROCEDURAL_BENCH(BM_FlakesVonMisesFisher, "flakes, von Mises-Fisher")
KORVEL_PROCEDURAL_BENCH(BM_ScratchesNormal, "scratches, normal")
KORVEL_PROCEDURAL_BENCH(BM_ScratchesMask, "scratches, mask")

}  // namespace
