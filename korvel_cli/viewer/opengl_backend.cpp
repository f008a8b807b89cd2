// The viewer on GLFW with OpenGL 3, through the GUI library's own GLFW and OpenGL 3 back ends.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_opengl3_loader.h>

#include <cstdio>

#include "korvel_cli/viewer/backend.h"
#include "korvel_cli/viewer/icon_cache.h"

namespace hl::korvel_gui {

namespace {

// A null text is replaced by an empty one, because printing null with %s is undefined.
void onGlfwError(int code, const char* text) {
    std::fprintf(stderr, "Glfw Error %d: %s\n", code, text ? text : "");
}

}  // namespace

// Draws one complete frame. It finds its Window through the GLFW user pointer and does nothing
// while that is unset.
void renderFrameGL(GLFWwindow* glfw) {
    auto* window = static_cast<Window*>(glfwGetWindowUserPointer(glfw));
    if (!window) return;
    // Events are polled before the NewFrame calls so that this frame sees the latest input.
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    window->frame();
    ImGui::Render();
    int width = 0, height = 0;
    // The viewport needs the size in pixels, which on a scaled display can differ from the window
    // size.
    glfwGetFramebufferSize(glfw, &width, &height);
    glViewport(0, 0, width, height);
    const float* c = window->clearColor;
    // The colour is premultiplied by its alpha: a channel of 0.2 at alpha 0.5 is cleared to 0.1.
    glClearColor(c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(glfw);
    window->framesDrawn = true;
}

int runOpenGL(Window& window) {
    usingOpenGL = true;
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Hidden until the set-up is done: X11 refuses a 0 x 0 window, and opacity needs a
    // compositor.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* glfw = glfwCreateWindow(1, 1, "Korvel", nullptr, nullptr);
    if (!glfw) {
        glfwTerminate();
        return 1;
    }
    setDarkTitleBar(glfw);
    // The loader below looks up GL functions, which needs a current context.
    glfwMakeContextCurrent(glfw);
    glfwSwapInterval(1);
    bool ok = imgl3wInit() == 0;
    if (!ok) std::fprintf(stderr, "Failed to initialize OpenGL loader!\n");

    // Record which back ends came up, so that the teardown shuts down only those, whichever step
    // failed.
    bool glfwBackend = false, glBackend = false;
    if (ok) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        window.installCallbacks(glfw, renderFrameGL);
        window.init();
        installIconLookups();
        // With `true` the back end installs its own GLFW callbacks and chains to those already
        // set, hence after installCallbacks.
        glfwBackend = ImGui_ImplGlfw_InitForOpenGL(glfw, true);
        glBackend = glfwBackend && ImGui_ImplOpenGL3_Init("#version 130");
        ok = glBackend;
    }
    if (ok) runFrameLoop(window, glfw, renderFrameGL);

    // The cached icons are names of this context: deleted while it is current.
    clearIconCache();
    // Teardown runs in reverse: renderer, platform back end, ImGui context, then the window they
    // used.
    if (glBackend) ImGui_ImplOpenGL3_Shutdown();
    if (glfwBackend) ImGui_ImplGlfw_Shutdown();
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    glfwDestroyWindow(glfw);
    // The caller's Window outlives this function and must not keep a pointer to the destroyed GLFW
    // window.
    window.glfwWindow = nullptr;
    window.frameFn = nullptr;
    glfwTerminate();
    return ok ? 0 : 1;
}

}  // namespace hl::korvel_gui
