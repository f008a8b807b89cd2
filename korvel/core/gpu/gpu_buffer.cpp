/*
 * Creates Vulkan buffers with memory of their own, fills them and copies between host and device.
 * Both public creators go through make, which builds buffer, memory and binding in that order and,
 * on failure, hands the partial result to destroy. Data reaches a buffer by writing to mapped
 * staging memory and then calling VulkanDevice::copyBuffer, which waits for the queue, so staging
 * can be freed or read straight afterwards. The context behind a buffer must still exist when the
 * buffer is destroyed, since its function table and device handle are read there.
 */
#include "korvel/core/gpu/gpu_buffer.h"

#include <cstring>
#include <exception>

#include "hl/log.h"

namespace hl::korvel {

namespace {

// One memory type must have all three properties, or creation fails. Coherent memory is why no
// code here flushes after writing or invalidates before reading.
constexpr VkMemoryPropertyFlags kStagingMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

bool mapWhole(GpuBuffer& b) {
    const VulkanContext& c = *b.context;
    if (!checkVkResult(c.vk.MapMemory(c.device.device, b.memory, 0, b.bytes(), 0, &b.mapped),
                       "Failed to map buffer!")) {
        // Null marks the memory as unmapped, so unmapAndDestroy will skip UnmapMemory.
        b.mapped = nullptr;
        return false;
    }
    return true;
}

/// A temporary staging buffer of `b`'s size holding `word` in every element, copied into `b`.
void fillWords(GpuBuffer& b, uint32_t word) {
    if (b.buffer == VK_NULL_HANDLE) return;
    GpuBuffer temp;
    // The size is counted in 4-byte words whatever the element size of b: 10 vec4 elements are 160
    // bytes, hence 40 words, and both buffers have equal length.
    if (!GpuBuffer::create(temp, b.context, b.bytes() / 4, kBufferTransfer | kBufferStorage,
                           kStagingMemory)) {
        return;
    }
    if (mapWhole(temp)) {
        uint32_t* words = static_cast<uint32_t*>(temp.mapped);
        for (uint64_t i = 0; i < temp.count; ++i) words[i] = word;
        const VulkanContext& c = *b.context;
        // Vulkan requires b to have been created with a transfer-destination usage for this copy.
        c.device.copyBuffer(temp.buffer, b.buffer, b.bytes(), c.device.commandPool, c.computeQueue,
                            c.device.device, true);
    }
    temp.unmapAndDestroy();
}

}  // namespace

// The three transfer flags exclude each other and the first match wins, while storage and uniform
// are added on top. For example, kBufferTransfer | kBufferStorage (12) gives source, destination
// and storage usage.
VkBufferUsageFlags bufferUsage(uint32_t flags) {
    VkBufferUsageFlags usage = 0;
    if (flags & kBufferTransferDst) {
        usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    } else if (flags & kBufferTransferDstToo) {
        usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    } else if (flags & kBufferTransfer) {
        usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    }
    if (flags & kBufferStorage) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & kBufferUniform) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    return usage;
}

bool GpuBuffer::create(GpuBuffer& b, VulkanContext* context, uint32_t count, uint32_t flags,
                       VkMemoryPropertyFlags memoryProperties) {
    return make(b, context, count, 4, flags, memoryProperties);
}

bool GpuBuffer::createVec4(GpuBuffer& b, VulkanContext* context, uint32_t count, uint32_t flags,
                           VkMemoryPropertyFlags memoryProperties) {
    return make(b, context, count, 16, flags, memoryProperties);
}

// Overwrites the handles in b without freeing them, so b must not own a live buffer on entry.
// Count and element size are stored first because bytes() is computed from them.
bool GpuBuffer::make(GpuBuffer& b, VulkanContext* context, uint32_t count, uint32_t element,
                     uint32_t flags, VkMemoryPropertyFlags memoryProperties) {
    b.count = count;
    b.elementSize = element;
    b.context = context;
    b.usage = bufferUsage(flags);
    b.memoryProperties = memoryProperties;
    const VulkanFunctions& vk = context->vk;
    const VkDevice device = context->device.device;

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = b.bytes();
    info.usage = b.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // A buffer of no bytes is not a Vulkan buffer.
    if (info.size == 0 ||
        !checkVkResult(vk.CreateBuffer(device, &info, nullptr, &b.buffer), "Unable to create GPU buffer.")) {
        if (info.size == 0) hl::logWarning("Unable to create GPU buffer.");
        // A failed call leaves no usable handle, so it is nulled before destroy could pass it to
        // DestroyBuffer.
        b.buffer = VK_NULL_HANDLE;
        b.destroy();
        return false;
    }
    VkMemoryRequirements needs{};
    vk.GetBufferMemoryRequirements(device, b.buffer, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    bool found = false;
    // Passing found selects the variant that reports a missing type instead of throwing.
    alloc.memoryTypeIndex = context->device.findMemoryType(needs.memoryTypeBits, memoryProperties,
                                                           &found);
    if (!found) hl::logError("Could not find a matching memory type");
    if (!found ||
        !checkVkResult(vk.AllocateMemory(device, &alloc, nullptr, &b.memory),
                       "Unable to allocate enough GPU memory.")) {
        if (!found) hl::logWarning("Unable to allocate enough GPU memory.");
        b.memory = VK_NULL_HANDLE;
        // The buffer already exists at this point and is destroyed here.
        b.destroy();
        return false;
    }
    b.bufferInfo = {b.buffer, 0, VK_WHOLE_SIZE};
    if (vk.BindBufferMemory(device, b.buffer, b.memory, 0) != VK_SUCCESS) {
        b.destroy();
        return false;
    }
    return true;
}

void GpuBuffer::fill(uint32_t value) { fillWords(*this, value); }

// Copies the bit pattern instead of converting the number: 1.0f is stored as 0x3F800000, not as 1.
void GpuBuffer::fillFloat(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    fillWords(*this, word);
}

// Unmapping needs the memory handle, so it comes before destroy, which frees and clears it.
void GpuBuffer::unmapAndDestroy() {
    if (mapped != nullptr && context != nullptr) {
        context->vk.UnmapMemory(context->device.device, memory);
    }
    mapped = nullptr;
    destroy();
}

// Can be called repeatedly or on a half-built buffer, as null handles are skipped and each handle
// is cleared. Count, element size, usage and context keep their values.
void GpuBuffer::destroy() {
    if (context != nullptr && context->device.device != VK_NULL_HANDLE) {
        const VulkanFunctions& vk = context->vk;
        if (buffer != VK_NULL_HANDLE) vk.DestroyBuffer(context->device.device, buffer, nullptr);
        if (memory != VK_NULL_HANDLE) vk.FreeMemory(context->device.device, memory, nullptr);
    }
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    mapped = nullptr;
    bufferInfo = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
}

// Only an elementSize of 16 selects vec4 elements; another value gives 4-byte ones. After a false
// return, whichever buffer was made stays alive until release or the next create.
bool GpuBufferMirror::create(GpuBufferMirror& m, VulkanContext* context, uint32_t count,
                             uint32_t flags, uint32_t elementSize) {
    m.release();
    m.context = context;
    m.count = count;
    m.flags = flags | kBufferStorage;
    const auto make = elementSize == 16 ? &GpuBuffer::createVec4 : &GpuBuffer::create;
    bool ok = make(m.staging, context, count, m.flags, kStagingMemory);
    // Mapping is tried only when staging exists, since its memory handle is null otherwise.
    ok = ok && mapWhole(m.staging);
    const bool device = make(m.device, context, count, m.flags, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    m.staging.descriptorType = m.device.descriptorType = m.descriptorType;
    return ok && device;
}

// Both buffers share one set of flags, so kBufferTransfer is what permits copies in both
// directions. After a failed create this does nothing.
void GpuBufferMirror::upload() const {
    if (staging.buffer == VK_NULL_HANDLE || device.buffer == VK_NULL_HANDLE) return;
    const VulkanContext& c = *context;
    c.device.copyBuffer(staging.buffer, device.buffer, device.bytes(), c.device.commandPool,
                        c.computeQueue, c.device.device, true);
}

void GpuBufferMirror::download() const {
    if (staging.buffer == VK_NULL_HANDLE || device.buffer == VK_NULL_HANDLE) return;
    const VulkanContext& c = *context;
    c.device.copyBuffer(device.buffer, staging.buffer, device.bytes(), c.device.commandPool,
                        c.computeQueue, c.device.device, true);
}

void GpuBufferMirror::release() {
    staging.unmapAndDestroy();
    device.unmapAndDestroy();
}

}  // namespace hl::korvel
