#pragma once

#include "korvel/core/gpu/vulkan_context.h"

namespace hl::korvel {

/// The render core's buffer flags, turned into Vulkan usage by `bufferUsage`.
enum BufferFlags : uint32_t {
    kBufferTransferDst = 1,
    kBufferTransferDstToo = 2,
    kBufferTransfer = 4,
    kBufferStorage = 8,
    kBufferUniform = 16,
};

VkBufferUsageFlags bufferUsage(uint32_t flags);

/// One VkBuffer with a memory allocation of its own.
struct GpuBuffer {
    uint32_t count = 0;
    VkDescriptorBufferInfo bufferInfo{VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
    VkBufferUsageFlags usage = 0;
    VkMemoryPropertyFlags memoryProperties = 0;
    VulkanContext* context = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

    /// `count` 4-byte elements; false (null handles) after the failure's warning.
    static bool create(GpuBuffer& b, VulkanContext* context, uint32_t count, uint32_t flags,
                       VkMemoryPropertyFlags memoryProperties);
    /// `count` 16-byte elements.
    static bool createVec4(GpuBuffer& b, VulkanContext* context, uint32_t count, uint32_t flags,
                           VkMemoryPropertyFlags memoryProperties);

    /// Sets every 4-byte element of the buffer through a temporary staging buffer.
    void fill(uint32_t value);
    void fillFloat(float value);
    void unmapAndDestroy();
    void destroy();
    void release() { unmapAndDestroy(); }
    uint64_t bytes() const { return uint64_t(count) * elementSize; }

    uint32_t elementSize = 4;

private:
    static bool make(GpuBuffer& b, VulkanContext* context, uint32_t count, uint32_t element,
                     uint32_t flags, VkMemoryPropertyFlags memoryProperties);
};

/// A mapped host staging buffer beside a device-local buffer of the same length; shaders bind
/// the device buffer.
struct GpuBufferMirror {
    VulkanContext* context = nullptr;
    GpuBuffer staging;
    GpuBuffer device;
    uint32_t count = 0;
    uint32_t flags = 0;
    uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

    /// Both buffers are always attempted; true when staging, its mapping and device all worked.
    static bool create(GpuBufferMirror& m, VulkanContext* context, uint32_t count, uint32_t flags,
                       uint32_t elementSize = 4);
    /// Staging to device, or back.
    void upload() const;
    void download() const;
    void release();
};

}  // namespace hl::korvel
