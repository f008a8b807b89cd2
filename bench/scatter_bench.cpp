// Procedural geometry on a mesh: 1,000,000 random points, 1,000,000 grass blades grown from
// them, and a scatter node placing 1,000,000 copies on the same mesh.
#include <benchmark/benchmark.h>

#include <cmath>

#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

// Three benchmarks share one lazily built field: random points are scattered over its mesh, grass
// is grown from such points, and a scatter node's copies are placed on it. The SDK nodes supply
// the settings and the scene path, while the geometry is written straight into the render core's
// mesh. Each benchmark does its set-up before the timing loop and takes its item rate from the
// size of the last output.
constexpr uint32_t kCells = 200;  // 200 x 200 quads over 10 x 10: area 100

/// A wavy 10 x 10 grid with normals and one UV channel, and the nodes that read it.
struct Field {
    Field() {
        sdk.loadDefs("");
        Node top = sdk.createNode("xform", "top");
        meshNode = sdk.createNode("mesh", "field");
        meshNode.parentTo(top);
        path = top.firstPathTo(meshNode);
        grass = sdk.createNode("grass", "lawn");
        grass.input("density").setUInt(10000);
        grass.input("maxBlades").setUInt(20000000);
        scatter = sdk.createNode("scatter", "stones");
        scatter.input("density").setInt(10000);
        // Density 10000 over an area of about 100 asks for about 1,000,000 copies, so this cap
        // sits at the expected count, while the blade cap above is twenty times higher.
        scatter.input("maxInstances").setInt(1000000);
        scatter.input("densityMultiplier").setReal(1);

        // One more point than cells per side: 201 x 201 = 40,401 points for 40,000 quads. Points,
        // normals and UVs share the index y * n + x.
        const uint32_t n = kCells + 1;
        mesh.points.create(uint64_t(n) * n);
        mesh.normals.create(uint64_t(n) * n);
        mesh.uvs.create(uint64_t(n) * n);
        for (uint32_t y = 0; y < n; ++y) {
            for (uint32_t x = 0; x < n; ++x) {
                const uint64_t i = uint64_t(y) * n + x;
                const float u = float(x) / kCells, v = float(y) / kCells;
                mesh.points[i] = {u * 10, v * 10, 0.05f * std::sin(u * 20)};
                mesh.normals[i] = {0, 0, 1};
                mesh.uvs[i] = {u, v};
            }
        }
        mesh.settings.uvSetCount = 1;
        mesh.polygons.create(uint64_t(kCells) * kCells);
        for (uint32_t y = 0; y < kCells; ++y) {
            for (uint32_t x = 0; x < kCells; ++x) {
                // Corners run counter-clockwise seen from +z, which agrees with the normals. The
                // first quad is 0, 1, 202, 201.
                const uint32_t a = y * n + x;
                mesh.polygons[uint64_t(y) * kCells + x] = {a, a + 1, a + n + 1, a + n};
            }
        }
    }

    // Declared before the nodes and the path, so it is destroyed after them.
    hl::korvel_sdk::Scene sdk;
    Node meshNode, grass, scatter;
    hl::korvel_sdk::Path path;
    Mesh mesh;
};

Field& field() {
    // Built on the first call and kept until the program exits, so an input changed by one
    // benchmark stays changed for the next.
    static Field f;
    return f;
}

void BM_RandomPoints(benchmark::State& state) {
    Field& f = field();
    ScatterOutput out;
    for (auto _ : state) {
        f.mesh.scatterElements(out, f.grass.input("density"), f.grass.input("maxBlades"));
        benchmark::DoNotOptimize(out.positions.data);
    }
    state.counters["points"] = double(out.positions.size);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.positions.size));
}
BENCHMARK(BM_RandomPoints)->Unit(benchmark::kMillisecond);

void BM_GrassBlades(benchmark::State& state) {
    Field& f = field();
    ScatterOutput roots;
    f.mesh.scatterElements(roots, f.grass.input("density"), f.grass.input("maxBlades"));
    // The roots above were scattered from the density and blade cap alone; the multiplier is set
    // for the growth step, which gets the whole node.
    f.grass.input("densityMultiplier").setReal(1);
    // Lives across iterations, so from the second one on the call updates blades that already
    // exist.
    Grass blades;
    for (auto _ : state) {
        blades.createOrUpdate(f.path, f.grass, roots);
        benchmark::DoNotOptimize(blades.controlVertices.data);
    }
    state.counters["blades"] = double(blades.curveStarts.size);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(blades.curveStarts.size));
}
BENCHMARK(BM_GrassBlades)->Unit(benchmark::kMillisecond);

void BM_ScatterCopies(benchmark::State& state) {
    Field& f = field();
    Scene scene;
    hl::korvel_sdk::NodeVector surfaces;
    surfaces.push_back(f.meshNode);
    hl::ds::HashMap<NodeKey, hl::korvel_sdk::PathVector> paths;
    hl::korvel_sdk::PathVector list;
    list.push_back(f.path);
    // The surface list, the path map and the mesh map must all name the same node, since the node
    // is what links a surface to its paths and its geometry.
    paths.set(f.meshNode, list);
    hl::ds::HashMap<NodeKey, Intersector*> meshes;
    meshes.set(f.meshNode, &f.mesh);
    uint64_t copies = 0;
    for (auto _ : state) {
        // A new vector per iteration, so its allocation and release are timed too; the count is
        // taken before it goes.
        Vector<Mat4f> out;
        scene.scatterNodeInstances(f.scatter, surfaces, paths, meshes, out);
        copies = out.size;
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["copies"] = double(copies);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(copies));
}
BENCHMARK(BM_ScatterCopies)->Unit(benchmark::kMillisecond);

}  // namespace
