#pragma once

#include <cstdint>

namespace hl::korvel::gpu {

using GlfwErrorCallback = void (*)(int, const char*);

/// The GLFW calls of the window-surface probe, so that tests can stand in for the window system.
struct GlfwProbeCalls {
    GlfwErrorCallback (*setErrorCallback)(GlfwErrorCallback);
    int (*init)();
    int (*vulkanSupported)();
    const char** (*requiredInstanceExtensions)(uint32_t*);
};

/// The calls the probe makes; the real GLFW unless a test replaced them.
GlfwProbeCalls& glfwProbeCalls();
/// Forgets an earlier probe: its success and the extension names it found (tests only).
void resetGlfwProbe();

}  // namespace hl::korvel::gpu
