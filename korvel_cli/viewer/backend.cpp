#include "korvel_cli/viewer/backend.h"

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace hl::korvel_gui {

bool usingVulkan = false;
bool usingOpenGL = false;

void runFrameLoop(Window& window, GLFWwindow* glfw, void (*frame)(GLFWwindow*)) {
    glfwShowWindow(glfw);
    glfwSetWindowSizeLimits(glfw, 400, 300, GLFW_DONT_CARE, GLFW_DONT_CARE);
    window.start();
    while (!glfwWindowShouldClose(glfw)) {
        if (window.iconified)
            glfwWaitEvents();
        else
            frame(glfw);
    }
    window.saveState();
}

Short2 firstSwapchainSize(Short2 windowSize, int workWidth, int workHeight) {
    auto side = [](int window, int work, int floor) {
        // An empty work area (no primary monitor) limits nothing.
        if (work > 0 && window > work) return work;
        return std::max(window, floor);
    };
    return {int16_t(side(windowSize.x, workWidth, 1280)),
            int16_t(side(windowSize.y, workHeight, 720))};
}

}  // namespace hl::korvel_gui
