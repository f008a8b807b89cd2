#pragma once

#include <vector>

#include "korvel/core/gpu/vulkan_context.h"

namespace hl::korvel {

/// One descriptor set of compute bindings, with its pool, sets and pipeline layout.
struct DescriptorLayout {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    VkDevice device = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets;
    /// Not owned.
    const VulkanFunctions* vk = nullptr;

    DescriptorLayout() = default;
    DescriptorLayout(const DescriptorLayout&) = delete;
    DescriptorLayout& operator=(const DescriptorLayout&) = delete;
    ~DescriptorLayout() { release(); }

    void addBinding(uint32_t binding, VkDescriptorType type, uint32_t count,
                    VkShaderStageFlags stages);
    void addComputeBinding(VkDescriptorType type, uint32_t count, uint32_t binding) {
        addBinding(binding, type, count, VK_SHADER_STAGE_COMPUTE_BIT);
    }
    /// The pool sizes for `n` sets: one entry per descriptor type, in order of first use.
    std::vector<VkDescriptorPoolSize> poolSizes(uint32_t n) const;
    void createSetLayout();
    VkDescriptorPool createPool(VkDevice dev, uint32_t n);
    void allocateSets(std::vector<VkDescriptorSet>& out, uint32_t n);
    void createPoolAndSets(uint32_t n);
    VkResult createPipelineLayout(bool hasPush, const VkPushConstantRange& pushRange);
    /// Pipeline layout, pool (with its sets) and set layout.
    void release();
};

}  // namespace hl::korvel
