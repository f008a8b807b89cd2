/*
 * Builds Vulkan compute pipelines from SPIR-V and runs them through the one command buffer the
 * context lends out. Bindings have to be added before create(), which derives the set layout and
 * the pool from them; after that, bind() queues buffers, updateSet() writes them into the set, and
 * dispatch() records, submits and waits. A step that fails leaves its handle null, and later steps
 * test for null, so a program that could not be built stays usable as an object but runs nothing.
 */
#include "korvel/core/gpu/compute_program.h"

#include <exception>
#include <memory>

#include "hl/log.h"
#include "korvel/core/gpu/gpu_buffer.h"

namespace hl::korvel {

namespace {

// The sum is taken in 64 bits so that a large n cannot wrap: 4294967295 over 64 gives 67108864. A
// zero divisor gives 0, which callers treat as no groups.
uint32_t ceilDiv(uint32_t n, uint32_t d) {
    return d == 0 ? 0 : static_cast<uint32_t>((uint64_t(n) + d - 1) / d);
}

}  // namespace

// A 1-D size reads only `length`, a 2-D size only x and y. For example 100 x 50 in groups of 8 x 8
// gives {13, 7, 1}, the last group on each axis reaching past the edge.
std::array<uint32_t, 3> groupCounts(const WorkGroupSize& size, const WorkGroupSize& group) {
    if (size.dimensions == 1) return {ceilDiv(size.length, group.length), 1, 1};
    if (size.dimensions == 2) return {ceilDiv(size.x, group.x), ceilDiv(size.y, group.y), 1};
    return {0, 0, 0};
}

std::array<uint32_t, 3> fittedGroupCounts(const WorkGroupSize& size, const WorkGroupSize& group,
                                          const std::array<uint32_t, 3>& limits) {
    std::array<uint32_t, 3> counts = groupCounts(size, group);
    if (size.dimensions == 1 && counts[0] > limits[0] && limits[0] > 0 && limits[1] > 0) {
        // Rows as even as can be, so that the groups past the line's end stay fewer than rows.
        const uint32_t line = counts[0];
        // The fewest rows that bring a row within limits[0]. This also keeps perRow within
        // limits[0], so only the row count needs checking below.
        const uint32_t rows = ceilDiv(line, limits[0]);
        // With a limit of 65535, a line of 100001 groups becomes 2 rows of 50001, one group more
        // than asked for.
        const uint32_t perRow = ceilDiv(line, rows);
        const uint64_t invocations = uint64_t(rows) * perRow * group.length;
        // The product includes the padding groups. Exactly 2^32 invocations still pass, because
        // the last index is then 2^32 - 1.
        if (rows > limits[1] || invocations > (uint64_t(1) << 32)) return {0, 0, 0};
        return {perRow, rows, 1};
    }
    // A 2-D size is never folded, so one axis over its limit refuses the whole dispatch.
    for (size_t k = 0; k < 3; ++k) {
        if (counts[k] > limits[k]) return {0, 0, 0};
    }
    return counts;
}

// Keeps the pointer to the shader bytes without copying them, so they must stay alive until
// create() has read them. The context must outlive the program, as its function table is used up
// to release().
ComputeProgram::ComputeProgram(VulkanContext* ctx, WorkGroupSize group,
                               const std::vector<uint8_t>* shader, uint32_t pushSize)
    : context(ctx), groupSize(group), pushConstantSize(pushSize), code(shader) {
    commandBuffer = context->device.commandBuffer;
    layout.vk = &context->vk;
    layout.device = context->device.device;
    VkPipelineCacheCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    if (!checkVkResult(context->vk.CreatePipelineCache(layout.device, &info, nullptr, &pipelineCache),
                       "Failed to create pipeline cache!")) {
        // Vulkan accepts a null cache when it creates a pipeline, so this failure does not stop
        // create().
        pipelineCache = VK_NULL_HANDLE;
    }
}

void ComputeProgram::addStorageBindings(uint32_t n) {
    for (uint32_t b = 0; b < n; ++b) layout.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, b);
}

bool ComputeProgram::create() {
    const VulkanFunctions& vk = context->vk;
    const VkDevice device = layout.device;
    VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, pushConstantSize};
    // The order matters: allocating the set needs both the set layout and the pool, and the
    // pipeline layout refers to the set layout.
    layout.createSetLayout();
    layout.createPoolAndSets(1);
    layout.createPipelineLayout(pushConstantSize != 0, range);

    // A 1-D group passes its length and 1. The two values lie at byte offsets 0 and 4, where
    // mapEntries looks for constants 0 and 1, hence the data size of 8.
    specializationData = groupSize.dimensions == 1
                             ? std::array<uint32_t, 2>{groupSize.length, 1}
                             : std::array<uint32_t, 2>{groupSize.x, groupSize.y};
    specializationInfo.mapEntryCount = 2;
    specializationInfo.pMapEntries = mapEntries.data();
    specializationInfo.dataSize = 8;
    specializationInfo.pData = specializationData.data();

    shaderModule = createShaderModule(vk, device, code != nullptr ? *code : std::vector<uint8_t>());
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = shaderModule;
    info.stage.pName = "main";
    info.stage.pSpecializationInfo = &specializationInfo;
    info.layout = layout.pipelineLayout;
    // Testing the layout first keeps a null one from reaching the driver; createPipelineLayout's
    // result was not looked at above.
    if (layout.pipelineLayout == VK_NULL_HANDLE ||
        !checkVkResult(vk.CreateComputePipelines(device, pipelineCache, 1, &info, nullptr, &pipeline),
                       "Failed to create compute pipelines!")) {
        pipeline = VK_NULL_HANDLE;
    }
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Starts signaled, and submitAndWait resets it before the first submission.
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (!checkVkResult(vk.CreateFence(device, &fenceInfo, nullptr, &fence), "Failed to create fence!")) {
        fence = VK_NULL_HANDLE;
        return false;
    }
    return pipeline != VK_NULL_HANDLE;
}

// The zeroing matters because bind() leaves pNext and dstArrayElement unset. The pointer leads
// into the list itself, so fill the entry before adding another.
VkWriteDescriptorSet* ComputeProgram::writeBuffer() {
    VkWriteDescriptorSet* w = pendingWrites.push_back();
    if (w != nullptr) *w = VkWriteDescriptorSet{};
    return w;
}

// Stores the address of b.bufferInfo, so `b` must stay alive and in place until updateSet() has
// run. Its descriptor type has to match the one declared for this binding.
void ComputeProgram::bind(uint32_t binding, const GpuBuffer& b) {
    VkWriteDescriptorSet* w = writeBuffer();
    if (w == nullptr) return;
    w->sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w->dstSet = layout.sets.empty() ? VK_NULL_HANDLE : layout.sets[0];
    w->dstBinding = binding;
    w->descriptorCount = 1;
    w->descriptorType = static_cast<VkDescriptorType>(b.descriptorType);
    w->pBufferInfo = &b.bufferInfo;
}

void ComputeProgram::updateSet() {
    // A write without its set or buffer is dropped: the driver would read through it.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < pendingWrites.size; ++i) {
        const VkWriteDescriptorSet& w = pendingWrites[i];
        if (w.dstSet != VK_NULL_HANDLE && w.pBufferInfo && w.pBufferInfo->buffer != VK_NULL_HANDLE) {
            // Compacts in place: kept never passes i, so no unread entry is overwritten. If the
            // second of three writes is dropped, the third moves to slot 1 and kept ends at 2.
            pendingWrites[kept++] = w;
        }
    }
    if (kept > 0) {
        context->vk.UpdateDescriptorSets(layout.device, static_cast<uint32_t>(kept),
                                         pendingWrites.data, 0, nullptr);
    }
    // Emptied even when every write was dropped, so no pointer to a buffer's info is carried into
    // the next round.
    pendingWrites.size = 0;
}

void ComputeProgram::beginCommands() {
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
    checkVkResult(context->vk.BeginCommandBuffer(commandBuffer, &info),
                  "Failed to begin command buffer!");
}

void ComputeProgram::endCommands() { context->vk.EndCommandBuffer(commandBuffer); }

void ComputeProgram::dispatch(const WorkGroupSize& size, bool wait, const void* push) {
    // Nothing runs without a pipeline or a set.
    if (pipeline == VK_NULL_HANDLE || fence == VK_NULL_HANDLE || layout.sets.empty() ||
        layout.sets[0] == VK_NULL_HANDLE) {
        return;
    }
    const std::array<uint32_t, 3> wanted = groupCounts(size, groupSize);
    lastGroups = fittedGroupCounts(size, groupSize, context->maxGroupCounts);
    // Zero fitted groups can mean a refusal or simply an empty size; the unfitted count tells them
    // apart. A length of 0 wants 0 groups and therefore counts as fitting, without a warning.
    const bool fits = lastGroups[0] != 0 || wanted[0] == 0;
    if (!fits) {
        hl::logWarning("A dispatch of %u x %u groups is more than the GPU takes.", wanted[0],
                       wanted[1]);
    }
    const VulkanFunctions& vk = context->vk;
    beginCommands();
    // `push` must point to at least pushConstantSize readable bytes.
    if (pushConstantSize != 0 && push != nullptr) {
        vk.CmdPushConstants(commandBuffer, layout.pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                            pushConstantSize, push);
    }
    vk.CmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vk.CmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, layout.pipelineLayout,
                             0, 1, layout.sets.data(), 0, nullptr);
    // If this is skipped, the command buffer is still ended, submitted and waited for, just
    // without a dispatch in it.
    if ((size.dimensions == 1 || size.dimensions == 2) && fits) {
        vk.CmdDispatch(commandBuffer, lastGroups[0], lastGroups[1], lastGroups[2]);
    }
    endCommands();
    submitAndWait(wait);
}

void ComputeProgram::submitAndWait(bool wait) {
    const VulkanFunctions& vk = context->vk;
    const VkDevice device = layout.device;
    // Vulkan requires an unsignaled fence at submission, and the fence comes out of create()
    // signaled.
    vk.ResetFences(device, 1, &fence);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    if (!checkVkResult(vk.QueueSubmit(context->computeQueue, 1, &submit, fence),
                       "Failed to submit queue!")) {
        // Leaves before the wait: with nothing submitted, no work would signal the fence and the
        // unlimited wait would not return.
        return;
    }
    // Always waited for: the next program records into the same command buffer.
    (void)wait;
    vk.WaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
    vk.ResetFences(device, 1, &fence);
}

// Runs from the destructor too; nulling the handles makes a second call harmless. The command
// buffer is left alone because it belongs to the context.
void ComputeProgram::release() {
    const VkDevice device = layout.device;
    if (device != VK_NULL_HANDLE) {
        const VulkanFunctions& vk = context->vk;
        if (pipeline != VK_NULL_HANDLE) vk.DestroyPipeline(device, pipeline, nullptr);
        if (pipelineCache != VK_NULL_HANDLE) vk.DestroyPipelineCache(device, pipelineCache, nullptr);
        if (fence != VK_NULL_HANDLE) vk.DestroyFence(device, fence, nullptr);
        layout.release();
        if (shaderModule != VK_NULL_HANDLE) vk.DestroyShaderModule(device, shaderModule, nullptr);
    }
    pipeline = VK_NULL_HANDLE;
    pipelineCache = VK_NULL_HANDLE;
    fence = VK_NULL_HANDLE;
    shaderModule = VK_NULL_HANDLE;
}

std::unique_ptr<ComputeProgram> makeComputeProgram(VulkanContext* context, WorkGroupSize groupSize,
                                                   const std::vector<uint8_t>& code,
                                                   uint32_t pushConstantSize,
                                                   uint32_t storageBindings, const char* failure,
                                                   uint32_t uniformBinding) {
    auto program = std::make_unique<ComputeProgram>(context, groupSize, &code, pushConstantSize);
    program->addStorageBindings(storageBindings);
    // The uniform binding must lie outside 0 to storageBindings - 1, since binding numbers are
    // unique within a set layout.
    if (uniformBinding != kNoUniformBinding) {
        program->layout.addComputeBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, uniformBinding);
    }
    // An exception can leave create() before the pipeline and fence exist. The program is returned
    // regardless, and dispatch() then returns early on the null handles.
    try {
        if (!program->create()) hl::logWarning("%s", failure);
    } catch (const std::exception& e) {
        hl::logWarning("%s", e.what());
    }
    return program;
}

// Only constructs the program: the caller still has to add the bindings and call create() before
// dispatching.
std::unique_ptr<ComputeProgram> newComputeProgram12(VulkanContext* context, WorkGroupSize groupSize,
                                                    const std::vector<uint8_t>* code) {
    return std::make_unique<ComputeProgram>(context, groupSize, code, 12);
}

}  // namespace hl::korvel
