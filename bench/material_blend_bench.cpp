// Per-hit costs under the layered materials: one hit of a two-entry blend of layered materials
// (set-up, walk, one sampled direction, one light evaluation), the rough glass interface's
// sampling and connection, and the slab medium's transmittance and step.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_shading.h"
#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

// Scales a vector to length 1. A zero vector would divide by zero; the callers here pass fixed
// non-zero ones. For example (0.3, -0.2, 0.8) has length 0.877 and becomes about (0.342, -0.228,
// 0.912).
float3 unit(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

void BM_BlendHit(benchmark::State& state) {
    hl::korvel_sdk::Scene scene;
    scene.loadDefs("load-core-nodes-only");
    Node blend = scene.createNode("blendMaterial", "blend");
    blend.input("mixing").setString("unordered");
    // A rough conductor and a rough sheet, half each.
    Node metal = scene.createNode("conductor", "metal");
    metal.input("roughness").setReal(30);
    Node sheet = scene.createNode("sheet", "sheet");
    sheet.input("roughness").setReal(20);
    // The map below holds pointers to these two leaves, so they are declared before the blend's
    // material and destroyed after it.
    MaterialStd metalMaterial(metal), sheetMaterial(sheet);
    MaterialComposition::MaterialMap map;
    // Each leaf is entered twice: in the map under its node's key, and in the blend node as an
    // element naming that same node. The two must match for the blend to find its leaves.
    for (MaterialStd* leaf : {&metalMaterial, &sheetMaterial}) {
        leaf->prepare();
        map.set(NodeKey(leaf->node), leaf);
        hl::korvel_sdk::Input element = blend.input("materials").appendElement();
        element.input("material").setNode(leaf->node);
        element.input("opacity").setReal(50);
    }
    // The blend node already has both elements at this point, and update receives the leaves
    // before prepare runs.
    MaterialComposition m(blend);
    m.update(map);
    m.prepare();
    // Besides the entry count, this checks that the size the blend asks for its shading point fits
    // the slot used below.
    if (m.count != 2 || m.shadingPointSize > sizeof(ShadingPointSlot<16384>))
        state.SkipWithError("the blend did not resolve its two entries");

    static ShadingPointSlot<16384> slot{};
    bench::shadeFlatHits(state, m, slot, 255, true);
}
BENCHMARK(BM_BlendHit);

// A rough glass interface (roughness 0.3 and 0.5, rotated), prepared once.
struct RoughGlass {
    // The lobe is prepared from the shading point and the microfacet settings, so the wavelengths,
    // flags, roughness, rotation and index of refraction are all set before prepareLobe. The air
    // spectrum is declared last but has its value already, since member initializers run before
    // this body.
    RoughGlass() {
        loadInternalBsdfData();
        set = &bench::wavelengthSet(0);
        slot.point.wavelengths = set;
        slot.point.flags = ShadingPoint::kNoEtaTo;
        msa.microfacet.transmissive = 1;
        msa.microfacet.roughness = {0.3f, 0.5f};
        msa.microfacet.rotation = 0.4f;
        msa.microfacet.setIor(1.5f);
        msa.multiScattering = 1;
        msa.prepareLobe(&lobe, &slot.point, &air, nullptr, 0, false);
        // Set after prepareLobe so that the neutral tint is the value the benchmarks see.
        lobe.tint = Spectral8::splat(1);
    }
    const WavelengthSet* set;
    ShadingPointSlot<256> slot{};
    BsdfMSA msa;
    MsaLobe lobe;
    const Spectral8 air = Spectral8::splat(1);
};

void BM_RoughGlassSampleAtHit(benchmark::State& state) {
    RoughGlass g;
    StandardRandomManager rng(42, 54);
    // Interface and outgoing direction stay fixed, so only the generator makes one sample differ
    // from the next.
    const float3 wo = unit(0.3f, -0.2f, 0.8f);
    for (auto _ : state) {
        ScatterSample s;
        Spectral8 F;
        g.msa.sampleAtHit(s, F, rng, g.lobe, wo);
        benchmark::DoNotOptimize(s.pdf);
        benchmark::DoNotOptimize(s.weight);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RoughGlassSampleAtHit);

void BM_RoughGlassConnect(benchmark::State& state) {
    RoughGlass g;
    const float3 wo = unit(0.3f, -0.2f, 0.8f);
    // The first direction lies on the same side as wo and the second on the opposite side. Passes
    // alternate between them, so the reported time is an average of reflection and transmission.
    const float3 dirs[2] = {unit(-0.4f, 0.1f, 0.7f), unit(-0.2f, 0.3f, -0.9f)};
    uint32_t i = 0;
    for (auto _ : state) {
        Contribution c;
        g.msa.connectFloat(c, dirs[i++ & 1], wo, g.lobe, -1);
        benchmark::DoNotOptimize(c.pdf);
        benchmark::DoNotOptimize(c.weight);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RoughGlassConnect);

void BM_Transmittance8(benchmark::State& state) {
    Spectral8 sigma, out;
    // Eight different coefficients, from 0.5 to 2.25 in steps of 0.25.
    for (int i = 0; i < 8; ++i) sigma.set(i, 0.5f + 0.25f * float(i));
    float d = 0.01f;
    for (auto _ : state) {
        // The distance changes on each pass, so the result cannot be computed once and reused. It
        // starts at 0.02, grows by 0.01 and returns to 0.01 once it has passed 4.
        d = d > 4 ? 0.01f : d + 0.01f;
        transmittance8(out, sigma, d);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Transmittance8);

void BM_StepThroughMedium(benchmark::State& state) {
    LayerMedium m;
    m.thickness = 0.01f;
    m.maxLength = 0.10555f;
    m.albedo = 0.5f;
    m.anisotropy = 0.3f;
    m.absorption = Spectral8::splat(3);
    m.scatterColor = Spectral8::splat(0.5f);
    m.passProbability = 0.5f;
    m.scatterChoice = 0.2f;
    float length = 0;
    // Called after the fields above are filled, since it takes the medium as input. The length is
    // copied into the medium only after the call, and the direction is the same one the loop steps
    // along, so these first-step values belong to it.
    m.passProbabilityFirst = mediumPassProbability(length, m, unit(0.2f, 0.1f, 0.9f), true);
    m.lengthFirst = length;
    StandardRandomManager rng(7, 9);
    const float3 dir = unit(0.2f, 0.1f, 0.9f);
    for (auto _ : state) {
        MediumStep step;
        benchmark::DoNotOptimize(stepThroughMedium(step, rng, m, dir));
        benchmark::DoNotOptimize(step.weight);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StepThroughMedium);

}  // namespace
