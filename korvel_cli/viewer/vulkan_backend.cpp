// The viewer on GLFW with Vulkan: the GUI library's GLFW back end, our own swap chain and GUI
// renderer, every Vulkan call through the loader gate's library.
#include "korvel_cli/viewer/vulkan_calls.h"
// GLFW's Vulkan declarations need the Vulkan header first.
#define GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "hl/log.h"
#include "korvel_cli/viewer/backend.h"
#include "korvel_cli/viewer/icon_cache.h"
#include "korvel_cli/viewer/vulkan_renderer.h"
#include "korvel_cli/viewer/vulkan_window.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_gui {

namespace {

void onGlfwError(int code, const char* text) {
    std::fprintf(stderr, "GLFW Error %d: %s\n", code, text ? text : "");
}

void reportError(const char* text) {
    std::fprintf(stderr, "[ERROR] %s\n", text);
    hl::logError("%s", text);
}

// Asks twice, first for the count and then for the entries. If the list grows in between, the
// second call gives VK_INCOMPLETE, which checkVkResult treats as a failure, so the extension
// counts as not offered.
bool instanceOffers(const char* name) {
    uint32_t count = 0;
    if (!checkVkResult(vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr)))
        return false;
    std::vector<VkExtensionProperties> props(count);
    if (!checkVkResult(
            vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, props.data())))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(props[i].extensionName, name) == 0) return true;
    return false;
}

// The first discrete GPU, else the first device.
VkPhysicalDevice selectPhysicalDevice(VkInstance instance) {
    uint32_t count = 0;
    if (!checkVkResult(vk.vkEnumeratePhysicalDevices(instance, &count, nullptr)) || count == 0)
        return VK_NULL_HANDLE;
    std::vector<VkPhysicalDevice> devices(count);
    if (!checkVkResult(vk.vkEnumeratePhysicalDevices(instance, &count, devices.data())))
        return VK_NULL_HANDLE;
    for (uint32_t i = 0; i < count; ++i) {
        VkPhysicalDeviceProperties props{};
        vk.vkGetPhysicalDeviceProperties(devices[i], &props);
        if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return devices[i];
    }
    // Reached when no device is discrete; the entry exists because a count of zero returned above.
    return devices[0];
}

// The first family with graphics that can present to this process's windows.
uint32_t selectQueueFamily(VkInstance instance, VkPhysicalDevice device) {
    uint32_t count = 0;
    vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    for (uint32_t i = 0; i < count; ++i)
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) &&
            glfwGetPhysicalDevicePresentationSupport(instance, device, i))
            return i;
    // No index can have this value, so setupVulkan tests for it to learn that no family fits.
    return ~0u;
}

// Makes the instance, device, queue and descriptor pool, each needing the one before. On failure
// it leaves what exists in `st` for teardown, which tests each handle; that is why a handle is set
// back to null when its create call fails.
bool setupVulkan(VulkanState& st, std::vector<const char*> extensions) {
    if (!loadGlobalVulkanCalls()) {
        reportError("Failed to find Vulkan loader and/or ICD.");
        return false;
    }
    // The query goes through the `vk` table, so it has to come after loadGlobalVulkanCalls.
    if (instanceOffers("VK_KHR_get_physical_device_properties2"))
        extensions.push_back("VK_KHR_get_physical_device_properties2");
    auto info = vkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (!checkVkResult(vk.vkCreateInstance(&info, nullptr, &st.instance))) {
        st.instance = VK_NULL_HANDLE;
        return false;
    }
    // These functions can only be looked up with a live instance, and every Vulkan call below uses
    // them.
    if (!loadInstanceVulkanCalls(st.instance)) {
        reportError("Failed to find Vulkan loader and/or ICD.");
        return false;
    }
    st.physicalDevice = selectPhysicalDevice(st.instance);
    if (!st.physicalDevice) {
        // No Vulkan call failed here; the code is passed in only so that checkVkResult prints an
        // error.
        checkVkResult(VK_ERROR_INITIALIZATION_FAILED);
        return false;
    }
    st.queueFamily = selectQueueFamily(st.instance, st.physicalDevice);
    if (st.queueFamily == ~0u) {
        checkVkResult(VK_ERROR_FEATURE_NOT_PRESENT);
        return false;
    }

    const float priority = 1.0f;
    auto queue = vkStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue.queueFamilyIndex = st.queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char* deviceExtensions[] = {"VK_KHR_swapchain"};
    auto device = vkStruct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    device.queueCreateInfoCount = 1;
    device.pQueueCreateInfos = &queue;
    device.enabledExtensionCount = 1;
    device.ppEnabledExtensionNames = deviceExtensions;
    if (!checkVkResult(vk.vkCreateDevice(st.physicalDevice, &device, nullptr, &st.device))) {
        st.device = VK_NULL_HANDLE;
        return false;
    }
    vk.vkGetDeviceQueue(st.device, st.queueFamily, 0, &st.queue);

    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1280};
    auto pool = vkStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // Lets single descriptor sets be given back; without the flag only the whole pool could be
    // reset.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    // With one image sampler a set, 1280 sets can be alive at the same time.
    pool.maxSets = 1280;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (!checkVkResult(vk.vkCreateDescriptorPool(st.device, &pool, nullptr, &st.descriptorPool))) {
        st.descriptorPool = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

bool setupWindow(VulkanState& st, Short2 size) {
    VulkanWindowData& wd = st.mainWindow;
    VkBool32 supported = VK_FALSE;
    // The queue family was chosen before any surface existed, so the real surface is checked here.
    // Vulkan requires this check before a swap chain is made for it.
    vk.vkGetPhysicalDeviceSurfaceSupportKHR(st.physicalDevice, st.queueFamily, wd.surface,
                                            &supported);
    if (supported != VK_TRUE) {
        std::fprintf(stderr, "Error no WSI support on physical device 0\n");
        return false;
    }
    // The candidates are all UNORM formats, which store the written colours without an sRGB
    // conversion.
    const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8_UNORM};
    wd.surfaceFormat = selectSurfaceFormat(st.physicalDevice, wd.surface, formats, 4,
                                           VK_COLORSPACE_SRGB_NONLINEAR_KHR);
    // Every Vulkan device that can present to a surface must offer FIFO, so support is not
    // queried. It also holds presentation to the display's refresh.
    wd.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    return createOrResizeWindow(st, wd, size.x, size.y, st.minImageCount);
}

// Everything the set-up made, in reverse order; safe on a partial set-up.
void teardown(Window& window, GLFWwindow* glfw, bool glfwBackend) {
    VulkanState& st = vulkanState();
    // Objects still used by submitted work must not be destroyed, so the queue has to run dry
    // first.
    if (st.device) vk.vkDeviceWaitIdle(st.device);
    // The icons and the GUI renderer go while the device and the descriptor pool still exist.
    clearIconCache();
    guiRendererShutdown();
    // The GLFW back end keeps its data in the GUI context, so it shuts down before the context
    // goes, and only if its set-up succeeded.
    if (glfwBackend) ImGui_ImplGlfw_Shutdown();
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    destroyWindow(st, st.mainWindow);
    if (st.descriptorPool) vk.vkDestroyDescriptorPool(st.device, st.descriptorPool, nullptr);
    if (st.device) vk.vkDestroyDevice(st.device, nullptr);
    if (st.instance) vk.vkDestroyInstance(st.instance, nullptr);
    st = VulkanState{};
    // A surface must be destroyed before the GLFW window it belongs to, so the window goes after
    // all Vulkan objects.
    if (glfw) glfwDestroyWindow(glfw);
    window.glfwWindow = nullptr;
    window.frameFn = nullptr;
    glfwTerminate();
}

void present(VulkanState& st, uint32_t image) {
    VulkanWindowData& wd = st.mainWindow;
    // The same index that record() used, so presentation waits for the semaphore which that
    // submission signals.
    VkSemaphore done = wd.semaphores[wd.semaphoreIndex].renderComplete;
    auto info = vkStruct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &done;
    info.swapchainCount = 1;
    info.pSwapchains = &wd.swapchain;
    info.pImageIndices = &image;
    const VkResult result = vk.vkQueuePresentKHR(st.queue, &info);
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR)
        st.swapchainRebuild = true;
    if (result == VK_ERROR_OUT_OF_DATE_KHR) return;
    // A suboptimal swap chain has still shown the image, so it is no error here; the rebuild flag
    // set above deals with it.
    if (result != VK_SUBOPTIMAL_KHR) checkVkResult(result);
    // With three pairs the index runs 0, 1, 2, 0. It is kept apart from the image index because
    // the acquire semaphore must be chosen before the image is known.
    wd.semaphoreIndex = (wd.semaphoreIndex + 1) % uint32_t(wd.semaphores.size());
}

// Acquires, records and submits; false when nothing is to be presented.
bool record(VulkanState& st, ImDrawData* drawData) {
    VulkanWindowData& wd = st.mainWindow;
    VkSemaphore acquired = wd.semaphores[wd.semaphoreIndex].imageAcquired;
    VkSemaphore done = wd.semaphores[wd.semaphoreIndex].renderComplete;
    // Waits without a time limit and writes the image's index to frameIndex, which selects the
    // frame's objects below.
    const VkResult result = vk.vkAcquireNextImageKHR(st.device, wd.swapchain, UINT64_MAX,
                                                     acquired, VK_NULL_HANDLE, &wd.frameIndex);
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR)
        st.swapchainRebuild = true;
    if (result == VK_ERROR_OUT_OF_DATE_KHR) return false;
    if (result != VK_SUBOPTIMAL_KHR && !checkVkResult(result)) return false;

    VulkanFrame& f = wd.frames[wd.frameIndex];
    // The fence belongs to this image's previous submission, whose commands must finish before
    // their pool is reset. A new frame's fence has to start signalled, or the first wait would
    // never end.
    checkVkResult(vk.vkWaitForFences(st.device, 1, &f.fence, VK_TRUE, UINT64_MAX));
    checkVkResult(vk.vkResetFences(st.device, 1, &f.fence));
    // Puts the frame's command buffer back to its initial state so that it can be recorded again.
    checkVkResult(vk.vkResetCommandPool(st.device, f.commandPool, 0));
    auto begin = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    checkVkResult(vk.vkBeginCommandBuffer(f.commandBuffer, &begin));
    auto pass = vkStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    pass.renderPass = wd.renderPass;
    pass.framebuffer = f.framebuffer;
    pass.renderArea.extent = {uint32_t(wd.width), uint32_t(wd.height)};
    pass.clearValueCount = 1;
    pass.pClearValues = &wd.clearValue;
    vk.vkCmdBeginRenderPass(f.commandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    guiRendererRender(drawData, f.commandBuffer, wd.frameIndex);
    vk.vkCmdEndRenderPass(f.commandBuffer);
    checkVkResult(vk.vkEndCommandBuffer(f.commandBuffer));
    // Only colour output waits for the acquired image; earlier stages such as vertex work may
    // start before it is available.
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    auto submit = vkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &f.commandBuffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &done;
    // The fence is signalled when this work completes; the wait above relies on it the next time
    // this image comes up.
    checkVkResult(vk.vkQueueSubmit(st.queue, 1, &submit, f.fence));
    return true;
}

}  // namespace

void renderFrameVulkan(GLFWwindow* glfw) {
    // GLFW hands a callback only its own window handle, so the Window is found through the user
    // pointer.
    auto* window = static_cast<Window*>(glfwGetWindowUserPointer(glfw));
    if (!window) return;
    glfwPollEvents();
    VulkanState& st = vulkanState();
    // Done before the GUI frame starts, so no draw command of this frame refers to an icon that is
    // being freed.
    if (iconCacheDirty) {
        iconCacheDirty = false;
        clearIconCache();
    }
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(glfw, &fbWidth, &fbHeight);
    // A minimised window has a 0 x 0 framebuffer, for which no swap chain can be made. The flag
    // then stays set, as it does after a failed rebuild, and a later frame tries again.
    if (st.swapchainRebuild && fbWidth > 0 && fbHeight > 0) {
        if (createOrResizeWindow(st, st.mainWindow, fbWidth, fbHeight, st.minImageCount))
            st.swapchainRebuild = false;
    }

    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    window->frame();
    ImGui::Render();
    ImDrawData* drawData = ImGui::GetDrawData();
    const bool minimized = drawData->DisplaySize.x <= 0 || drawData->DisplaySize.y <= 0;
    const float* c = window->clearColor;
    // Colour is multiplied by alpha: (0.2, 0.4, 0.6) at alpha 0.5 clears to (0.1, 0.2, 0.3, 0.5).
    st.mainWindow.clearValue.color = {{c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]}};
    bool recorded = false;
    // The GUI frame has run by now even when nothing is recorded, so NewFrame and Render stay
    // paired.
    if (!minimized && !st.mainWindow.frames.empty()) recorded = record(st, drawData);
    if (recorded && !st.swapchainRebuild) present(st, st.mainWindow.frameIndex);
    window->framesDrawn = true;
}

// Returns the exit code, 0 or 1. The order is fixed by need: GLFW window, GUI context, instance,
// surface, swap chain, then the two GUI back ends, the last of which needs the window's render
// pass.
int runVulkan(Window& window) {
    // Set before anything can create a texture, because Texture::create picks its back end by this
    // flag.
    usingVulkan = true;
    VulkanState& st = vulkanState();
    GLFWwindow* glfw = nullptr;
    bool glfwBackend = false;
    // Captures by reference, so it tears down whatever exists at the time of the call. A null text
    // adds no message of its own.
    auto fail = [&](const char* text) {
        if (text) reportError(text);
        teardown(window, glfw, glfwBackend);
        return 1;
    };

    hl::String error;
    if (!hl::korvel_sdk::checkGlfwVulkan(error)) {
        reportError(error.buf());
        return 1;
    }
    // GLFW allows this before glfwInit, so a failing initialisation prints its reason too.
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) {
        reportError("Failed to initialize GLFW.");
        return 1;
    }
    // Without this hint GLFW would make an OpenGL context, and a window with one cannot get a
    // Vulkan surface.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    // Hidden until the set-up is done: X11 refuses a 0 x 0 window, and opacity needs a
    // compositor.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfw = glfwCreateWindow(1, 1, "Korvel", nullptr, nullptr);
    if (!glfw) return fail("Failed to create window.");
    setDarkTitleBar(glfw);
    if (!glfwVulkanSupported()) return fail("Failed to find Vulkan loader and/or ICD.");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
    // Without a monitor the work area stays 0 x 0 and the set-up goes on.
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        glfwGetMonitorWorkarea(monitor, &workX, &workY, &workWidth, &workHeight);
    } else {
        const char* warning =
            "Failed to get primary monitor (we may be running on remote desktop).";
        std::printf("[WARN] %s\n", warning);
        hl::logWarning("%s", warning);
    }
    window.installCallbacks(glfw, renderFrameVulkan);
    window.init();
    installIconLookups();
    const Short2 first = firstSwapchainSize(window.size, workWidth, workHeight);

    uint32_t count = 0;
    const char** required = glfwGetRequiredInstanceExtensions(&count);
    // GLFW returns null when it finds no way to make surfaces; the range is then empty instead of
    // reading from null.
    std::vector<const char*> extensions(required, required + (required ? count : 0));
    if (!setupVulkan(st, extensions)) return fail(nullptr);
    if (!checkVkResult(glfwCreateWindowSurface(st.instance, glfw, nullptr, &st.mainWindow.surface)))
        return fail(nullptr);
    if (!setupWindow(st, first)) return fail(nullptr);
    // `true` makes the GUI library install its own GLFW callbacks. It chains to those already set,
    // so installCallbacks has to run earlier.
    glfwBackend = ImGui_ImplGlfw_InitForVulkan(glfw, true);
    if (!glfwBackend) return fail("imgui failed to initialize GLFW for Vulkan.");
    if (!guiRendererInit(st, st.mainWindow.renderPass))
        return fail("imgui Failed to initialize Vulkan.");

    runFrameLoop(window, glfw, renderFrameVulkan);
    if (!checkVkResult(vk.vkDeviceWaitIdle(st.device))) return 1;
    teardown(window, glfw, glfwBackend);
    return 0;
}

}  // namespace hl::korvel_gui
