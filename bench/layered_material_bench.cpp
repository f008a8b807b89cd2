// One hit of the layered materials as their solvers drive them, on one thread: for the CPU core
// set-up, the walk through coat and medium, one sampled direction and one light evaluation; for
// the legacy solver set-up and the walk that prepares its sampling.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_shading.h"
#include "korvel/core/materials/material_layer.h"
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

// The legacy solver's kinds: a coated metal, a coated glass whose coat holds a scattering
// medium, and a sheet.
Node legacyNode(hl::korvel_sdk::Scene& scene, const char* kind) {
    if (std::strcmp(kind, "coated conductor") == 0) {
        Node node = scene.createNode("conductor", "metal");
        node.input("roughness").setReal(30);
        Node layer = scene.createNode("layer", "coat");
        layer.input("roughness").setReal(10);
        node.input("layer").setNode(layer);
        return node;
    }
    if (std::strcmp(kind, "coated glass") == 0) {
        Node node = scene.createNode("dielectric", "glass");
        node.input("roughness").setReal(20);
        Node layer = scene.createNode("layer", "coat");
        layer.input("roughness").setReal(10);
        layer.input("transmittance").setRgba({0.8, 0.7, 0.6, 1});
        Node scattering = scene.createNode("scattering", "haze");
        scattering.input("albedo").setReal(0.5);
        layer.input("scattering").setNode(scattering);
        node.input("layer").setNode(layer);
        return node;
    }
    Node node = scene.createNode("sheet", "sheet");
    node.input("roughness").setReal(20);
    return node;
}

void legacyLayeredHit(benchmark::State& state, const char* kind) {
    hl::korvel_sdk::Scene scene;
    scene.loadDefs("load-core-nodes-only");
    MaterialLayer material(legacyNode(scene, kind));
    material.prepare();
    static ShadingPointSlot<8192> slot{};
    StandardRandomManager rng(0x94a4fa4e892363ULL, 0xe40738bbULL);
    EvalRecord record;
    initEvalRecord(record);
    const Spectral8 eta = Spectral8::splat(1.0f);
    const float3 wo{0.0f, 0.6f, 0.8f}, face{0.0f, 0.0f, 1.0f};
    uint32_t i = 0;
    for (auto _ : state) {
        ShadingPoint& sp = slot.point;
        bench::resetFlatHit(sp, record, i++);
        const bool ok = material.setupShading(sp, rng, wo, face, &eta, nullptr, 3, false);
        BidirSampleList list;
        list.sampler = &rng;
        list.u1 = 0.3;
        list.u2 = 0.7;
        list.checkCosine = 1;
        material.beginSampling(list, sp);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sp.wavelengths);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK_CAPTURE(legacyLayeredHit, coatedConductor, "coated conductor");
BENCHMARK_CAPTURE(legacyLayeredHit, coatedGlassScattering, "coated glass");
BENCHMARK_CAPTURE(legacyLayeredHit, sheet, "sheet");

}  // namespace
