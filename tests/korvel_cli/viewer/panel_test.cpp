/*
 * Checks what panels share: scrolling by dragging the background, the open flag with its ini
 * lines, and skipping the drawing when closed. PanelGui draws a LongPanel at a fixed place and
 * size, with the mouse state given for each frame, so that scroll distances can be compared
 * exactly.
 */
#include "korvel_cli/viewer/panel.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "headless_gui.h"
#include "korvel_cli/viewer/app_ctx.h"

namespace kg = hl::korvel_gui;

namespace {

// A panel taller than its window, optionally with a slider at the top.
struct LongPanel : kg::Panel {
    explicit LongPanel(kg::AppCtx* ctx) : Panel("console", "Console", ctx) {}
    void draw() override {
        ++drawn;
        if (withSlider) {
            ImGui::SliderFloat("value", &value, 0, 1);
            // Taken from the item just drawn, so a test must run one frame before it can aim at
            // the slider.
            sliderAt = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                              (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        }
        for (int i = 0; i < 100; ++i) ImGui::Text("line %d", i);
    }
    bool withSlider = false;
    float value = 0.5f;
    ImVec2 sliderAt;
    int drawn = 0;
};

// gui comes first, so its context is current while ctx and panel are built and torn down.
struct PanelGui {
    HeadlessGui gui{800, 600};
    kg::AppCtx ctx;
    LongPanel panel{&ctx};

    void frame(float mx, float my, bool down) {
        gui.mouseAt(mx, my);
        gui.mouseDown(down);
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(100, 100));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            panel.drawWindow();
        });
    }
    // The window exists only after the panel has been drawn once, so call this after a frame with
    // the panel open.
    float scroll() { return ImGui::FindWindowByName("Console")->Scroll.y; }
};

}  // namespace

TEST(ViewerPanel, DraggingTheBackgroundScrollsFromTheSecondFrameOn) {
    PanelGui p;
    p.frame(300, 250, false);
    p.frame(300, 250, false);
    ASSERT_EQ(p.scroll(), 0);
    // The press moves too: the first frame of a drag does not scroll.
    p.frame(300, 240, true);
    // Moves are given in pairs of frames, because ImGui applies a scroll request when the window
    // next begins.
    p.frame(300, 240, true);
    EXPECT_EQ(p.scroll(), 0);
    // Later frames scroll by -dy.
    p.frame(300, 210, true);
    p.frame(300, 210, true);
    // From 240 to 210 is 30 upwards. The 10 moved together with the press are not counted; the
    // next moves add 10 and take away 15.
    EXPECT_FLOAT_EQ(p.scroll(), 30);
    p.frame(300, 200, true);
    p.frame(300, 200, true);
    EXPECT_FLOAT_EQ(p.scroll(), 40);
    p.frame(300, 215, true);
    p.frame(300, 215, true);
    EXPECT_FLOAT_EQ(p.scroll(), 25);
    // Released: moving no longer scrolls.
    p.frame(300, 215, false);
    p.frame(300, 150, false);
    p.frame(300, 150, false);
    EXPECT_FLOAT_EQ(p.scroll(), 25);
}

TEST(ViewerPanel, NothingScrollsWhileASliderIsActive) {
    PanelGui p;
    p.panel.withSlider = true;
    // Runs only to find out where the slider is.
    p.frame(0, 0, false);
    const ImVec2 at = p.panel.sliderAt;
    p.frame(at.x, at.y, false);
    p.frame(at.x, at.y, false);
    ASSERT_NE(ImGui::GetHoveredID(), 0u) << "over the slider";
    p.frame(at.x, at.y, true);
    for (float y = at.y + 10; y < at.y + 50; y += 10) p.frame(at.x, y, true);
    // The slider still holds the mouse after it has moved away from it.
    EXPECT_NE(ImGui::GetActiveID(), 0u);
    EXPECT_EQ(p.scroll(), 0);
}

TEST(ViewerPanel, OpenLinesOpenAndCloseThePanel) {
    // No HeadlessGui here, because reading and writing ini lines draws nothing.
    kg::AppCtx ctx;
    kg::Panel panel("console", "Console", &ctx);
    const struct {
        const char* line;
        bool before, after;
    } cases[] = {
        {"consoleOpen=0", true, false},   {"consoleOpen=1", false, true},
        {"consoleOpen=7", false, true},   {"consoleOpen=-1", false, true},
        {"consoleOpen=", false, false},   {"nodeListOpen=0", true, true},
        {"consoleopen=0", true, true},    {"xconsoleOpen=0", true, true},
    };
    for (const auto& c : cases) {
        // Set anew for each case. Numbers other than 0 open the panel, even -1, and a line for
        // another name or with different case leaves the flag as it was.
        panel.open = c.before;
        panel.readIniLine(c.line);
        EXPECT_EQ(panel.open, c.after) << c.line;
    }
    ImGuiTextBuffer buf;
    panel.open = false;
    panel.writeIniLines(&buf);
    panel.open = true;
    // Lines are appended to the buffer, so both states end up in it in order.
    panel.writeIniLines(&buf);
    EXPECT_STREQ(buf.c_str(), "consoleOpen=0\nconsoleOpen=1\n");
}

TEST(ViewerPanel, AClosedPanelIsNotDrawn) {
    PanelGui p;
    p.panel.open = false;
    p.frame(0, 0, false);
    EXPECT_EQ(p.panel.drawn, 0);
    // A closed panel does not even begin its window, so ImGui has never heard of it.
    EXPECT_EQ(ImGui::FindWindowByName("Console"), nullptr);
    p.panel.open = true;
    p.frame(0, 0, false);
    EXPECT_EQ(p.panel.drawn, 1);
    // The window carries the panel's flags.
    EXPECT_EQ(ImGui::FindWindowByName("Console")->Flags & p.panel.flags, p.panel.flags);
}
