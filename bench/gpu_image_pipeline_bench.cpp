// The GPU image pipeline on Mesa's CPU Vulkan device (KORVEL_VULKAN_ALLOW_CPU is set here) at
// 1920 x 1080: the weighted merge of the production image, the double-resolution image for the
// denoiser and its reduction, beside the CPU route's production image from the same field.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "korvel/core/ksi/gpu_image_pipeline.h"
#include "korvel/core/ksi/ksi.h"
#include "korvel/core/tonemap/tone_operators.h"
#include "korvel/core/vantor/cpu/gpu_context.h"

namespace {

using hl::korvel::float3;
using hl::korvel::ImageFloat;
using hl::korvel::ImageFloat3;
using hl::korvel::Reinhard;
using hl::korvel::VulkanContext;
using hl::korvel::ksi::EnumTonemappingMode;
using hl::korvel::ksi::Ksi;
using hl::korvel::vantor::cpu::GpuContext;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// One random field: XYZ sums per pixel and merged luminances per cell, in the GPU context's
// mirrors and as the CPU route's colour and luminance images.
struct Field {
    VulkanContext vk;
    GpuContext gpu{&vk};
    Ksi onGpu, onCpu;
    ImageFloat3 color;
    ImageFloat luminance;
    bool ready = false;

    Field() {
        setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
        if (!vk.create() || !gpu.create(64, kWidth, kHeight) || !color.create({kWidth, kHeight}) ||
            !luminance.create({2 * kWidth, 2 * kHeight}) ||
            !onGpu.create({kWidth, kHeight}, "none", &vk, &gpu.xyz, &gpu.merged) ||
            !onCpu.create({kWidth, kHeight}, "none", nullptr, nullptr, nullptr) ||
            !onCpu.createPool(0)) {
            return;
        }
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.05f, 2.0f);
        auto* xyz = static_cast<float*>(gpu.xyz.staging.mapped);
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
            color.data[i] = {u(rng), u(rng), u(rng)};
            xyz[3 * i] = color.data[i].x;
            xyz[3 * i + 1] = color.data[i].y;
            xyz[3 * i + 2] = color.data[i].z;
        }
        auto* merged = static_cast<float*>(gpu.merged.staging.mapped);
        for (uint32_t i = 0; i < 4 * kWidth * kHeight; ++i) merged[i] = luminance.data[i] = u(rng);
        gpu.xyz.upload();
        gpu.merged.upload();
        ready = true;
    }
};

Field* field() {
    static Field* f = new Field();
    return f->ready ? f : nullptr;
}

void BM_GpuGenerateMergeWeighted(benchmark::State& state) {
    Field* f = field();
    if (f == nullptr) return state.SkipWithError("no Vulkan CPU device");
    const Reinhard tm;
    for (auto _ : state) {
        f->onGpu.gpuPipeline->generate(&f->onGpu.display.data->x, f->onGpu.filterKernel(), tm, 1.0f,
                                       true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_GpuGenerateMergeWeighted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpuPrepareAndFinishDenoise2x2(benchmark::State& state) {
    Field* f = field();
    if (f == nullptr) return state.SkipWithError("no Vulkan CPU device");
    const Reinhard tm;
    for (auto _ : state) {
        f->onGpu.gpuPipeline->prepareDenoise2x2(tm, 1.0f, true);
        f->onGpu.gpuPipeline->finishDenoised2x2(&f->onGpu.display.data->x, f->onGpu.filterKernel(),
                                                true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_GpuPrepareAndFinishDenoise2x2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU route's production image (double resolution, no denoiser) on the same field.
void BM_CpuGenerateImageFromPRO(benchmark::State& state) {
    Field* f = field();
    if (f == nullptr) return state.SkipWithError("no Vulkan CPU device");
    const Reinhard tm;
    for (auto _ : state) {
        f->onCpu.generateImageFromPRO_CPU(false, tm, f->color, f->luminance, {0, 0},
                                          {kWidth, kHeight}, 1.0f, EnumTonemappingMode::limitToOne,
                                          false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_CpuGenerateImageFromPRO)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
