/*
 * Builds, rebuilds and tears down the swap chain a window presents through, with the per-image
 * objects that drawing needs. createOrResizeWindow runs one sequence for a new window and for a
 * resize: wait for the device, drop the frames, replace the swap chain, make the render pass if
 * there is none, then fill the frames again. Everything is kept as handles in VulkanWindowData,
 * where null means not made, so a sequence that stopped halfway can still be cleaned up by
 * destroyFrames or destroyWindow. The surface and its format must be set in the window data
 * beforehand.
 */
#include "korvel_cli/viewer/vulkan_window.h"

#include <algorithm>

namespace hl::korvel_gui {

VulkanState& vulkanState() {
    static VulkanState state;
    return state;
}

// The fallbacks read wanted[0], so `count` must be at least 1. A failed query that leaves n at
// zero ends in the same fallback as an empty list.
VkSurfaceFormatKHR selectSurfaceFormat(VkPhysicalDevice device, VkSurfaceKHR surface,
                                       const VkFormat* wanted, int count,
                                       VkColorSpaceKHR colorSpace) {
    uint32_t n = 0;
    vk.vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    if (n > 0) vk.vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &n, formats.data());
    // The second call writes the number of entries it filled into n. If that is smaller than
    // before, the zeroed tail would otherwise read as VK_FORMAT_UNDEFINED entries.
    formats.resize(n);
    if (formats.empty()) return {wanted[0], colorSpace};
    // A single undefined entry means any format is fine.
    if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED)
        return {wanted[0], colorSpace};
    // The outer loop runs over `wanted`, so the caller's order beats the surface's: with wanted
    // {A, B} and a surface that lists B before A, A is returned.
    for (int i = 0; i < count; ++i)
        for (const VkSurfaceFormatKHR& f : formats)
            if (f.format == wanted[i] && f.colorSpace == colorSpace) return f;
    // This entry may have another colour space than the one asked for, so callers must use both
    // fields of the result.
    return formats[0];
}

namespace {

// The device must be idle, because queued work may still use these objects. The back buffer images
// are not destroyed here: they belong to the swap chain. The null tests let it clear frames that
// createFrameObjects filled only in part.
void destroyFrames(VkDevice device, VulkanWindowData& wd) {
    for (VulkanFrame& f : wd.frames) {
        if (f.fence) vk.vkDestroyFence(device, f.fence, nullptr);
        // Freed while its pool still exists: destroying the pool also frees its buffers, after
        // which this handle would be invalid.
        if (f.commandBuffer) vk.vkFreeCommandBuffers(device, f.commandPool, 1, &f.commandBuffer);
        if (f.commandPool) vk.vkDestroyCommandPool(device, f.commandPool, nullptr);
        if (f.backbufferView) vk.vkDestroyImageView(device, f.backbufferView, nullptr);
        if (f.framebuffer) vk.vkDestroyFramebuffer(device, f.framebuffer, nullptr);
    }
    for (VulkanFrameSemaphores& s : wd.semaphores) {
        if (s.imageAcquired) vk.vkDestroySemaphore(device, s.imageAcquired, nullptr);
        if (s.renderComplete) vk.vkDestroySemaphore(device, s.renderComplete, nullptr);
    }
    wd.frames.clear();
    wd.semaphores.clear();
}

// The create info points at the locals of this function, which is enough because Vulkan reads them
// only during the vkCreateRenderPass call.
bool createRenderPass(VkDevice device, VulkanWindowData& wd) {
    VkAttachmentDescription attachment{};
    attachment.format = wd.surfaceFormat.format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined discards the image's old contents, which costs nothing here since the load
    // operation clears it anyway.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The render pass itself moves the image to the layout that presenting requires, so no
    // separate barrier is needed after drawing.
    attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    // The image-acquired semaphore is waited on at the colour output stage.
    VkSubpassDependency dependency{};
    // Without this dependency the implicit one starts at the top of the pipe, and the layout
    // change could run before the semaphore wait has made the image available.
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    auto info = vkStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 1;
    info.pAttachments = &attachment;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    return checkVkResult(vk.vkCreateRenderPass(device, &info, nullptr, &wd.renderPass));
}

// Takes the old swap chain out of `wd` first and destroys it on every path, so afterwards
// wd.swapchain is the new one or null. The frames must already be cleared by destroyFrames,
// because the assign calls below overwrite their handles.
bool createSwapchain(VulkanState& state, VulkanWindowData& wd, int width, int height,
                     uint32_t minImageCount) {
    VkDevice device = state.device;
    VkSwapchainKHR old = wd.swapchain;
    wd.swapchain = VK_NULL_HANDLE;
    VkSurfaceCapabilitiesKHR caps{};
    if (!checkVkResult(vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(state.physicalDevice,
                                                                     wd.surface, &caps))) {
        if (old) vk.vkDestroySwapchainKHR(device, old, nullptr);
        return false;
    }
    auto info = vkStruct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = wd.surface;
    // Raises the asked count to the surface's minimum, then caps it, where a maximum of 0 means no
    // limit. Asked 2 with limits 3 and 0 gives 3; asked 4 with limits 2 and 3 gives 3.
    info.minImageCount = std::max(minImageCount, caps.minImageCount);
    if (caps.maxImageCount != 0) info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    info.imageFormat = wd.surfaceFormat.format;
    info.imageColorSpace = wd.surfaceFormat.colorSpace;
    // The surface's own extent when it has one; else the asked size.
    if (caps.currentExtent.width == 0xFFFFFFFFu) {
        info.imageExtent = {uint32_t(width), uint32_t(height)};
    } else {
        info.imageExtent = caps.currentExtent;
    }
    // Keeps the size really used, which can differ from the asked one: asked 1024 x 720 on a
    // surface that reports 1000 x 700 stores 1000 x 700. The framebuffers are made with these
    // values.
    wd.width = int(info.imageExtent.width);
    wd.height = int(info.imageExtent.height);
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = wd.presentMode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    const VkResult result = vk.vkCreateSwapchainKHR(device, &info, nullptr, &wd.swapchain);
    // Destroyed only after the create call, which takes it as oldSwapchain, and also when that
    // call failed: the old swap chain is retired either way and can give no more images.
    if (old) vk.vkDestroySwapchainKHR(device, old, nullptr);
    if (!checkVkResult(result)) return false;

    // The driver may make more images than the minimum asked for, so the frames and semaphore
    // pairs are sized from the count it reports.
    uint32_t count = 0;
    if (!checkVkResult(vk.vkGetSwapchainImagesKHR(device, wd.swapchain, &count, nullptr)))
        return false;
    std::vector<VkImage> images(count);
    if (!checkVkResult(vk.vkGetSwapchainImagesKHR(device, wd.swapchain, &count, images.data())))
        return false;
    wd.imageCount = count;
    wd.frames.assign(count, VulkanFrame{});
    wd.semaphores.assign(count, VulkanFrameSemaphores{});
    for (uint32_t i = 0; i < count; ++i) wd.frames[i].backbuffer = images[i];
    return true;
}

// Stops at the first failure and frees nothing itself. What was made so far stays in `wd` for
// destroyFrames to release.
bool createFrameObjects(VulkanState& state, VulkanWindowData& wd) {
    VkDevice device = state.device;
    for (VulkanFrame& f : wd.frames) {
        auto view = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        view.image = f.backbuffer;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = wd.surfaceFormat.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (!checkVkResult(vk.vkCreateImageView(device, &view, nullptr, &f.backbufferView)))
            return false;
        auto fb = vkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        fb.renderPass = wd.renderPass;
        fb.attachmentCount = 1;
        fb.pAttachments = &f.backbufferView;
        fb.width = uint32_t(wd.width);
        fb.height = uint32_t(wd.height);
        fb.layers = 1;
        if (!checkVkResult(vk.vkCreateFramebuffer(device, &fb, nullptr, &f.framebuffer)))
            return false;
        // A pool for each frame lets one frame's commands be reset while another frame's are still
        // executing.
        auto pool = vkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        pool.queueFamilyIndex = state.queueFamily;
        if (!checkVkResult(vk.vkCreateCommandPool(device, &pool, nullptr, &f.commandPool)))
            return false;
        auto buffer = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        buffer.commandPool = f.commandPool;
        buffer.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        buffer.commandBufferCount = 1;
        if (!checkVkResult(vk.vkAllocateCommandBuffers(device, &buffer, &f.commandBuffer)))
            return false;
        auto fence = vkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        // Starts signalled so that a wait before the frame's first submission returns at once
        // instead of blocking forever.
        fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        if (!checkVkResult(vk.vkCreateFence(device, &fence, nullptr, &f.fence))) return false;
    }
    for (VulkanFrameSemaphores& s : wd.semaphores) {
        auto info = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        if (!checkVkResult(vk.vkCreateSemaphore(device, &info, nullptr, &s.imageAcquired)) ||
            !checkVkResult(vk.vkCreateSemaphore(device, &info, nullptr, &s.renderComplete)))
            return false;
    }
    return true;
}

}  // namespace

// The idle wait must come first, since the steps after it destroy objects that submitted frames
// may use. After a false result the window data may be half filled and must not be drawn with.
bool createOrResizeWindow(VulkanState& state, VulkanWindowData& wd, int width, int height,
                          uint32_t minImageCount) {
    if (!checkVkResult(vk.vkDeviceWaitIdle(state.device))) return false;
    destroyFrames(state.device, wd);
    if (!createSwapchain(state, wd, width, height, minImageCount)) return false;
    // The render pass depends on the surface format and not on the size, so it survives a resize.
    // The format must therefore stay the same while the pass exists.
    if (!wd.renderPass && !createRenderPass(state.device, wd)) return false;
    // The new swap chain may have fewer images: an old index of 3 would lie outside 3 new frames.
    wd.frameIndex = 0;
    wd.semaphoreIndex = 0;
    return createFrameObjects(state, wd);
}

// Goes from dependents to owners: frames, render pass, swap chain, surface. Without a device only
// the surface is left to destroy, as it belongs to the instance.
void destroyWindow(VulkanState& state, VulkanWindowData& wd) {
    if (state.device) {
        vk.vkDeviceWaitIdle(state.device);
        destroyFrames(state.device, wd);
        if (wd.renderPass) vk.vkDestroyRenderPass(state.device, wd.renderPass, nullptr);
        if (wd.swapchain) vk.vkDestroySwapchainKHR(state.device, wd.swapchain, nullptr);
    }
    if (wd.surface && state.instance) vk.vkDestroySurfaceKHR(state.instance, wd.surface, nullptr);
    // Nulls the handles so that a second call destroys nothing twice. It also resets the format,
    // present mode and clear value, which must be set again before reuse.
    wd = VulkanWindowData{};
}

}  // namespace hl::korvel_gui
