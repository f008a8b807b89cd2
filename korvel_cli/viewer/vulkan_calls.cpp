/*
 * Fills one table of Vulkan function pointers at run time from the loader library that the SDK
 * opens. The global step must succeed first, since it finds the lookup function that the instance
 * step also uses. Result codes pass through one check that reports known errors and reduces them
 * to a bool.
 */
#include "korvel_cli/viewer/vulkan_calls.h"

#include <cstdio>

#include "hl/log.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_gui {

VulkanCalls vk;

// Expects locals named `instance` and `ok` where it is used. A missing function clears `ok` but
// the loading goes on, so the other pointers are still filled.
#define KORVEL_VK_LOAD(name)                                                          \
    vk.name = reinterpret_cast<PFN_##name>(vk.vkGetInstanceProcAddr(instance, #name)); \
    ok = ok && vk.name != nullptr;

bool loadGlobalVulkanCalls() {
    if (!hl::korvel_sdk::loadVulkanLoader(false)) return false;
    vk.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
        hl::korvel_sdk::vulkanLoaderSymbol("vkGetInstanceProcAddr"));
    if (!vk.vkGetInstanceProcAddr) return false;
    bool ok = true;
    // The lookup takes a null instance for functions that are callable before one exists.
    const VkInstance instance = VK_NULL_HANDLE;
    KORVEL_VK_GLOBAL_FUNCTIONS(KORVEL_VK_LOAD)
    return ok;
}

bool loadInstanceVulkanCalls(VkInstance instance) {
    if (!vk.vkGetInstanceProcAddr) return false;
    bool ok = true;
    KORVEL_VK_INSTANCE_FUNCTIONS(KORVEL_VK_LOAD)
    return ok;
}
#undef KORVEL_VK_LOAD

namespace {

const char* resultName(VkResult result) {
    switch (result) {
// Makes the printed name from the constant itself, so the two cannot differ.
#define KORVEL_VK_CODE(code) \
    case code: return #code;
        KORVEL_VK_CODE(VK_NOT_READY)
        KORVEL_VK_CODE(VK_TIMEOUT)
        KORVEL_VK_CODE(VK_EVENT_SET)
        KORVEL_VK_CODE(VK_EVENT_RESET)
        KORVEL_VK_CODE(VK_INCOMPLETE)
        KORVEL_VK_CODE(VK_SUBOPTIMAL_KHR)
        KORVEL_VK_CODE(VK_ERROR_OUT_OF_HOST_MEMORY)
        KORVEL_VK_CODE(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        KORVEL_VK_CODE(VK_ERROR_INITIALIZATION_FAILED)
        KORVEL_VK_CODE(VK_ERROR_DEVICE_LOST)
        KORVEL_VK_CODE(VK_ERROR_MEMORY_MAP_FAILED)
        KORVEL_VK_CODE(VK_ERROR_LAYER_NOT_PRESENT)
        KORVEL_VK_CODE(VK_ERROR_EXTENSION_NOT_PRESENT)
        KORVEL_VK_CODE(VK_ERROR_FEATURE_NOT_PRESENT)
        KORVEL_VK_CODE(VK_ERROR_INCOMPATIBLE_DRIVER)
        KORVEL_VK_CODE(VK_ERROR_TOO_MANY_OBJECTS)
        KORVEL_VK_CODE(VK_ERROR_FORMAT_NOT_SUPPORTED)
        KORVEL_VK_CODE(VK_ERROR_SURFACE_LOST_KHR)
        KORVEL_VK_CODE(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        KORVEL_VK_CODE(VK_ERROR_OUT_OF_DATE_KHR)
        KORVEL_VK_CODE(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
        KORVEL_VK_CODE(VK_ERROR_VALIDATION_FAILED_EXT)
#undef KORVEL_VK_CODE
        default: return nullptr;
    }
}

}  // namespace

bool checkVkResult(VkResult result) {
    // Only VK_SUCCESS passes. Codes that are not errors, such as VK_SUBOPTIMAL_KHR, give false
    // too, so callers that accept them must test for them first.
    if (result == VK_SUCCESS) return true;
    if (const char* name = resultName(result)) {
        std::fprintf(stderr, "[ERROR] Vulkan error: %s (%d)\n", name, int(result));
        hl::logError("Vulkan error: %s (%d)", name, int(result));
    }
    return false;
}

}  // namespace hl::korvel_gui
