// One hit of the CPU core's layered material as the solver drives it: set-up, the walk through
// coat and medium, one sampled direction and one light evaluation, on one thread.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_shading.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

struct Rig {
    hl::korvel_sdk::Scene scene;
    Node node;

    explicit Rig(const char* kind) {
        scene.loadDefs("load-core-nodes-only");
        if (std::strcmp(kind, "coated conductor") == 0) {
            node = scene.createNode("conductor", "metal");
            node.input("roughness").setReal(30);
            Node layer = scene.createNode("layer", "coat");
            layer.input("roughness").setReal(10);
            layer.input("transmittance").setRgba({0.8, 0.7, 0.6, 1});
            node.input("layer").setNode(layer);
        } else if (std::strcmp(kind, "rough glass") == 0) {
            node = scene.createNode("dielectric", "glass");
            node.input("roughness").setReal(20);
        } else {
            node = scene.createNode("sheet", "sheet");
            node.input("roughness").setReal(20);
            Node scattering = scene.createNode("scattering", "haze");
            scattering.input("albedo").setReal(0.5);
            node.input("scattering").setNode(scattering);
        }
    }
};

void layeredHit(benchmark::State& state, const char* kind) {
    Rig rig(kind);
    MaterialStd material(rig.node);
    material.prepare();
    static ShadingPointSlot<8192> slot{};
    bench::shadeFlatHits(state, material, slot, 0, true);
}

BENCHMARK_CAPTURE(layeredHit, coatedConductor, "coated conductor");
BENCHMARK_CAPTURE(layeredHit, roughGlass, "rough glass");
BENCHMARK_CAPTURE(layeredHit, sheet, "sheet");

}  // namespace
