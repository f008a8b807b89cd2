#pragma once

#include "korvel_cli/viewer/window.h"

struct GLFWwindow;

namespace hl::korvel_gui {

/// The render back end of this process's viewer: set by `runVulkan` and `runOpenGL` before
/// anything else and never cleared; GPU textures are made for the one that is set.
extern bool usingVulkan;
extern bool usingOpenGL;

/// Runs the viewer window with GLFW and OpenGL 3 until it is closed: 0 after a normal run, 1
/// when the window or the OpenGL set-up fails.
int runOpenGL(Window& window);
/// The same with Vulkan; set-up failures are reported on standard error and in the log.
int runVulkan(Window& window);
/// One frame of the window bound to `glfw` (its `Window` is the GLFW user pointer).
void renderFrameGL(GLFWwindow* glfw);
void renderFrameVulkan(GLFWwindow* glfw);

/// Shows the window, sets its size limits, starts it and draws frames with `frame` until it
/// is closed (waiting while it is iconified), then saves its state.
void runFrameLoop(Window& window, GLFWwindow* glfw, void (*frame)(GLFWwindow*));

/// The first swap chain's size: a side larger than the work area takes the work area's; a
/// smaller one is raised to 1280 x 720. An empty work area (no primary monitor) limits nothing.
Short2 firstSwapchainSize(Short2 windowSize, int workWidth, int workHeight);

}  // namespace hl::korvel_gui
