#pragma once

#include <imgui.h>

#include <cstdint>

#include "korvel_cli/viewer/vulkan_calls.h"

namespace hl::korvel_gui {

struct VulkanState;

/// The GUI's draw data on the viewer's Vulkan device: one pipeline (the library's vertex
/// layout, a scale and an offset as push constants, alpha blending, a scissor per command) and
/// one descriptor set per texture, whose handle is the texture's GUI id. The font atlas is the
/// first texture. Vertex and index buffers are kept per swap-chain image.
/// Sets up the pipeline for `renderPass` (subpass 0) and uploads the font atlas.
bool guiRendererInit(VulkanState& state, VkRenderPass renderPass);
/// Frees everything the renderer made; the device must be idle.
void guiRendererShutdown();
/// Records the draw data into `commands` (inside the render pass), using the buffers of
/// swap-chain image `frameIndex`.
void guiRendererRender(ImDrawData* drawData, VkCommandBuffer commands, uint32_t frameIndex);

/// A descriptor set for the texture; VK_NULL_HANDLE on failure.
VkDescriptorSet guiAddTexture(VkSampler sampler, VkImageView view, VkImageLayout layout);
void guiRemoveTexture(VkDescriptorSet set);

/// Device memory of the first allowed type with `properties`; false (and nothing allocated)
/// without such a type or when the allocation fails. Counted in `liveDeviceAllocations`.
bool allocateDeviceMemory(const VkMemoryRequirements& requirements,
                          VkMemoryPropertyFlags properties, VkDeviceMemory* memory);
void freeDeviceMemory(VkDeviceMemory* memory);
/// Device memory blocks allocated and not yet freed, by the renderer and the textures.
int64_t liveDeviceAllocations();

}  // namespace hl::korvel_gui
