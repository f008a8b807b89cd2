/*
 * Collects descriptor bindings and turns them into a set layout, a pool with its sets, and a
 * pipeline layout. Both the set layout and the pool sizes are computed from the same binding list,
 * so it must be complete before either is created. The set layout comes first, because the sets
 * and the pipeline layout refer to it. Failures show up as null handles rather than exceptions
 * raised here.
 */
#include "korvel/core/gpu/descriptor_layout.h"

namespace hl::korvel {

void DescriptorLayout::addBinding(uint32_t binding, VkDescriptorType type, uint32_t count,
                                  VkShaderStageFlags stages) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = binding;
    b.descriptorType = type;
    b.descriptorCount = count;
    b.stageFlags = stages;
    bindings.push_back(b);
}

// Descriptors of one type are summed over all bindings and multiplied by the set count. Three
// storage buffers and one uniform buffer with n = 2 give two entries: 6 storage and 2 uniform.
std::vector<VkDescriptorPoolSize> DescriptorLayout::poolSizes(uint32_t n) const {
    std::vector<VkDescriptorPoolSize> sizes;
    for (const VkDescriptorSetLayoutBinding& b : bindings) {
        VkDescriptorPoolSize* entry = nullptr;
        for (VkDescriptorPoolSize& s : sizes) {
            // The pointer into `sizes` stays valid because the vector grows only when no entry was
            // found.
            if (s.type == b.descriptorType) entry = &s;
        }
        if (entry == nullptr) {
            sizes.push_back({b.descriptorType, n * b.descriptorCount});
        } else {
            entry->descriptorCount += n * b.descriptorCount;
        }
    }
    return sizes;
}

void DescriptorLayout::createSetLayout() {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (!checkVkResult(vk->CreateDescriptorSetLayout(device, &info, nullptr, &setLayout),
                       "Failed to create vkCreateDescriptorSetLayout!")) {
        setLayout = VK_NULL_HANDLE;
    }
}

VkDescriptorPool DescriptorLayout::createPool(VkDevice dev, uint32_t n) {
    const std::vector<VkDescriptorPoolSize> sizes = poolSizes(n);
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // At most n sets can come from this pool, so allocateSets must not ask for more.
    info.maxSets = n;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool made = VK_NULL_HANDLE;
    if (!checkVkResult(vk->CreateDescriptorPool(dev, &info, nullptr, &made),
                       "Failed to create vkCreateDescriptorPool!")) {
        made = VK_NULL_HANDLE;
    }
    // Returned without being stored, so the caller owns it; createPoolAndSets puts it in `pool`,
    // where release() destroys it.
    return made;
}

void DescriptorLayout::allocateSets(std::vector<VkDescriptorSet>& out, uint32_t n) {
    // The output has n entries whatever happens, null where no set was made, so callers test the
    // handle and not just the size.
    out.assign(n, VK_NULL_HANDLE);
    if (pool == VK_NULL_HANDLE || setLayout == VK_NULL_HANDLE || n == 0) return;
    // Vulkan wants one layout per set, so the same handle is repeated n times.
    const std::vector<VkDescriptorSetLayout> layouts(n, setLayout);
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = n;
    info.pSetLayouts = layouts.data();
    if (!checkVkResult(vk->AllocateDescriptorSets(device, &info, out.data()),
                       "Failed to create vkAllocateDescriptorSets!")) {
        // Clears whatever a failed call may have left in the array.
        out.assign(n, VK_NULL_HANDLE);
    }
}

void DescriptorLayout::createPoolAndSets(uint32_t n) {
    pool = createPool(device, n);
    allocateSets(sets, n);
}

// The failure is reported through the result and a null pipelineLayout, without going through
// checkVkResult. `pushRange` is ignored when hasPush is false.
VkResult DescriptorLayout::createPipelineLayout(bool hasPush, const VkPushConstantRange& pushRange) {
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &setLayout;
    info.pushConstantRangeCount = hasPush ? 1 : 0;
    info.pPushConstantRanges = hasPush ? &pushRange : nullptr;
    const VkResult result = vk->CreatePipelineLayout(device, &info, nullptr, &pipelineLayout);
    if (result != VK_SUCCESS) pipelineLayout = VK_NULL_HANDLE;
    return result;
}

void DescriptorLayout::release() {
    if (device != VK_NULL_HANDLE && vk != nullptr) {
        if (pipelineLayout != VK_NULL_HANDLE) vk->DestroyPipelineLayout(device, pipelineLayout, nullptr);
        // The pool frees its sets with it.
        if (pool != VK_NULL_HANDLE) vk->DestroyDescriptorPool(device, pool, nullptr);
        if (setLayout != VK_NULL_HANDLE) vk->DestroyDescriptorSetLayout(device, setLayout, nullptr);
    }
    // With the handles nulled, the destructor finds nothing left to destroy after an explicit
    // release. The bindings and the device are kept.
    pipelineLayout = VK_NULL_HANDLE;
    pool = VK_NULL_HANDLE;
    setLayout = VK_NULL_HANDLE;
    // These handles died with the pool; an empty list is what ComputeProgram checks before using a
    // set.
    sets.clear();
}

}  // namespace hl::korvel
