// Importing one large USD mesh: 1,000,000 faces of three, four and five corners over a grid of
// points, two UV sets and 100 material subsets, written as a text layer. Once from the file
// (parse, compose and read), once from the open stage (the mesh reader and its bindings, with and
// without the engine's optimisation of the mesh).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/korvel_sdk.h"
#include "korvel_sdk/usd/stage.h"
#include "korvel_sdk/usd/xform_cache.h"

using namespace hl::korvel_sdk;

namespace {

constexpr int kSide = 1000;  // cells per row: kSide * kSide faces
constexpr int kFaces = kSide * kSide;
constexpr int kSubsets = 100;

std::string generateMesh() {
    std::ostringstream s;
    s << "#usda 1.0\n(\n    defaultPrim = \"World\"\n    upAxis = \"Z\"\n"
         "    metersPerUnit = 1\n)\n"
         "def Xform \"World\" {\n def Scope \"Looks\" {\n";
    for (int m = 0; m < kSubsets; ++m)
        s << "  def Material \"M" << m << "\" { def Shader \"S\" { uniform token info:id = "
          << "\"UsdPreviewSurface\"\n   color3f inputs:diffuseColor = (" << (m % 10) / 10.0
          << ", 0.5, 0.5) } }\n";
    s << " }\n def Mesh \"Grid\" {\n  int[] faceVertexCounts = [";
    const int row = kSide + 2;  // one spare column for the pentagons' fifth corner
    for (int f = 0; f < kFaces; ++f) s << (f ? ", " : "") << 3 + f % 3;
    s << "]\n  int[] faceVertexIndices = [";
    for (int f = 0; f < kFaces; ++f) {
        const int x = f % kSide, y = f / kSide;
        const int a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
        s << (f ? ", " : "") << a << ", " << b << ", " << c;
        if (f % 3 >= 1) s << ", " << d;
        if (f % 3 == 2) s << ", " << b + 1;
    }
    s << "]\n  point3f[] points = [";
    const int points = row * (kSide + 1);
    for (int p = 0; p < points; ++p)
        s << (p ? ", " : "") << "(" << p % row << ", " << p / row << ", 0)";
    s << "]\n";
    for (const char* set : {"st", "st1"}) {
        s << "  texCoord2f[] primvars:" << set << " = [";
        for (int p = 0; p < points; ++p)
            s << (p ? ", " : "") << "(" << double(p % row) / row << ", " << double(p / row) / row
              << ")";
        s << "] (interpolation = \"vertex\")\n";
    }
    s << "  uniform token subsetFamily:materialBind:familyType = \"partition\"\n";
    for (int m = 0; m < kSubsets; ++m) {
        s << "  def GeomSubset \"S" << m << "\" {\n   uniform token elementType = \"face\"\n"
          << "   uniform token familyName = \"materialBind\"\n   int[] indices = [";
        const int per = kFaces / kSubsets;
        for (int i = 0; i < per; ++i) s << (i ? ", " : "") << m * per + i;
        s << "]\n   rel material:binding = </World/Looks/M" << m << ">\n  }\n";
    }
    s << " }\n}\n";
    return s.str();
}

const std::string& meshFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/korvel_usd_mesh_bench_" + std::to_string(getpid()) + ".usda";
        std::ofstream(p) << generateMesh();
        std::atexit([] { std::remove(meshFile().c_str()); });
        return p;
    }();
    return path;
}

Scene& defs() {
    static Scene scene = [] {
        Scene s;
        s.loadDefs("");
        return s;
    }();
    return scene;
}

// The prims of an open stage read into a fresh scene, as the import's walk reads them; without
// `optimise` the engine's mesh optimisation is left out.
void readStage(std::unique_ptr<usd::Stage> stage, bool optimise = true) {
    Scene scene = defs().clone();
    importers::UsdImportContext context(meshFile().c_str(), scene, nullptr, nullptr, false);
    usd::XformCache cache;
    if (!optimise) context.optimizeMesh = nullptr;
    context.stage = std::move(stage);
    context.xformCache = &cache;
    context.rootId = "grid_usda";
    context.defsScene = defs().clone();
    context.bindingPurposes.push_back("full");
    context.bindingPurposes.push_back("");
    const Node root = context.findOrCreateNode("xform", "grid_usda", "grid.usda");
    context.readPrim(Node(), root, context.stage->pseudoRoot());
    benchmark::DoNotOptimize(scene.findNode("grid_usda_World_Grid"));
}

void BM_UsdMeshFromText(benchmark::State& state) {
    meshFile();
    defs();
    for (auto _ : state) readStage(usd::Stage::open(meshFile()));
    state.SetItemsProcessed(state.iterations() * kFaces);
}
BENCHMARK(BM_UsdMeshFromText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UsdMeshReader(benchmark::State& state) {
    meshFile();
    defs();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<usd::Stage> stage = usd::Stage::open(meshFile());
        state.ResumeTiming();
        readStage(std::move(stage), state.range(0) != 0);
    }
    state.SetItemsProcessed(state.iterations() * kFaces);
}
// Argument 1: with the engine's optimisation of the mesh, 0: the reader alone.
BENCHMARK(BM_UsdMeshReader)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
