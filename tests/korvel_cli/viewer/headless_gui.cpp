/*
 * Runs Dear ImGui frames with no window and no renderer: the constructor makes a fresh context
 * current with a fixed display size and time step, and the destructor puts back the one that was
 * current before.
 */
#include "headless_gui.h"

#include <GLFW/glfw3.h>

HeadlessGui::HeadlessGui(float width, float height) {
    m_previous = ImGui::GetCurrentContext();
    m_ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_ctx);
    ImGuiIO& io = ImGui::GetIO();
    // No ini file: window places saved by one run cannot change the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    // The GLFW back end's key map: keyboard navigation needs one.
    const int keys[ImGuiKey_COUNT] = {
        GLFW_KEY_TAB,      GLFW_KEY_LEFT,      GLFW_KEY_RIGHT,  GLFW_KEY_UP,     GLFW_KEY_DOWN,
        GLFW_KEY_PAGE_UP,  GLFW_KEY_PAGE_DOWN, GLFW_KEY_HOME,   GLFW_KEY_END,    GLFW_KEY_INSERT,
        GLFW_KEY_DELETE,   GLFW_KEY_BACKSPACE, GLFW_KEY_SPACE,  GLFW_KEY_ENTER,  GLFW_KEY_ESCAPE,
        GLFW_KEY_KP_ENTER, GLFW_KEY_A,         GLFW_KEY_C,      GLFW_KEY_V,      GLFW_KEY_X,
        GLFW_KEY_Y,        GLFW_KEY_Z};
    for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = keys[i];
}

HeadlessGui::~HeadlessGui() {
    ImGui::DestroyContext(m_ctx);
    ImGui::SetCurrentContext(m_previous);
}

void HeadlessGui::newFrame() {
    // NewFrame asserts a built atlas; fetching the pixels builds it, and they are then ignored.
    if (!io().Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ImGui::NewFrame();
}

void HeadlessGui::endFrame() { ImGui::Render(); }
