// A mesh node of 262,144 triangles (the first render's room scene has as many) through the
// render core: its update from the node (buffers borrowed, normals smoothed), its kernel
// build, the top-level build over it, and single-ray queries followed by the hit evaluation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "bench_grid_mesh.h"
#include "hl/random.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;

constexpr uint32_t kGridX = 512, kGridY = 256;  // 2 x 512 x 256 = 262,144 triangles

/// The SDK scene holding the mesh node: a wavy height field, each cell two triangles.
struct MeshNode {
    MeshNode() {
        sdk.loadDefs("");
        Node top = sdk.createNode("xform", "top");
        node = sdk.createNode("mesh", "field");
        node.parentTo(top);
        path = top.firstPathTo(node);
        const uint32_t vx = kGridX + 1, vy = kGridY + 1;
        points.resize(size_t(vx) * vy);
        for (uint32_t y = 0; y < vy; ++y) {
            for (uint32_t x = 0; x < vx; ++x) {
                float3& p = points[size_t(y) * vx + x];
                p.x = x * (20.0f / kGridX) - 10;
                p.y = y * (10.0f / kGridY) - 5;
                p.z = 0.5f * std::sin(p.x * 1.7f) * std::cos(p.y * 2.3f) + 1;
            }
        }
        polygons = korvel_bench::gridTriangles(kGridX, kGridY);
        korvel_bench::setMeshBuffers(node, polygons, points);
    }

    hl::korvel_sdk::Scene sdk;
    Node node;
    hl::korvel_sdk::Path path;
    std::vector<hl::math::Vec4u> polygons;
    std::vector<float3> points;
};

MeshNode& meshNode() {
    static MeshNode m;
    return m;
}

/// The render scene with the mesh placed once and built once.
struct Fixture {
    Fixture() {
        device = kernelNewDevice();
        scene.device = device;
        scene.spacePartition.create(device);
        mesh = scene.newMesh();
        mesh->update(meshNode().path, false);
        instance = new Instance();
        instance->update(10, hl::korvel_sdk::Path(), 1, mesh, Mat4d::identity(), nullptr, nullptr,
                         0);
        scene.instances.push_back(instance);
        build();
    }
    ~Fixture() {
        scene.reset(true);
        kernelReleaseDevice(device);
    }
    void build() {
        scene.spacePartition.buildAsync(scene);
        while (scene.spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    static Fixture& get() {
        static Fixture f;
        return f;
    }

    KernelDevice* device = nullptr;
    Scene scene;
    Mesh* mesh = nullptr;
    Instance* instance = nullptr;
};

void BM_MeshUpdate(benchmark::State& state) {
    MeshNode& m = meshNode();
    for (auto _ : state) {
        Mesh mesh;
        benchmark::DoNotOptimize(mesh.update(m.path, false));
    }
    state.counters["triangles"] = double(m.polygons.size());
}
BENCHMARK(BM_MeshUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeshKernelBuild(benchmark::State& state) {
    Fixture& f = Fixture::get();
    for (auto _ : state) f.mesh->build(f.device);
    state.counters["triangles"] = f.mesh->elementCount();
}
BENCHMARK(BM_MeshKernelBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The top-level build over the built mesh: its instance attached again and the scene committed.
void BM_TopLevelBuild(benchmark::State& state) {
    Fixture& f = Fixture::get();
    for (auto _ : state) f.build();
}
BENCHMARK(BM_TopLevelBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A ray from above toward a random point of the field, then the full hit evaluation.
void BM_RayAndEvaluateHit(benchmark::State& state) {
    Fixture& f = Fixture::get();
    hl::PcgRng rng(state.thread_index() + 1);
    auto uniform = [&] {
        return static_cast<float>(rng.uniformUInt() >> 8) * (1.0f / 16777216.0f);
    };
    uint64_t hits = 0;
    for (auto _ : state) {
        const float o[3] = {uniform() * 20 - 10, uniform() * 10 - 5, 4};
        const float d[3] = {uniform() * 20 - 10 - o[0], uniform() * 10 - 5 - o[1], -3};
        RayHit rh;
        f.scene.spacePartition.intersect(rh, o, d, 0, 3.4e38f);
        if (rh.hit.geomId == kInvalidId) continue;
        float3 local;
        HitGeometry g;
        Frame frame;
        UvSet uvs;
        benchmark::DoNotOptimize(
            f.mesh->evaluateHit(local, g, frame, uvs, rh, *f.instance, nullptr));
        ++hits;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hitRate"] = benchmark::Counter(double(hits) / double(state.iterations()),
                                                   benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_RayAndEvaluateHit)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace
