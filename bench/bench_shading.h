// What the shading benches share: one wavelength table built once per program, and the flat,
// front-facing hit the material benches shade over and over.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/eval_record.h"

namespace hl::korvel::bench {

inline const WavelengthSampler& wavelengthSampler() {
    static const WavelengthSampler sampler = [] {
        WavelengthSampler s;
        ColorMatchingTable cmf(2);
        s.build(cmf.entries.data, 0);
        return s;
    }();
    return sampler;
}

/// The i-th of the table's wavelength sets, wrapping round.
inline const WavelengthSet& wavelengthSet(uint32_t i) {
    return wavelengthSampler().sets[i & (WavelengthSampler::kSetCount - 1)];
}

/// Resets sp to a hit on the z = 0 plane seen from the front, with the i-th wavelength set.
inline void resetFlatHit(ShadingPoint& sp, EvalRecord& record, uint32_t i) {
    sp.normal = {0, 0, 1};
    sp.tangent = {1, 0, 0};
    sp.bitangent = {0, 1, 0};
    sp.evalCtx = &record;
    sp.wavelengths = &wavelengthSet(i);
    sp.flags = ShadingPoint::kFrontFace;
}

/// Shades one hit per iteration as the CPU solver does: set-up, the layer walk when `walk` is on,
/// one sampled direction and (when `evaluate` is on) one light evaluation, on a flat hit seen
/// from above.
template <class M, size_t PayloadBytes>
void shadeFlatHits(benchmark::State& state, const M& material, ShadingPointSlot<PayloadBytes>& slot,
                   unsigned wavelengthIndex, bool walk, bool evaluate = true) {
    StandardRandomManager rng(0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL);
    EvalRecord record;
    initEvalRecord(record);
    const Spectral8 eta = Spectral8::splat(1.0f);
    const float3 wo{0.0f, 0.6f, 0.8f}, face{0.0f, 0.0f, 1.0f}, wi{0.48f, 0.0f, 0.8774964f};
    uint32_t i = 0;
    for (auto _ : state) {
        ShadingPoint& sp = slot.point;
        resetFlatHit(sp, record, i++);
        const bool ok =
            material.setupShading(sp, rng, wo, face, &eta, nullptr, wavelengthIndex, false);
        if (walk) material.completeSetup(sp, &rng);  // the walk draws from the path's numbers
        ScatterSample sample;
        material.sample(sample, rng, sp);
        MaterialEvaluate list;
        if (evaluate) material.evaluate(list, sp, wi, face);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sample.pdf);
        benchmark::DoNotOptimize(list.count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace hl::korvel::bench
