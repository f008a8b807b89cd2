#pragma once

#include <cstdint>
#include <vector>

#include "korvel_cli/viewer/vulkan_calls.h"

namespace hl::korvel_gui {

/// One swap-chain image with what draws into it.
struct VulkanFrame {
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkImage backbuffer = VK_NULL_HANDLE;
    VkImageView backbufferView = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

struct VulkanFrameSemaphores {
    VkSemaphore imageAcquired = VK_NULL_HANDLE;
    VkSemaphore renderComplete = VK_NULL_HANDLE;
};

/// The GLFW window's surface and swap chain with its render pass, frames and semaphores.
struct VulkanWindowData {
    int width = 0;
    int height = 0;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkSurfaceFormatKHR surfaceFormat{};
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkClearValue clearValue{};
    uint32_t frameIndex = 0;
    uint32_t imageCount = 0;
    uint32_t semaphoreIndex = 0;
    std::vector<VulkanFrame> frames;
    std::vector<VulkanFrameSemaphores> semaphores;
};

/// The process-wide Vulkan objects of the viewer.
struct VulkanState {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = ~0u;
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanWindowData mainWindow;
    uint32_t minImageCount = 2;
    bool swapchainRebuild = false;
};
VulkanState& vulkanState();

/// The first of `wanted` (in that order) that the surface offers in `colorSpace`; else the
/// surface's first format.
VkSurfaceFormatKHR selectSurfaceFormat(VkPhysicalDevice device, VkSurfaceKHR surface,
                                       const VkFormat* wanted, int count,
                                       VkColorSpaceKHR colorSpace);
/// (Re)creates the swap chain at width x height with at least `minImageCount` images, its
/// render pass (once), image views, framebuffers, command pools and buffers, fences and
/// semaphores. Waits for the device first. False when a call fails.
bool createOrResizeWindow(VulkanState& state, VulkanWindowData& wd, int width, int height,
                          uint32_t minImageCount);
/// Destroys everything of the window data, the surface included.
void destroyWindow(VulkanState& state, VulkanWindowData& wd);

}  // namespace hl::korvel_gui
