// Per-sample costs of the scattering lobes: GGX evaluation and visible-normal sampling, Fresnel
// at eight wavelengths, and drawing a cell of an environment-sized distribution.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "korvel/core/materials/distribution.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/microfacet.h"

using namespace hl::korvel;

namespace {

// Scales a vector to length 1. A zero vector would divide by zero; the callers here pass constants
// or sums well away from zero.
float3 unit(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

void BM_GgxEvalReflection(benchmark::State& state) {
    const float3 wo = unit(0.3f, 0.2f, 0.9f), wi = unit(-0.4f, 0.1f, 0.8f);
    // The half vector between the two directions, which is the microfacet normal that mirrors wo
    // into wi.
    const float3 m = unit(wo.x + wi.x, wo.y + wi.y, wo.z + wi.z);
    const Spectral8 F = Spectral8::splat(0.04f);
    const float2 r{0.4f, 0.6f};
    Spectral8 w;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ggxEvalReflection(w, F, wi, wo, m, r));
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_GgxEvalReflection);

void BM_GgxSampleVisibleNormal(benchmark::State& state) {
    const float3 wo = unit(0.3f, 0.2f, 0.9f);
    const float2 r{0.4f, 0.6f};
    float u = 0.1234f;
    float3 m;
    for (auto _ : state) {
        // Adds the golden ratio's fraction and keeps the part below 1: 0.1234, 0.7414, then 1.3595
        // becomes 0.3595. This spreads inputs evenly over [0, 1) without the cost of a generator
        // in the loop.
        u = u + 0.618034f;
        u -= float(int(u));
        ggxSampleVisibleNormal(m, wo, r, u, 1 - u);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_GgxSampleVisibleNormal);

void BM_Fresnel8(benchmark::State& state) {
    WavelengthSet set{};
    // Eight wavelengths from 400 to 680 in steps of 40.
    for (int i = 0; i < 8; ++i) set.wavelengths.set(i, 400 + 40 * i);
    Spectral8 n1 = Spectral8::splat(1), n2 = Spectral8::splat(1.5f), k = Spectral8::splat(3);
    // Gives n2 a different value per wavelength, 1.50 to 1.57, so the eight lanes do not hold
    // equal inputs.
    for (int i = 0; i < 8; ++i) n2.set(i, 1.5f + 0.01f * i);
    const int kind = int(state.range(0));
    Spectral8 out;
    float c = 0.7f;
    for (auto _ : state) {
        // The cosine climbs by 0.01 until it passes 0.9, then restarts at 0.2, so the cost is
        // averaged over many angles.
        c = c > 0.9f ? 0.2f : c + 0.01f;
        // Just one of the three calls runs per iteration: the conductor passes `k`, and the thin
        // film passes the wavelength set with its two film values.
        if (kind == 0) fresnel8(out, c, n1, n2, nullptr, nullptr, nullptr, 0, 0, 0);
        if (kind == 1) fresnel8(out, c, n1, n2, nullptr, &k, nullptr, 0, 0, 1);
        if (kind == 2) fresnel8(out, c, n1, n2, nullptr, nullptr, &set, 320, 1.33f, 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(kind == 0 ? "dielectric" : kind == 1 ? "conductor" : "thin film");
}
BENCHMARK(BM_Fresnel8)->Arg(0)->Arg(1)->Arg(2);

void BM_DistributionSampleIndex(benchmark::State& state) {
    Vector<double> w;
    w.create(Distribution::kCells);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    // The product of two uniform numbers averages 0.25 and leans toward small values, so the cells
    // get uneven weights.
    for (uint32_t i = 0; i < Distribution::kCells; ++i) w[i] = u(rng) * u(rng);
    Distribution d;
    d.build(w);
    float x = 0.5f;
    uint32_t index;
    for (auto _ : state) {
        x = x + 0.618034f;
        x -= float(int(x));
        benchmark::DoNotOptimize(d.sampleIndex(x, index));
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_DistributionSampleIndex);

}  // namespace
