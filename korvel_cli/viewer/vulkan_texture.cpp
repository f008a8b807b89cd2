/*
 * Creates sampled RGBA textures and uploads their pixels through a host-visible buffer. Creation
 * runs in a fixed order: image with view and sampler, descriptor set from the renderer, upload
 * buffer, then a one-time command buffer that copies and waits for the device. Each step stores
 * its handles in the texture at once, so a failure anywhere is cleaned up by the same release
 * function that ends a texture's normal life. It relies on the shared Vulkan state for the device,
 * the queue and a command pool of the main window.
 */
#include "korvel_cli/viewer/vulkan_texture.h"

#include <cstring>

#include "korvel_cli/viewer/vulkan_renderer.h"
#include "korvel_cli/viewer/vulkan_window.h"

namespace hl::korvel_gui {

namespace {

// Records a layout change of the single mip level and layer, and orders the work around it:
// srcStage and srcAccess must finish before dstStage and dstAccess begin. The queue family is left
// alone because one queue does both copying and drawing.
void imageBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                  VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                  VkPipelineStageFlags dstStage) {
    auto barrier = vkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk.vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Makes the image, its memory, the view and the sampler. On false, whatever was made so far
// remains in t for createVulkanTexture to release.
bool makeImage(VkDevice device, VulkanTexture& t) {
    auto info = vkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {uint32_t(t.width), uint32_t(t.height), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Transfer destination for the upload, sampled for drawing; a use not listed here would be
    // invalid.
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!checkVkResult(vk.vkCreateImage(device, &info, nullptr, &t.image))) return false;
    VkMemoryRequirements req{};
    vk.vkGetImageMemoryRequirements(device, t.image, &req);
    if (!allocateDeviceMemory(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &t.imageMemory))
        return false;
    // Memory has to be bound before a view of the image can be created.
    if (!checkVkResult(vk.vkBindImageMemory(device, t.image, t.imageMemory, 0))) return false;

    auto view = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = t.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (!checkVkResult(vk.vkCreateImageView(device, &view, nullptr, &t.imageView))) return false;

    auto sampler = vkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.minLod = -1000;
    sampler.maxLod = 1000;
    sampler.maxAnisotropy = 1.0f;
    return checkVkResult(vk.vkCreateSampler(device, &sampler, nullptr, &t.sampler));
}

// Puts the pixels into a new transfer buffer. The pixels must hold width * height * channels bytes
// without row padding; they are copied, so the caller may free them afterwards.
bool fillUploadBuffer(VkDevice device, VulkanTexture& t, const unsigned char* pixels) {
    // Each factor is widened first, so the product is computed in 64 bits. A 512 by 64 texture
    // with 4 channels takes 131072 bytes.
    const VkDeviceSize bytes = VkDeviceSize(t.width) * VkDeviceSize(t.height) * VkDeviceSize(t.channels);
    auto info = vkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!checkVkResult(vk.vkCreateBuffer(device, &info, nullptr, &t.uploadBuffer))) return false;
    VkMemoryRequirements req{};
    vk.vkGetBufferMemoryRequirements(device, t.uploadBuffer, &req);
    if (!allocateDeviceMemory(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, &t.uploadBufferMemory))
        return false;
    if (!checkVkResult(vk.vkBindBufferMemory(device, t.uploadBuffer, t.uploadBufferMemory, 0)))
        return false;
    void* mapped = nullptr;
    if (!checkVkResult(vk.vkMapMemory(device, t.uploadBufferMemory, 0, bytes, 0, &mapped)))
        return false;
    std::memcpy(mapped, pixels, size_t(bytes));
    // The memory type need not be coherent, so the copy is flushed before unmapping to make it
    // visible to the device.
    auto range = vkStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = t.uploadBufferMemory;
    range.size = VK_WHOLE_SIZE;
    const bool flushed = checkVkResult(vk.vkFlushMappedMemoryRanges(device, 1, &range));
    vk.vkUnmapMemory(device, t.uploadBufferMemory);
    return flushed;
}

// Copies the upload buffer into the image and blocks until the GPU is done. It borrows the command
// pool of the window's current frame, so it fails when the window has no frames, and nothing else
// may use that pool meanwhile.
bool copyToImage(VulkanState& state, VulkanTexture& t) {
    VulkanWindowData& wd = state.mainWindow;
    if (wd.frames.empty()) return false;
    VkCommandPool pool = wd.frames[wd.frameIndex].commandPool;
    auto alloc = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (!checkVkResult(vk.vkAllocateCommandBuffers(state.device, &alloc, &cmd))) return false;
    auto begin = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    bool ok = checkVkResult(vk.vkBeginCommandBuffer(cmd, &begin));
    if (ok) {
        // Starting from UNDEFINED discards the image's old contents, which is fine because the
        // copy overwrites the whole image.
        imageBarrier(cmd, t.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
        // The zeroed row length and image height mean tightly packed rows, matching what
        // fillUploadBuffer wrote.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {uint32_t(t.width), uint32_t(t.height), 1};
        vk.vkCmdCopyBufferToImage(cmd, t.uploadBuffer, t.image,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // Makes the copied texels visible to fragment shaders and moves the image to the layout
        // that its descriptor set was written with.
        imageBarrier(cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        ok = checkVkResult(vk.vkEndCommandBuffer(cmd));
    }
    if (ok) {
        auto submit = vkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        ok = checkVkResult(vk.vkQueueSubmit(state.queue, 1, &submit, VK_NULL_HANDLE));
    }
    // The submit carries no fence, so this wait is what shows that the copy has ended. It stands
    // before "&& ok" so that it runs even after a failure: the command buffer must not be pending
    // when it is freed.
    ok = checkVkResult(vk.vkDeviceWaitIdle(state.device)) && ok;
    vk.vkFreeCommandBuffers(state.device, pool, 1, &cmd);
    return ok;
}

}  // namespace

// Fills t with a ready texture, or leaves it empty on false. t must not own a texture on entry,
// because the reset below drops handles without freeing them.
bool createVulkanTexture(VulkanTexture& t, const unsigned char* pixels, int width, int height,
                         int channels) {
    VulkanState& state = vulkanState();
    t = VulkanTexture{};
    // Four channels are required because the image format is fixed at four bytes per pixel.
    if (!state.device || !pixels || width <= 0 || height <= 0 || channels != 4) return false;
    t.width = width;
    t.height = height;
    t.channels = channels;
    bool ok = makeImage(state.device, t);
    if (ok) {
        // The set names the layout the image will have after copyToImage, so it can be written
        // before the upload. Zero means that the renderer could not supply one.
        t.descriptorSet = uint64_t(guiAddTexture(t.sampler, t.imageView,
                                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
        ok = t.descriptorSet != 0;
    }
    ok = ok && fillUploadBuffer(state.device, t, pixels) && copyToImage(state, t);
    if (!ok) releaseVulkanTexture(t);
    return ok;
}

// Frees everything t holds, whole or half-built, and empties it, so a second call finds nothing to
// free. Without a device it just clears the handles.
void releaseVulkanTexture(VulkanTexture& t) {
    VulkanState& state = vulkanState();
    if (state.device) {
        // A frame in flight may still sample the image.
        vk.vkDeviceWaitIdle(state.device);
        // Users go before what they use: the set before its sampler and view, the view before the
        // image, and each buffer or image before its memory.
        if (t.descriptorSet) guiRemoveTexture(VkDescriptorSet(t.descriptorSet));
        // The upload buffer is kept after the copy and lives as long as the texture, so it is
        // freed here.
        if (t.uploadBuffer) vk.vkDestroyBuffer(state.device, t.uploadBuffer, nullptr);
        freeDeviceMemory(&t.uploadBufferMemory);
        if (t.sampler) vk.vkDestroySampler(state.device, t.sampler, nullptr);
        if (t.imageView) vk.vkDestroyImageView(state.device, t.imageView, nullptr);
        if (t.image) vk.vkDestroyImage(state.device, t.image, nullptr);
        freeDeviceMemory(&t.imageMemory);
    }
    t = VulkanTexture{};
}

}  // namespace hl::korvel_gui
