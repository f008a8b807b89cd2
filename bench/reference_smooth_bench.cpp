// What a render preparation waits for in two utility nodes: smoothNormals on a mesh of 1,000,000
// triangles in each weighting mode (one thread), and a reference Prep that finds nothing changed
// over a chain of 20 nested files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hl/math.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

extern "C" bool smoothNormalsModify(hl::korvel_sdk::interfaces::INode* modifier, uint32_t* flags,
                                    hl::korvel_sdk::interfaces::INode* node);

namespace {

using namespace hl::korvel_sdk;
namespace fs = std::filesystem;

// A faceted grid of 500 x 1000 quads (1,000,000 triangles) with its points repeated per quad,
// as a mesh stored face by face is: every weld goes through the hash.
struct Grid {
    Scene scene;
    Node mesh;
    Grid() {
        scene.loadDefs("");
        mesh = scene.createNode("mesh", "grid");
        const uint32_t nx = 500, ny = 1000;
        std::vector<hl::math::Vec3f> points;
        std::vector<hl::math::Vec3u> tris;
        points.reserve(size_t(nx) * ny * 4);
        tris.reserve(size_t(nx) * ny * 2);
        for (uint32_t j = 0; j < ny; ++j)
            for (uint32_t i = 0; i < nx; ++i) {
                const uint32_t base = uint32_t(points.size());
                for (uint32_t c = 0; c < 4; ++c) {
                    const float x = float(i + (c == 1 || c == 2)), y = float(j + (c >= 2));
                    points.push_back({x, y, 0.1f * std::sin(x * 0.05f) * std::cos(y * 0.03f)});
                }
                tris.push_back({base, base + 1, base + 2});
                tris.push_back({base, base + 2, base + 3});
            }
        mesh.input("triangles")
            .setBuffer(hl::BufRef{tris.data(), hl::DataType::Vec3u, tris.size(), 12, 0, false});
        mesh.input("steps").input(uint64_t(0)).input("points").setBuffer(
            hl::BufRef{points.data(), hl::DataType::Pos3f, points.size(), 12, 0, false});
    }
};

void BM_SmoothNormals(benchmark::State& state) {
    static Grid grid;
    const char* modes[] = {"average", "angleWeighted", "areaWeighted", "angleAndAreaWeighted"};
    Node modifier = grid.scene.createNode("smoothNormals", "");
    modifier.input("mode").setString(modes[state.range(0)]);
    state.SetLabel(modes[state.range(0)]);
    for (auto _ : state) {
        uint32_t flags = 0;
        benchmark::DoNotOptimize(smoothNormalsModify(modifier.impl(), &flags, grid.mesh.impl()));
    }
}
BENCHMARK(BM_SmoothNormals)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Files n0.ksa -> n1.ksa -> ... -> n19.ksa, each with a sphere and a reference to the next.
struct Chain {
    fs::path dir = fs::temp_directory_path() / "korvel_reference_bench";
    Scene own;
    Node ref;
    Chain() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (int k = 0; k < 20; ++k) {
            Scene s;
            s.loadDefs("");
            Node ball = s.createNode("sphere", "ball");
            ball.parentTo(s.world(true));
            if (k + 1 < 20) {
                Node next = s.createNode("reference", "next");
                next.parentTo(s.world(true));
                next.setPath(dir.string().c_str(), ("n" + std::to_string(k + 1)).c_str(), ".ksa");
            }
            s.write((dir / ("n" + std::to_string(k) + ".ksa")).string().c_str());
        }
        own.loadDefs("");
        ref = own.createNode("reference", "ref");
        ref.setPath(dir.string().c_str(), "n0", ".ksa");
        own.state(true).input("world").setNode(ref);
        ref.nodePrep();
    }
    ~Chain() { fs::remove_all(dir); }
};

void BM_ReferencePrepUnchanged(benchmark::State& state) {
    static Chain chain;
    for (auto _ : state) benchmark::DoNotOptimize(chain.ref.nodePrep());
    state.counters["spheres"] = double(chain.own.nodes("sphere").size());
}
BENCHMARK(BM_ReferencePrepUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
