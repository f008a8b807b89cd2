// One hit of the layered materials as their solvers drive them, on one thread: for the CPU core
// set-up, the walk through coat and medium, one sampled direction and one light evaluation; for
// the legacy solver set-up and the walk that prepares its sampling, then its sampled direction
// and one light connection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench_shading.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

// The legacy solver's kinds: a coated metal, a coated glass whose coat holds a scattering
// medium, and a sheet. The CPU core shares the coated glass.
Node legacyNode(hl::korvel_sdk::Scene& scene, const char* kind) {
    // Kinds are compared by their text. A name that matches neither of the two coated kinds falls
    // through to the sheet, so a misspelt kind gives a sheet and no error.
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

// Owns the scene and the one node that a CPU core benchmark builds its material from. Only the
// coated glass comes from legacyNode. Here the coated conductor also has a coloured coat
// transmittance and the sheet holds a scattering medium, so timings of those two kinds are not
// like for like with the legacy ones.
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
        } else if (std::strcmp(kind, "coated glass") == 0) {
            node = legacyNode(scene, kind);
        } else if (std::strcmp(kind, "rough glass") == 0) {
            node = scene.createNode("dielectric", "glass");
            node.input("roughness").setReal(20);
        } else {
            // Also reached by an unknown kind, as in legacyNode.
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
    // Static storage keeps the large slot off the stack. One slot serves all the kinds captured
    // for this function, so it can hold what an earlier kind left there.
    static ShadingPointSlot<8192> slot{};
    bench::shadeFlatHits(state, material, slot, 0, true);
}

// Set-up and one sampled direction only: a coated glass against the bare one.
void layeredSample(benchmark::State& state, const char* kind) {
    Rig rig(kind);
    MaterialStd material(rig.node);
    material.prepare();
    static ShadingPointSlot<8192> slot{};
    // The last argument is the only difference from layeredHit, so for the two kinds that both
    // functions run, the gap between the timings is the cost of the light evaluation.
    bench::shadeFlatHits(state, material, slot, 0, true, false);
}

BENCHMARK_CAPTURE(layeredSample, roughGlass, "rough glass");
BENCHMARK_CAPTURE(layeredSample, coatedGlassScattering, "coated glass");

BENCHMARK_CAPTURE(layeredHit, coatedConductor, "coated conductor");
BENCHMARK_CAPTURE(layeredHit, roughGlass, "rough glass");
BENCHMARK_CAPTURE(layeredHit, coatedGlassScattering, "coated glass");
BENCHMARK_CAPTURE(layeredHit, sheet, "sheet");

void legacyLayeredHit(benchmark::State& state, const char* kind) {
    hl::korvel_sdk::Scene scene;
    scene.loadDefs("load-core-nodes-only");
    // The material is built from a node of the local scene, which is declared first and therefore
    // outlives it.
    MaterialLayer material(legacyNode(scene, kind));
    material.prepare();
    static ShadingPointSlot<8192> slot{};
    StandardRandomManager rng(0x94a4fa4e892363ULL, 0xe40738bbULL);
    EvalRecord record;
    initEvalRecord(record);
    const Spectral8 eta = Spectral8::splat(1.0f);
    // The direction has unit length (0.36 + 0.64 = 1) and makes a cosine of 0.8 with the face
    // normal.
    const float3 wo{0.0f, 0.6f, 0.8f}, face{0.0f, 0.0f, 1.0f};
    uint32_t i = 0;
    for (auto _ : state) {
        ShadingPoint& sp = slot.point;
        // The slot is reused, so each pass resets the hit before set-up. The counter gives the
        // reset a new index each time.
        bench::resetFlatHit(sp, record, i++);
        const bool ok = material.setupShading(sp, rng, wo, face, &eta, nullptr, 3, false);
        BidirSampleList list;
        list.sampler = &rng;
        // The two sample numbers stay the same for all passes. What varies between hits is the
        // reset index and the state of the generator.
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

// The legacy solver's sampled direction and one light connection, each over hits walked in
// advance (the operations read the walk and do not change it).
struct WalkedHits {
    static constexpr int kCount = 256;
    hl::korvel_sdk::Scene scene;
    MaterialLayer material;
    // The slots lie inside the object itself, which is why the benchmarks create it on the heap.
    ShadingPointSlot<8192> slots[kCount];
    EvalRecord record;
    StandardRandomManager rng{0x94a4fa4e892363ULL, 0xe40738bbULL};
    int walked = 0;

    // The member initializer needs a finished node, so nodeOf loads the definitions and creates
    // the node within it. This relies on scene being declared before material: members are
    // initialized in declaration order.
    explicit WalkedHits(const char* kind) : material(nodeOf(scene, kind)) {
        material.prepare();
        initEvalRecord(record);
        const Spectral8 eta = Spectral8::splat(1.0f);
        for (int i = 0; i < kCount; ++i) {
            ShadingPoint& sp = slots[i].point;
            bench::resetFlatHit(sp, record, uint32_t(i));
            // A hit whose set-up fails is not walked and does not count in walked, but its slot
            // keeps its place so that indices still match.
            if (!material.setupShading(sp, rng, {0.0f, 0.6f, 0.8f}, {0, 0, 1}, &eta, nullptr, 3,
                                       false)) {
                continue;
            }
            // The sample numbers are those that legacyLayeredSample gets later for the same index,
            // so the walk and the sampling of a slot agree on them.
            BidirSampleList list = listFor(i);
            material.beginSampling(list, sp);
            walked += sp.wavelengths != nullptr;
        }
    }
    static Node nodeOf(hl::korvel_sdk::Scene& scene, const char* kind) {
        scene.loadDefs("load-core-nodes-only");
        return legacyNode(scene, kind);
    }
    // Spreads the sample numbers over the cell centres of a 16 x 16 grid, one cell per slot. Index
    // 37 gives u1 = (5 + 0.5) / 16 = 0.34375 and u2 = (2 + 0.5) / 16 = 0.15625. The index must
    // stay below 256, or u2 exceeds 1. The list points at this object's generator and must not
    // outlive it.
    BidirSampleList listFor(int i) {
        BidirSampleList list;
        list.sampler = &rng;
        list.u1 = (i % 16 + 0.5) / 16;
        list.u2 = (i / 16 + 0.5) / 16;
        list.checkCosine = 1;
        return list;
    }
};

void legacyLayeredSample(benchmark::State& state, const char* kind) {
    // Construction does all the set-up and walking, so none of it falls in the timed loop.
    const auto hits = std::make_unique<WalkedHits>(kind);
    uint32_t i = 0, samples = 0;
    for (auto _ : state) {
        // Goes round the 256 slots again and again, while i keeps the total number of passes for
        // the average below.
        const int k = int(i++ % WalkedHits::kCount);
        BidirSampleList list = hits->listFor(k);
        hits->material.sampleBidirectional(list, hits->slots[k].point);
        samples += list.count;
        benchmark::DoNotOptimize(list.sample.pdfForward);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The mean of list.count per pass. The lower bound of 1 avoids dividing by zero when no pass
    // ran.
    state.counters["sampled"] = double(samples) / double(std::max<uint32_t>(i, 1));
}

void legacyLayeredConnect(benchmark::State& state, const char* kind) {
    const auto hits = std::make_unique<WalkedHits>(kind);
    // Light from above and, where the stack lets it through, from below.
    const double3 lights[2] = {{0.3, -0.2, 0.932738}, {0.3, -0.2, -0.932738}};
    uint32_t i = 0, contributions = 0;
    for (auto _ : state) {
        // Reads i without advancing it. The increment is in the light's index below, so slot and
        // light come from the same value of i.
        const int k = int(i % WalkedHits::kCount);
        BidirEvaluate list;
        list.radiance = 1;
        // The light changes after each full round of the slots: passes 0 to 255 use the upper one,
        // 256 to 511 the lower one, and 512 starts again with the upper. Every slot thus meets
        // both.
        hits->material.evaluateBidirectional(list, lights[(i++ / WalkedHits::kCount) & 1],
                                             {0, 0, 1}, hits->slots[k].point);
        contributions += list.count;
        benchmark::DoNotOptimize(list.count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The mean over both lights. It depends a little on the number of passes unless that is a
    // multiple of 512: after 768 passes, 512 used the upper light and 256 the lower.
    state.counters["contributions"] = double(contributions) / double(std::max<uint32_t>(i, 1));
}

BENCHMARK_CAPTURE(legacyLayeredSample, coatedConductor, "coated conductor");
BENCHMARK_CAPTURE(legacyLayeredSample, coatedGlassScattering, "coated glass");
BENCHMARK_CAPTURE(legacyLayeredSample, sheet, "sheet");
BENCHMARK_CAPTURE(legacyLayeredConnect, coatedConductor, "coated conductor");
BENCHMARK_CAPTURE(legacyLayeredConnect, coatedGlassScattering, "coated glass");
BENCHMARK_CAPTURE(legacyLayeredConnect, sheet, "sheet");

}  // namespace
