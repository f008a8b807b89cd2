#include "korvel/core/gpu/glfw_probe.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <exception>
#include <mutex>

#include "hl/log.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel::gpu {

namespace {

struct ProbeState {
    std::mutex mutex;  // always taken before the loader gate's
    bool passed = false;
    hl::StringVector extensions;
};

ProbeState& probe() {
    static ProbeState p;
    return p;
}

/// Puts the error callback that was there before the probe back on every way out.
class ErrorCallbackSwap {
public:
    explicit ErrorCallbackSwap(GlfwProbeCalls& calls)
        : calls_(calls), previous_(calls.setErrorCallback(korvel_sdk::reportGlfwError)) {}
    ~ErrorCallbackSwap() { calls_.setErrorCallback(previous_); }
    ErrorCallbackSwap(const ErrorCallbackSwap&) = delete;
    ErrorCallbackSwap& operator=(const ErrorCallbackSwap&) = delete;

private:
    GlfwProbeCalls& calls_;
    GlfwErrorCallback previous_;
};

bool runProbe(ProbeState& state, hl::String& error) {
    GlfwProbeCalls& calls = glfwProbeCalls();
    ErrorCallbackSwap swap(calls);
    if (!korvel_sdk::loadVulkanLoader(true)) {
        error = korvel_sdk::vulkanLoaderMessages().join(" ");
        return false;
    }
    if (!calls.init()) {
        error = "Failed to initialize Glfw.";
        return false;
    }
    if (!calls.vulkanSupported()) {
        error = "Failed to find Vulkan loader and/or ICD.";
        return false;
    }
    state.extensions.clear();
    uint32_t count = 0;
    const char** names = calls.requiredInstanceExtensions(&count);
    if (names == nullptr || count == 0) {
        error = "Failed to get required Vulkan instance extensions.";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] != nullptr && names[i][0] != '\0') state.extensions.push_back(names[i]);
    }
    if (!state.extensions.contains("VK_KHR_surface", true)) {
        error = "Failed to find required VK_KHR_surface extension.";
        return false;
    }
    state.passed = true;
    return true;
}

}  // namespace

GlfwProbeCalls& glfwProbeCalls() {
    static GlfwProbeCalls calls = {
        glfwSetErrorCallback,
        glfwInit,
        glfwVulkanSupported,
        glfwGetRequiredInstanceExtensions,
    };
    return calls;
}

void resetGlfwProbe() {
    ProbeState& state = probe();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.passed = false;
    // A scripted probe's names would otherwise go into every later instance of the process.
    state.extensions.clear();
}

}  // namespace hl::korvel::gpu

namespace hl::korvel_sdk {

bool checkGlfwVulkan(hl::String& error) {
    korvel::gpu::ProbeState& state = korvel::gpu::probe();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.passed) return true;
    // A throwing call must not leave GLFW with our callback or escape to the caller.
    try {
        return korvel::gpu::runProbe(state, error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    } catch (...) {
        error = "Unknown failure while probing GLFW.";
        return false;
    }
}

hl::StringVector requiredGlfwExtensions() {
    // A list of the caller's own: a later probe empties and refills the shared one.
    korvel::gpu::ProbeState& state = korvel::gpu::probe();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.extensions.dup();
}

void reportGlfwError(int code, const char* text) {
    const char* message = text != nullptr ? text : "";
    std::fprintf(stderr, "GLFW error %d: %s\n", code, message);
    hl::logError("GLFW error %d: %s", code, message);
}

}  // namespace hl::korvel_sdk
