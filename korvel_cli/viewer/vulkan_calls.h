#pragma once

// Vulkan in C without prototypes: every function comes from the loader library that the SDK's
// gate opened, so the program starts on machines without a Vulkan loader.
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

namespace hl::korvel_gui {

#define KORVEL_VK_GLOBAL_FUNCTIONS(X) \
    X(vkCreateInstance)               \
    X(vkEnumerateInstanceExtensionProperties)

#define KORVEL_VK_INSTANCE_FUNCTIONS(X)         \
    X(vkDestroyInstance)                        \
    X(vkEnumeratePhysicalDevices)               \
    X(vkGetPhysicalDeviceProperties)            \
    X(vkGetPhysicalDeviceQueueFamilyProperties) \
    X(vkGetPhysicalDeviceMemoryProperties)      \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)     \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)     \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(vkDestroySurfaceKHR)                      \
    X(vkCreateDevice)                           \
    X(vkDestroyDevice)                          \
    X(vkGetDeviceQueue)                         \
    X(vkDeviceWaitIdle)                         \
    X(vkCreateDescriptorPool)                   \
    X(vkDestroyDescriptorPool)                  \
    X(vkCreateSwapchainKHR)                     \
    X(vkDestroySwapchainKHR)                    \
    X(vkGetSwapchainImagesKHR)                  \
    X(vkAcquireNextImageKHR)                    \
    X(vkQueuePresentKHR)                        \
    X(vkQueueSubmit)                            \
    X(vkCreateRenderPass)                       \
    X(vkDestroyRenderPass)                      \
    X(vkCreateImageView)                        \
    X(vkDestroyImageView)                       \
    X(vkCreateFramebuffer)                      \
    X(vkDestroyFramebuffer)                     \
    X(vkCreateCommandPool)                      \
    X(vkDestroyCommandPool)                     \
    X(vkResetCommandPool)                       \
    X(vkAllocateCommandBuffers)                 \
    X(vkFreeCommandBuffers)                     \
    X(vkBeginCommandBuffer)                     \
    X(vkEndCommandBuffer)                       \
    X(vkCreateFence)                            \
    X(vkDestroyFence)                           \
    X(vkWaitForFences)                          \
    X(vkResetFences)                            \
    X(vkCreateSemaphore)                        \
    X(vkDestroySemaphore)                       \
    X(vkCmdBeginRenderPass)                     \
    X(vkCmdEndRenderPass)                       \
    X(vkCmdBindPipeline)                        \
    X(vkCmdBindDescriptorSets)                  \
    X(vkCmdBindVertexBuffers)                   \
    X(vkCmdBindIndexBuffer)                     \
    X(vkCmdSetViewport)                         \
    X(vkCmdSetScissor)                          \
    X(vkCmdPushConstants)                       \
    X(vkCmdDrawIndexed)                         \
    X(vkCmdPipelineBarrier)                     \
    X(vkCmdCopyBufferToImage)                   \
    X(vkCreateBuffer)                           \
    X(vkDestroyBuffer)                          \
    X(vkGetBufferMemoryRequirements)            \
    X(vkBindBufferMemory)                       \
    X(vkCreateImage)                            \
    X(vkDestroyImage)                           \
    X(vkGetImageMemoryRequirements)             \
    X(vkBindImageMemory)                        \
    X(vkAllocateMemory)                         \
    X(vkFreeMemory)                             \
    X(vkMapMemory)                              \
    X(vkUnmapMemory)                            \
    X(vkFlushMappedMemoryRanges)                \
    X(vkCreateSampler)                          \
    X(vkDestroySampler)                         \
    X(vkCreateDescriptorSetLayout)              \
    X(vkDestroyDescriptorSetLayout)             \
    X(vkAllocateDescriptorSets)                 \
    X(vkFreeDescriptorSets)                     \
    X(vkUpdateDescriptorSets)                   \
    X(vkCreatePipelineLayout)                   \
    X(vkDestroyPipelineLayout)                  \
    X(vkCreateShaderModule)                     \
    X(vkDestroyShaderModule)                    \
    X(vkCreateGraphicsPipelines)                \
    X(vkDestroyPipeline)

/// The Vulkan functions the viewer calls.
struct VulkanCalls {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define KORVEL_VK_MEMBER(name) PFN_##name name = nullptr;
    KORVEL_VK_GLOBAL_FUNCTIONS(KORVEL_VK_MEMBER)
    KORVEL_VK_INSTANCE_FUNCTIONS(KORVEL_VK_MEMBER)
#undef KORVEL_VK_MEMBER
};

/// A zeroed Vulkan structure of type T with its sType set.
template <class T>
T vkStruct(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

/// The process's table.
extern VulkanCalls vk;

/// The global functions, from the loader gate's library; false when the loader is not open or
/// lacks one of them.
bool loadGlobalVulkanCalls();
/// Every other function, through the instance; false when one is missing.
bool loadInstanceVulkanCalls(VkInstance instance);

/// True for VK_SUCCESS. Every known failure code prints "[ERROR] Vulkan error: <name> (<value>)"
/// on standard error, logs it without the tag, and gives false; an unknown code gives false
/// silently.
bool checkVkResult(VkResult result);

}  // namespace hl::korvel_gui
