// Importing with Assimp: a generated OBJ of 1,000,000 triangles in 1,000 groups with 1,000
// materials, and the FBX spider of the Assimp test models; the whole import and each pass.
// Height fields of 500,000, 2,000,000 and 4,000,000 triangles with and without normals in the
// file: the import's own normals should cost little beside reading the file.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hl/log.h"
#include "korvel_sdk/importers/assimp_context.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;
using hl::korvel_sdk::importers::AssimpImportContext;

const std::string kSpider = "/usr/share/assimp/models/FBX/spider.fbx";

/// 1,000 groups, each a strip of 500 quads split into 1,000 triangles with its own material.
const std::string& bigObj() {
    static const std::string path = [] {
        const std::string dir =
            (std::filesystem::temp_directory_path() / "korvel_import_bench").string();
        std::filesystem::create_directories(dir);
        const std::string obj = dir + "/big.obj";
        std::ofstream mtl(dir + "/big.mtl");
        std::ofstream out(obj);
        out << "mtllib big.mtl\n";
        uint64_t base = 1;
        for (int g = 0; g < 1000; ++g) {
            mtl << "newmtl m" << g << "\nKd " << (g % 10) * 0.1 << " 0.5 0.5\n";
            out << "o group" << g << "\nusemtl m" << g << "\n";
            for (int k = 0; k <= 500; ++k)
                out << "v " << k << " " << g << " 0\nv " << k << " " << g + 0.5 << " 0\n";
            for (int k = 0; k < 500; ++k) {
                const uint64_t a = base + 2 * k;
                out << "f " << a << " " << a + 2 << " " << a + 1 << "\nf " << a + 2 << " " << a + 3
                    << " " << a + 1 << "\n";
            }
            base += 2 * 501;
        }
        return obj;
    }();
    return path;
}

/// A height field of side x side quads, each split in two, over (side + 1)^2 shared vertices,
/// with "vn" lines (the exact normals of the surface) or without.
std::string heightField(int side, bool withNormals) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / "korvel_import_bench").string();
    std::filesystem::create_directories(dir);
    const std::string obj = dir + "/height_" + std::to_string(side) +
                            (withNormals ? "_vn" : "") + ".obj";
    if (std::filesystem::exists(obj)) return obj;
    const std::string part = obj + ".part";
    {
        std::ofstream out(part);
        char line[128];
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i) {
                const double z = 2 * std::sin(i * 0.07) * std::cos(j * 0.05);
                std::snprintf(line, sizeof line, "v %d %d %.6f\n", i, j, z);
                out << line;
            }
        if (withNormals)
            for (int j = 0; j <= side; ++j)
                for (int i = 0; i <= side; ++i) {
                    const double dx = 0.14 * std::cos(i * 0.07) * std::cos(j * 0.05);
                    const double dy = -0.1 * std::sin(i * 0.07) * std::sin(j * 0.05);
                    const double l = std::sqrt(dx * dx + dy * dy + 1);
                    std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", -dx / l, -dy / l,
                                  1 / l);
                    out << line;
                }
        auto corner = [&](long v) {
            return withNormals ? std::to_string(v) + "//" + std::to_string(v) : std::to_string(v);
        };
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const long a = long(j) * (side + 1) + i + 1, b = a + 1, c = a + side + 1,
                           d = c + 1;
                out << "f " << corner(a) << ' ' << corner(b) << ' ' << corner(d) << "\nf "
                    << corner(a) << ' ' << corner(d) << ' ' << corner(c) << '\n';
            }
    }
    std::filesystem::rename(part, obj);
    return obj;
}

Scene freshScene() {
    Scene scene;
    scene.loadDefs("");
    return scene;
}

/// The whole import of the file into a fresh scene, once per iteration.
void importEachIteration(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene = freshScene();
        Node root;
        AssimpImportContext context(hl::String(path.c_str()), scene, &root, nullptr, false);
        context.optimizeMeshes = nullptr;
        state.ResumeTiming();
        benchmark::DoNotOptimize(context.read());
    }
}

void BM_WholeImport(benchmark::State& state, const std::string& (*file)()) {
    importEachIteration(state, file());
}

enum class Pass { Read, Analyze, Meshes, Instances };

/// One pass over a file that Assimp has read once, into a fresh scene each time.
void BM_Pass(benchmark::State& state, const std::string& (*file)(), Pass pass) {
    const std::string path = file();
    const unsigned flags =
        aiProcess_GenSmoothNormals | aiProcess_RemoveRedundantMaterials | aiProcess_OptimizeMeshes;
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, flags);
    if (!read) {
        state.SkipWithError("Assimp could not read the file");
        return;
    }
    for (auto _ : state) {
        if (pass == Pass::Read) {
            Assimp::Importer again;
            benchmark::DoNotOptimize(again.ReadFile(path, flags));
            continue;
        }
        state.PauseTiming();
        Scene scene = freshScene();
        Node root;
        AssimpImportContext context(hl::String(path.c_str()), scene, &root, nullptr, true);
        context.aiScene = read;
        context.model = scene.createNode("xform", "model");
        if (pass != Pass::Analyze) context.analyzeNode(read->mRootNode);
        if (pass == Pass::Instances) context.readMeshes(read->mRootNode);
        uint64_t counter = 0;
        state.ResumeTiming();
        if (pass == Pass::Analyze) context.analyzeNode(read->mRootNode);
        if (pass == Pass::Meshes) context.readMeshes(read->mRootNode);
        if (pass == Pass::Instances)
            context.readInstances(read->mRootNode, context.model, &counter);
    }
}

const std::string& spider() { return kSpider; }

/// A line "<key>: <n> kB" of /proc/self/status, in MiB; 0 when it cannot be read.
double statusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024;
    return 0;
}

/// The whole import of a height field: range(0) quads a side, range(1) 1 with "vn" lines. The
/// process's peak resident memory while it imports ("peak_MiB", the figure a user's process
/// shows) and what the import added to the memory in use before it ("import_MiB").
void BM_HeightField(benchmark::State& state) {
    const std::string path = heightField(int(state.range(0)), state.range(1) != 0);
    const double before = statusMiB("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    importEachIteration(state, path);
    const double peak = statusMiB("VmHWM");
    state.counters["triangles"] = double(2 * state.range(0) * state.range(0));
    state.counters["peak_MiB"] = peak;
    state.counters["import_MiB"] = peak - before;
}

}  // namespace

BENCHMARK_CAPTURE(BM_WholeImport, big_obj, &bigObj)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_WholeImport, spider_fbx, &spider)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, big_obj_read, &bigObj, Pass::Read)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Pass, big_obj_analyze, &bigObj, Pass::Analyze)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, big_obj_meshes, &bigObj, Pass::Meshes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Pass, big_obj_instances, &bigObj, Pass::Instances)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Pass, spider_read, &spider, Pass::Read)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, spider_meshes, &spider, Pass::Meshes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, spider_instances, &spider, Pass::Instances)
    ->Unit(benchmark::kMillisecond);
// 500,000, 2,000,000 and 3,998,792 triangles, without and with normals in the file.
BENCHMARK(BM_HeightField)
    ->ArgsProduct({{500, 1000, 1414}, {0, 1}})
    ->ArgNames({"side", "vn"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
