#pragma once

#include <array>
#include <memory>
#include <vector>

#include "korvel/core/gpu/descriptor_layout.h"
#include "korvel/core/runtime/core_vector.h"

namespace hl::korvel {

struct GpuBuffer;

/// A work-group size (x, y, length of a 1-D group, dimensions 1 or 2); the same shape gives a
/// dispatch size (width, height, length, dimensions).
struct WorkGroupSize {
    uint32_t x = 1;
    uint32_t y = 1;
    uint32_t length = 1;
    uint32_t dimensions = 1;
};

/// Groups covering `size` (whole-number ceilings); {0, 0, 0} for a dimension count other than 1
/// or 2, which records no dispatch.
std::array<uint32_t, 3> groupCounts(const WorkGroupSize& size, const WorkGroupSize& group);

/// `groupCounts` within a device's `limits`: a 1-D line of more groups than `limits[0]` is
/// folded into rows of about equal length (its shaders index it through `lineIndex`). {0, 0, 0}
/// when the groups cannot fit the limits, or a folded line's last index would pass 32 bits.
std::array<uint32_t, 3> fittedGroupCounts(const WorkGroupSize& size, const WorkGroupSize& group,
                                          const std::array<uint32_t, 3>& limits);

/// One compute pipeline from SPIR-V whose work-group size comes in as specialization constants
/// 0 and 1, with its descriptor set, push block and fence. Records into the context's shared
/// command buffer; every use is submitted and waited for. Driver thread only.
struct ComputeProgram {
    VulkanContext* context = nullptr;
    DescriptorLayout layout;
    Vector<VkWriteDescriptorSet> pendingWrites;
    VkSpecializationInfo specializationInfo{};
    std::array<VkSpecializationMapEntry, 2> mapEntries{{{0, 0, 4}, {1, 4, 4}}};
    WorkGroupSize groupSize;
    std::array<uint32_t, 2> specializationData{};
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    uint32_t pushConstantSize = 0;
    const std::vector<uint8_t>* code = nullptr;
    VkShaderModule shaderModule = VK_NULL_HANDLE;
    /// The counts of the last recorded dispatch.
    std::array<uint32_t, 3> lastGroups{};

    /// Creates the (empty) pipeline cache.
    ComputeProgram(VulkanContext* context, WorkGroupSize groupSize,
                   const std::vector<uint8_t>* code, uint32_t pushConstantSize);
    ComputeProgram(const ComputeProgram&) = delete;
    ComputeProgram& operator=(const ComputeProgram&) = delete;
    ~ComputeProgram() { release(); }

    void addStorageBindings(uint32_t n);
    /// Set layout, pool and set, pipeline layout, shader module, pipeline and fence; true when
    /// the fence was made. A shader the driver refuses throws "Failed to create shader module!".
    bool create();
    /// A zeroed descriptor write at the end of the pending list (null when the list cannot grow).
    VkWriteDescriptorSet* writeBuffer();
    /// Queues binding `binding` to `b`.
    void bind(uint32_t binding, const GpuBuffer& b);
    /// Writes the pending list into the set and empties it.
    void updateSet();
    void beginCommands();
    void endCommands();
    /// Records push, bind and the groups covering `size` (`fittedGroupCounts` with the
    /// context's limits), then submits and waits. Groups the device cannot take record nothing,
    /// after one warning.
    void dispatch(const WorkGroupSize& size, bool wait, const void* push);
    void submitAndWait(bool wait);
    /// Pipeline, cache, fence, layout objects and shader module.
    void release();
};

/// A program with `storageBindings` storage buffers at bindings 0 on and, unless it is
/// `kNoUniformBinding`, a uniform buffer at `uniformBinding`. A program the driver refuses is
/// still returned (it dispatches nothing) after one warning: the driver's text, else `failure`.
constexpr uint32_t kNoUniformBinding = UINT32_MAX;
std::unique_ptr<ComputeProgram> makeComputeProgram(VulkanContext* context, WorkGroupSize groupSize,
                                                   const std::vector<uint8_t>& code,
                                                   uint32_t pushConstantSize,
                                                   uint32_t storageBindings, const char* failure,
                                                   uint32_t uniformBinding = kNoUniformBinding);

/// A program with a 12-byte push block.
std::unique_ptr<ComputeProgram> newComputeProgram12(VulkanContext* context, WorkGroupSize groupSize,
                                                    const std::vector<uint8_t>* code);

}  // namespace hl::korvel
