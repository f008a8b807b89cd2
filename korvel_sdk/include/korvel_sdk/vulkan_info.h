#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk {

// ---- The Vulkan loader gate and the window-surface probe ----
// Nothing links against the Vulkan loader: programs start on machines without one, and no Vulkan
// entry point is reached before the loader library has been opened.

/// Opens the Vulkan loader library once per process ("libvulkan.so.1", or the library that
/// KORVEL_VULKAN_LOADER names). With `load` false only reports whether it is open. A failed
/// attempt leaves one message, "Failed to load <library>: <reason>".
HL_API bool loadVulkanLoader(bool load);
/// A copy of the last failed attempt's messages.
HL_API hl::StringVector vulkanLoaderMessages();

/// Whether a Vulkan window surface can be made: the loader opens, GLFW initialises, reports
/// Vulkan support and requires "VK_KHR_surface". On false `error` says why; it is written only
/// then. The first success is remembered; GLFW stays initialised for the window that follows.
HL_API bool checkGlfwVulkan(hl::String& error);
/// The instance extensions GLFW required in the latest probe that asked (shared list).
HL_API hl::StringVector requiredGlfwExtensions();
/// GLFW's error callback while a probe runs: standard error and the log.
HL_API void reportGlfwError(int code, const char* text);

}  // namespace hl::korvel_sdk
