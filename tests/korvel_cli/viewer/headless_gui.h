#pragma once

#include <imgui.h>

// A Dear ImGui context without a back end: a built font atlas, a fixed display, and mouse and
// keys set through io. It is the current context while it lives.
class HeadlessGui {
public:
    explicit HeadlessGui(float width = 1280, float height = 800);
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }
    /// Builds the atlas (the fonts added so far) when it is not built yet, then a new frame.
    void newFrame();
    /// Ends the frame with the library's end-of-frame checks.
    void endFrame();
    /// One whole frame around `draw`.
    template <class F>
    void frame(F&& draw) {
        newFrame();
        draw();
        endFrame();
    }

    void mouseAt(float x, float y) { io().MousePos = ImVec2(x, y); }
    void mouseDown(bool down) { io().MouseDown[0] = down; }

private:
    ImGuiContext* m_ctx = nullptr;
    ImGuiContext* m_previous = nullptr;
};
