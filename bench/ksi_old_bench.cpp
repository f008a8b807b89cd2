// The legacy sample buffer at 1920 x 1080: ksi file save and load, and the tiled post-process
// with and without denoising.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "hl/random.h"
#include "korvel/core/ksi/ksi_old.h"
#include "korvel/core/runtime/half_float.h"

namespace {

using namespace hl::korvel;

// fillNoisy takes its loop bounds from this constant and not from the buffer, so a buffer handed
// to it must have been created at this size.
constexpr uint2 kSize{1920, 1080};

struct IdentityTonemapping : Tonemapping {
    float3 map(float3& out, const float3& in) const override { return out = in; }
};

// A buffer with noisy sums and uneven counts, as a render leaves it.
void fillNoisy(KsiOld& k) {
    // The fixed seed gives the save, load and post-process runs the same content.
    hl::PcgRng rng(7, 3);
    const uint32_t w = kSize.x, h = kSize.y;
    // The sums have one column and one row more than the image: 1921 x 1081 = 2,076,601 entries.
    for (uint64_t i = 0; i < uint64_t(w + 1) * (h + 1); ++i) {
        const float v = 10.0f * rng.uniformFloat();
        k.radiance.data[i] = {v, 0.9f * v, 0.7f * v};
    }
    // Doubling comes before the border is added, so this is 3841 x 2161 entries and not 2 x 1921
    // by 2 x 1081.
    for (uint64_t i = 0; i < uint64_t(2 * w + 1) * (2 * h + 1); ++i)
        k.intensity2x.data[i] = 0.5f + rng.uniformFloat();
    // Albedo and normals have four entries per pixel and no border, 3840 x 2160.
    for (uint64_t i = 0; i < uint64_t(4) * w * h; ++i) {
        k.albedo2x.data[i] = {floatToHalf(20.0f), floatToHalf(16.0f), floatToHalf(12.0f)};
        k.normal2x.data[i] = {0, 0, floatToHalf(32.0f), floatToHalf(32.0f)};
    }
    // Counts cycle through 30 to 34, around the 32 iterations set in the header below.
    for (uint64_t i = 0; i < uint64_t(w) * h; ++i) k.counts.data[i] = 30 + (i % 5);
    k.header.iterations = 32;
}

std::string benchPath() {
    return (std::filesystem::temp_directory_path() / "korvel_ksi_old_bench.ksi").string();
}

void ksiSave(benchmark::State& state) {
    KsiOld k;
    if (!k.create(kSize, 50.0f, nullptr)) return state.SkipWithError("no memory");
    fillNoisy(k);
    const hl::String path(benchPath().c_str());
    for (auto _ : state) {
        if (!k.save(hl::korvel_sdk::Node(), path, nullptr)) state.SkipWithError("save failed");
    }
}
BENCHMARK(ksiSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void ksiLoad(benchmark::State& state) {
    {
        // The inner scope destroys the buffer that wrote the file before the timed loop starts.
        KsiOld k;
        if (!k.create(kSize, 50.0f, nullptr)) return state.SkipWithError("no memory");
        fillNoisy(k);
        k.save(hl::korvel_sdk::Node(), hl::String(benchPath().c_str()), nullptr);
    }
    const hl::String path(benchPath().c_str());
    for (auto _ : state) {
        // A new buffer for each pass, so its construction and destruction are timed along with the
        // load.
        KsiOld k;
        ksi::KsiHeader header;
        if (!k.loadFile(header, path, nullptr)) state.SkipWithError("load failed");
    }
}
BENCHMARK(ksiLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void postProcessTiles(benchmark::State& state) {
    KsiOld k;
    if (!k.create(kSize, 50.0f, nullptr)) return state.SkipWithError("no memory");
    fillNoisy(k);
    IdentityTonemapping identity;
    const bool denoise = state.range(0) != 0;
    // The buffer is filled once, and each pass works on that same object.
    for (auto _ : state) k.postProcess(false, "sRGB", identity, true, denoise);
}
BENCHMARK(postProcessTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
