// The GPU sample context on Mesa's CPU Vulkan device (KORVEL_VULKAN_ALLOW_CPU is set here):
// adding a full batch at 1920 x 1080, the merge pair, and making the Vulkan context.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "korvel/core/vantor/cpu/gpu_context.h"

namespace {

using hl::korvel::VulkanContext;
using hl::korvel::vantor::cpu::GpuContext;

// Times adding a batch of samples, merging them, and creating a Vulkan context. The first two
// benchmarks share one GpuContext, built on first use with every batch already filled, so neither
// setup nor sample generation enters their timings. It is cleared only once, so a merge run after
// the update benchmark works on what that one accumulated.
constexpr uint32_t kCapacity = 0x40000, kWidth = 1920, kHeight = 1080;

VulkanContext* sharedContext() {
    static VulkanContext* context = [] {
        setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
        auto* c = new VulkanContext();
        // A failure is remembered too: the static then holds null, and later callers skip without
        // trying again.
        if (!c->create()) {
            delete c;
            return static_cast<VulkanContext*>(nullptr);
        }
        return c;
    }();
    return context;
}

GpuContext* fullHd() {
    static GpuContext* g = [] {
        VulkanContext* c = sharedContext();
        if (c == nullptr) return static_cast<GpuContext*>(nullptr);
        auto* made = new GpuContext(c);
        if (!made->create(kCapacity, kWidth, kHeight)) {
            delete made;
            return static_cast<GpuContext*>(nullptr);
        }
        made->clear();
        std::mt19937 rng(7);
        for (uint32_t b = 0; b < GpuContext::kBatches; ++b) {
            auto* records = static_cast<uint32_t*>(made->sampleBatchPointers[b]);
            auto* index = static_cast<uint8_t*>(made->indexBatchPointers[b]);
            for (uint32_t i = 0; i < kCapacity; ++i) {
                const float xyz[3] = {0.5f, 1.0f, 0.25f};
                std::memcpy(records + 4 * i, xyz, sizeof xyz);
                // The fourth word packs a position on the doubled grid, y in the high half and x
                // in the low: x = 5, y = 2 gives 0x00020005. The largest values, 3839 and 2159,
                // both fit in 16 bits.
                records[4 * i + 3] = ((rng() % (2 * kHeight)) << 16) | (rng() % (2 * kWidth));
                index[i] = uint8_t(rng() % 8);
            }
        }
        return made;
    }();
    return g;
}

void BM_DispatchUpdateFullBatch(benchmark::State& state) {
    GpuContext* g = fullHd();
    if (g == nullptr) return state.SkipWithError("no Vulkan CPU device");
    uint32_t b = 0;
    for (auto _ : state) {
        g->dispatchUpdate(kCapacity, b);
        b = (b + 1) % GpuContext::kBatches;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_DispatchUpdateFullBatch)->Unit(benchmark::kMillisecond);

void BM_MergePair(benchmark::State& state) {
    GpuContext* g = fullHd();
    if (g == nullptr) return state.SkipWithError("no Vulkan CPU device");
    for (auto _ : state) {
        g->mergeIlluminances(1.0f);
        g->mergeIlluminancesLevel(8);
    }
}
BENCHMARK(BM_MergePair)->Unit(benchmark::kMillisecond);

void BM_CreateVulkanContext(benchmark::State& state) {
    // Set here as well, since under a benchmark filter sharedContext() may not have run.
    setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
    for (auto _ : state) {
        // Destroyed at the end of each iteration, so the time covers teardown as well as creation.
        VulkanContext c;
        if (!c.create()) return state.SkipWithError("no Vulkan CPU device");
    }
}
BENCHMARK(BM_CreateVulkanContext)->Unit(benchmark::kMillisecond);

}  // namespace
