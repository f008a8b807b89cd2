#pragma once

#include <cstdint>

#include "korvel_cli/viewer/vulkan_calls.h"

namespace hl::korvel_gui {

/// A sampled RGBA8 image of the viewer's Vulkan device with the descriptor set the GUI draws
/// it through.
struct VulkanTexture {
    uint64_t descriptorSet = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    VkImageView imageView = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkBuffer uploadBuffer = VK_NULL_HANDLE;
    VkDeviceMemory uploadBufferMemory = VK_NULL_HANDLE;
};

/// Makes the image, view and sampler, registers them with the GUI renderer and uploads the
/// pixels through a staging buffer with a one-time command buffer, waiting until the device is
/// idle. On failure everything made is freed and the result is false.
bool createVulkanTexture(VulkanTexture& texture, const unsigned char* pixels, int width,
                         int height, int channels);
/// Frees the descriptor set and, once the device is idle, every object and memory.
void releaseVulkanTexture(VulkanTexture& texture);

}  // namespace hl::korvel_gui
