// The render scene's geometry pass and its transform-only refresh, what an interactive edit
// waits for: 10,000 instances of 100 small meshes (100 groups each placing every mesh), and one
// mesh of 1,000,000 triangles. Each full pass sees the world changed, so every path is visited.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_grid_mesh.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;

/// The first element of the node's "steps", member `name` (created when missing).
hl::korvel_sdk::Input stepMember(const Node& n, const char* name, AttrType type) {
    hl::korvel_sdk::Input steps = n["steps"];
    hl::korvel_sdk::Input e =
        steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    return e.hasInput(name) ? e.input(name) : e.createInput(name, type);
}

/// A mesh node of a flat grid of cells x cells quads, each split into two triangles.
Node gridMesh(hl::korvel_sdk::Scene& sdk, const hl::String& name, uint32_t cells) {
    Node mesh = sdk.createNode("mesh", name);
    const uint32_t n = cells + 1;
    std::vector<float3> points(size_t(n) * n);
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) points[size_t(y) * n + x] = {float(x), float(y), 0};
    }
    korvel_bench::setMeshBuffers(mesh, korvel_bench::gridTriangles(cells, cells), points);
    return mesh;
}

/// An SDK scene and a render scene after its first (fresh) pass.
struct PassScene {
    explicit PassScene(bool many) {
        sdk.loadDefs("");
        world = sdk.world(true);
        if (many) {
            std::vector<Node> meshes;
            for (int m = 0; m < 100; ++m)
                meshes.push_back(gridMesh(sdk, hl::String("mesh") + hl::String::format(m), 2));
            for (int g = 0; g < 100; ++g) {
                Node group = sdk.createNode("xform", hl::String("group") + hl::String::format(g));
                group.parentTo(world);
                mover = group;
                for (Node& mesh : meshes) mesh.parentTo(group);
            }
        } else {
            mover = sdk.createNode("xform", "holder");
            mover.parentTo(world);
            gridMesh(sdk, "big", 708).parentTo(mover);  // 2 x 708 x 708 = 1,002,528 triangles
        }
        scene.renderScene = sdk;
        scene.initReservedSlots();
        pass();
    }
    bool pass() {
        UpdateFlags flags;
        flags.geometry = true;
        return scene.updateGeometries(flags, sdk.paths(hl::String("geometry"), true));
    }

    hl::korvel_sdk::Scene sdk;
    Node world, mover;
    Scene scene;
};

void fullPass(benchmark::State& state, bool many) {
    PassScene s(many);
    for (auto _ : state) {
        s.world.setDirty(true);
        benchmark::DoNotOptimize(s.pass());
    }
    state.counters["instances"] = double(s.scene.instances.size - 10);
}

void transformRefresh(benchmark::State& state, bool many) {
    PassScene s(many);
    double z = 0;
    for (auto _ : state) {
        state.PauseTiming();
        z += 1;
        hl::korvel_sdk::Mat4 m = hl::korvel_sdk::Mat4::identity();
        m(3, 2) = z;
        stepMember(s.mover, "xform", AttrType::Mat4).setMat4(m);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.scene.refreshTransforms());
    }
    state.counters["instances"] = double(s.scene.instances.size - 10);
}

void BM_FullPass_10kInstances(benchmark::State& state) { fullPass(state, true); }
void BM_TransformRefresh_10kInstances(benchmark::State& state) { transformRefresh(state, true); }
void BM_FullPass_MillionTriangles(benchmark::State& state) { fullPass(state, false); }
void BM_TransformRefresh_MillionTriangles(benchmark::State& state) {
    transformRefresh(state, false);
}

BENCHMARK(BM_FullPass_10kInstances)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransformRefresh_10kInstances)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullPass_MillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransformRefresh_MillionTriangles)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
