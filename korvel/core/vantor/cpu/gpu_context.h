#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "korvel/core/gpu/compute_program.h"
#include "korvel/core/gpu/gpu_buffer.h"

namespace hl::korvel::vantor::cpu {

/// Two u32 (x, y).
struct GpuSize {
    uint32_t x = 0;
    uint32_t y = 0;
};

/// The push blocks of the sample programs, laid out as the shaders read them.
struct AddSamplesConstants {
    GpuSize sizeImage1x1;
    uint32_t sizeSamples = 0;
    uint32_t pad = 0;
};
static_assert(sizeof(AddSamplesConstants) == 16 && offsetof(AddSamplesConstants, sizeSamples) == 8);

struct MergeConstants {
    GpuSize sizeImage2x2;
    float value = 0;  // monGiniFactor, or nProductionIterationsExcludingBasic
};
static_assert(sizeof(MergeConstants) == 12 && offsetof(MergeConstants, value) == 8);

struct FillRegionConstants {
    GpuSize sizeImage;
    GpuSize sizeRegion;
    GpuSize beginRegion;
    GpuSize outRegion;
    uint32_t iIteration = 0;
};
static_assert(sizeof(FillRegionConstants) == 36 && offsetof(FillRegionConstants, outRegion) == 24 &&
              offsetof(FillRegionConstants, iIteration) == 32);

/// The CPU core's sample accumulation on the GPU: render threads write sample records (16 bytes:
/// X, Y, Z and the coordinate word (y << 16) | x, 0xFFFFFFFF for none) and partition bytes into
/// the mapped batches; the driver thread uploads a completed batch and adds it, merges the
/// eight partitions of each double-resolution cell with firefly trimming, and fills unrendered
/// pixels while navigating. Every call is the driver thread's and waits for its submission.
struct GpuContext {
    static constexpr uint32_t kBatches = 8;

    bool failed = true;
    void* sampleBatchPointers[kBatches] = {};
    void* indexBatchPointers[kBatches] = {};
    GpuBufferMirror partitions[kBatches];
    GpuBufferMirror samplesDone;
    GpuBufferMirror xyz;
    GpuBufferMirror sampleBatches[kBatches];
    GpuBufferMirror indexBatches[kBatches];
    GpuBufferMirror iterations;
    GpuBufferMirror merged;
    GpuBufferMirror outliers;
    std::unique_ptr<ComputeProgram> mergeProgram;
    std::unique_ptr<ComputeProgram> outlierProgram;
    std::unique_ptr<ComputeProgram> addSamplesProgram;
    std::unique_ptr<ComputeProgram> addSamplesProductionProgram;
    std::unique_ptr<ComputeProgram> regionProgram;
    GpuSize sizeImage1x1, sizeImage2x2, sizeRegion, beginRegion, outRegion;
    uint32_t sampleCapacity = 0;
    VulkanContext* context = nullptr;

    explicit GpuContext(VulkanContext* vulkan);
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;
    ~GpuContext() { release(); }

    /// Programs and buffers for batches of `capacity` samples at `width` x `height`; false (and
    /// everything released) when a buffer cannot be had. A program that fails only warns.
    bool create(uint32_t capacity, uint32_t width, uint32_t height);
    void release();
    /// Zeroes partitions, samplesDone and xyz on both sides.
    void clear();
    /// Adds the first `n` records of batch `b` at output resolution.
    void dispatchNavigationStep(uint32_t n, uint32_t b);
    /// Adds the first `n` records of batch `b` with their partitions.
    void dispatchUpdate(uint32_t n, uint32_t b);
    void mergeIlluminances(float factor);
    void mergeIlluminancesLevel(uint32_t level);
    /// Fills the region's unrendered pixels of `rgb` (3 x W x H floats) at `iteration`.
    void dispatchNavigation(GpuBufferMirror& rgb, uint32_t iteration);

private:
    bool createBuffers(uint32_t width, uint32_t height);
    /// Binds the merge programs' eleven buffers.
    void bindMerge(ComputeProgram& program);
};

}  // namespace hl::korvel::vantor::cpu
