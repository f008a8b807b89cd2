// Image steps of the CPU sample buffer: denoising, production image generation, the shown
// 8-bit image and film grain.
#include <benchmark/benchmark.h>

#include "hl/random.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/ksi/denoiser.h"
#include "korvel/core/ksi/film_grain.h"
#include "korvel/core/ksi/ksi.h"

namespace {

using namespace hl::korvel;

// A noisy shaded image with a checker albedo and flat normals.
struct NoisyImage {
    ImageFloat3 color, albedo, normal;
    explicit NoisyImage(uint2 size) {
        color.create(size);
        albedo.create(size);
        normal.create(size);
        hl::PcgRng rng(11, 1);
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                const size_t i = x + size_t(y) * size.x;
                const float a = ((x / 32) + (y / 32)) % 2 ? 0.8f : 0.2f;
                const float light = 0.5f + 0.5f * float(x) / float(size.x);
                const float noise = 0.5f + rng.uniformFloat();
                color.data[i] = {a * light * noise, a * light * noise, a * light * noise};
                albedo.data[i] = {a, a, a};
                normal.data[i] = {0, 0, 1};
            }
    }
};

void denoise(benchmark::State& state, uint2 size, bool doubled) {
    NoisyImage base(size);
    ImageFloat3 work;
    work.create(size);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(base.color.data, base.color.data + size_t(size.x) * size.y, work.data);
        state.ResumeTiming();
        const bool ok = doubled
                            ? ksi::denoise2x2(false, work, base.albedo, base.normal, size, true)
                            : ksi::denoise1x1(false, work, base.albedo, base.normal, size, true);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.x) * size.y);
}

void BM_Denoise1x1_512(benchmark::State& state) { denoise(state, {512, 512}, false); }
void BM_Denoise1x1_1920x1080(benchmark::State& state) { denoise(state, {1920, 1080}, false); }
// A 1024 x 1024 image at double resolution.
void BM_Denoise2x2_1024(benchmark::State& state) { denoise(state, {2048, 2048}, true); }
BENCHMARK(BM_Denoise1x1_512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Denoise1x1_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Denoise2x2_1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

struct Identity : Tonemapping {
    float3 map(float3& out, const float3& in) const override { return out = in; }
};

// A production image's inputs: random colours and a double-resolution luminance image.
struct ProductionInputs {
    ImageFloat3 color;
    ImageFloat luminance;
    ProductionInputs(uint2 size, uint64_t seed) {
        color.create(size);
        luminance.create({2 * size.x, 2 * size.y});
        hl::PcgRng rng(seed, 1);
        for (size_t i = 0; i < size_t(size.x) * size.y; ++i)
            color.data[i] = xyzFromLinearSrgb({rng.uniformFloat(), 0.5f, 0.25f});
        for (size_t i = 0; i < size_t(4) * size.x * size.y; ++i)
            luminance.data[i] = rng.uniformFloat();
    }
};

// The double-resolution production path at 1920 x 1080, without denoising.
void BM_GenerateImageFromPRO_CPU(benchmark::State& state) {
    const uint2 size{1920, 1080};
    ksi::Ksi k;
    if (!k.create(size, "", nullptr, 0, 0)) {
        state.SkipWithError("create failed");
        return;
    }
    const ProductionInputs in(size, 3);
    const ImageFloat3& color = in.color;
    const ImageFloat& luminance = in.luminance;
    const Identity tm;
    for (auto _ : state) {
        k.generateImageFromPRO_CPU(false, tm, color, luminance, {0, 0}, size, 1.0f,
                                   ksi::EnumTonemappingMode::limitToOne, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.x) * size.y);
}
BENCHMARK(BM_GenerateImageFromPRO_CPU)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shown image of the room's size: colour conversion into sRGB, then the dithered 8-bit
// image, the steps every posted image takes between iterations.
void BM_DisplayImageRgba8_512(benchmark::State& state) {
    const uint2 size{512, 512};
    ksi::Ksi k;
    if (!k.create(size, "", nullptr, 0, 0)) {
        state.SkipWithError("create failed");
        return;
    }
    hl::PcgRng rng(5, 1);
    for (size_t i = 0; i < size_t(size.x) * size.y; ++i)
        k.display.data[i] = {rng.uniformFloat(), rng.uniformFloat(), rng.uniformFloat()};
    for (auto _ : state) {
        k.generateImageRgba8("sRGB", nullptr, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.x) * size.y);
}
BENCHMARK(BM_DisplayImageRgba8_512)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shown draft image of the room's size as the update loop makes it between iterations: the
// preview tone mapping, the conversion into sRGB and the dithered 8-bit image, with the rows
// converted band by band as they are made (Fused) or the two steps one after the other.
void shownPreview(benchmark::State& state, bool fused, bool deferred = false) {
    const uint2 size{512, 512};
    ksi::Ksi k;
    if (!k.create(size, "", nullptr, 0, 0)) {
        state.SkipWithError("create failed");
        return;
    }
    const ProductionInputs in(size, 9);
    const ImageFloat3& color = in.color;
    const ImageFloat& luminance = in.luminance;
    const Identity tm;
    const hl::korvel_sdk::Node none;
    for (auto _ : state) {
        if (fused) {
            k.generateShownPreview(false, tm, color, luminance, {0, 0}, size, 1.0f, none, "sRGB",
                                   true, deferred);
            if (deferred) {
                state.PauseTiming();
                k.completeShownImages();
                state.ResumeTiming();
            }
        } else {
            k.generateImageFromPRO_CPU(false, tm, color, luminance, {0, 0}, size, 1.0f,
                                       ksi::EnumTonemappingMode::limitToOne, true);
            k.finishDisplayImage(none, "sRGB", true);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.x) * size.y);
}
void BM_ShownPreview_512_TwoSteps(benchmark::State& state) { shownPreview(state, false); }
void BM_ShownPreview_512_Fused(benchmark::State& state) { shownPreview(state, true); }
BENCHMARK(BM_ShownPreview_512_TwoSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShownPreview_512_Fused)->Unit(benchmark::kMillisecond)->UseRealTime();
// What of the fused image the render threads wait for when its conversion is left until the
// next iteration runs (the conversion is not timed).
void BM_ShownPreview_512_BeforeTheNextIteration(benchmark::State& state) {
    shownPreview(state, true, true);
}
BENCHMARK(BM_ShownPreview_512_BeforeTheNextIteration)->Unit(benchmark::kMillisecond)->UseRealTime();

// Film grain on 1920 x 1080 with 16 workers: the pixel-wise method (radius 0.025) and the
// grain-wise one (radius 0.05, a 2 GiB grain grid per channel).
void BM_FilmGrain(benchmark::State& state) {
    const uint2 size{1920, 1080};
    NoisyImage base(size);
    FilmGrain grain;
    ImageFloat3 out;
    const float radius = float(state.range(0)) * 0.001f;
    for (auto _ : state) {
        const bool ok = grain.apply(out, base.color, 0, 16, {radius, 0.0f, 0.0f});
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.x) * size.y);
}
BENCHMARK(BM_FilmGrain)
    ->Arg(25)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
