/*
 * Drives the viewer's widgets in a headless ImGui context and reads the outcome from ImGui's own
 * state: the last item's rectangle and flags, the cursor, the current table and the stack sizes.
 * The click tests share one path: a first frame measures where the widget lies, then the mouse
 * moves, presses and releases with a frame after each step, because ImGui takes in input when a
 * frame starts. inWindow() keeps the window in place, so a position measured in one frame is valid
 * in the next. The last test replaces the shared icon lookups and clears them when done.
 */
#include "korvel_cli/viewer/widgets.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

#include "headless_gui.h"
#include "korvel_cli/viewer/fonts.h"
#include "korvel_cli/viewer/panel.h"

namespace kg = hl::korvel_gui;

namespace {

// Comparing bytes works because the struct is a run of short counters with no padding between
// them, and it covers each stack that ImGui counts.
bool sameStacks(const ImGuiStackSizes& a, const ImGuiStackSizes& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Knows a single name, so both the found and the not-found path can be taken; out is left
// untouched on a miss. The id names no real texture.
bool fakeNamed(const hl::String& name, int size, kg::IconImage& out) {
    if (name != "known") return false;
    out = {reinterpret_cast<ImTextureID>(intptr_t(7)), size, size};
    return true;
}
// Accepts any node, so whether nodeIcon() finds an image turns on a lookup being installed at all.
bool fakeNode(const hl::korvel_sdk::Node&, int size, kg::IconImage& out) {
    out = {reinterpret_cast<ImTextureID>(intptr_t(8)), size, size};
    return true;
}

// Draws inside a fixed window at (0, 0), 400 x 300.
template <class F>
void inWindow(HeadlessGui& gui, F&& draw) {
    gui.frame([&] {
        // Position and size are forced in each frame, so coordinates measured in one frame still
        // fit when the mouse goes there in the next.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoTitleBar);
        draw();
        ImGui::End();
    });
}

}  // namespace

TEST(ViewerWidgets, LabelWithId) {
    // -1 means no id, while 0 is a real one and gets its suffix. ImGui hashes a label from the
    // "###" on, so the visible text can change without the item becoming a different one.
    EXPECT_EQ(kg::labelWithId("X", -1), "X");
    EXPECT_EQ(kg::labelWithId("X", 3), "X###3");
    EXPECT_EQ(kg::labelWithId("X", 0), "X###0");
    EXPECT_EQ(kg::labelWithId("", 12), "###12");
}

TEST(ViewerWidgets, ADisabledIconButtonDrawsDisabledAndNeverClicks) {
    HeadlessGui gui;
    for (bool enabled : {false, true}) {
        bool clickedAny = false, disabled = false;
        ImVec2 centre;
        auto draw = [&] {
            // Gathered over all four frames, so the test need not know in which of them a click is
            // reported.
            clickedAny |= kg::iconButton("\xef\x82\xa8###b", enabled, ImVec2(20, 20));
            // Read straight after the button, because LastItemData describes the latest item only.
            disabled = (ImGui::GetCurrentContext()->LastItemData.InFlags &
                        ImGuiItemFlags_Disabled) != 0;
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            centre = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
        };
        // This frame only measures: centre has no useful value until the button has been drawn
        // once.
        inWindow(gui, draw);
        gui.mouseAt(centre.x, centre.y);
        inWindow(gui, draw);
        gui.mouseDown(true);
        inWindow(gui, draw);
        gui.mouseDown(false);
        inWindow(gui, draw);
        EXPECT_EQ(disabled, !enabled);
        // The enabled pass also proves that the simulated click reaches the button, without which
        // the disabled pass would mean nothing.
        EXPECT_EQ(clickedAny, enabled) << "a click on the button, enabled " << enabled;
    }
}

TEST(ViewerWidgets, TogglesInvertTheirFlagOnAClick) {
    HeadlessGui gui;
    // Opposite starting values, so one click each checks both directions: flag goes from false to
    // true and icon from true to false.
    bool flag = false, icon = true;
    ImVec2 toggleAt, iconAt;
    auto draw = [&] {
        kg::toggleButton("toggle", &flag, ImVec2(80, 20));
        toggleAt = ImGui::GetItemRectMin();
        ImGui::NewLine();
        kg::iconToggle("icon", &icon, true, ImVec2(20, 20));
        iconAt = ImGui::GetItemRectMin();
    };
    inWindow(gui, draw);
    // The toggles are clicked one after the other, and the second click must not flip the first
    // flag back.
    for (ImVec2 at : {toggleAt, iconAt}) {
        gui.mouseAt(at.x + 2, at.y + 2);
        inWindow(gui, draw);
        gui.mouseDown(true);
        inWindow(gui, draw);
        gui.mouseDown(false);
        inWindow(gui, draw);
    }
    EXPECT_TRUE(flag);
    EXPECT_FALSE(icon);
}

TEST(ViewerWidgets, AlignRightFollowsTheAvailableWidth) {
    HeadlessGui gui;
    struct Case {
        const char* text;
        float margin;
    } cases[] = {{"abc", 0}, {"abc", 25}, {"ab##cd", 0}, {"", 10}};
    inWindow(gui, [&] {
        const float avail = ImGui::GetContentRegionAvail().x;
        for (const Case& c : cases) {
            const float start = ImGui::GetCursorPosX();
            // The false keeps the part after "##" in the measurement, so "ab##cd" counts as six
            // characters, not two. alignRight() has to measure in the same way.
            const float width = ImGui::CalcTextSize(c.text, nullptr, false).x;
            const float x = kg::alignRight(c.text, c.margin);
            // With 384 of room, a text 21 wide and a margin of 25, the cursor would move right by
            // 384 - 21 - 25 = 338.
            EXPECT_FLOAT_EQ(x, start + avail - width - c.margin) << c.text;
            EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), x);
            ImGui::NewLine();
        }
        // Wider than the room: stays at the cursor.
        const float start = ImGui::GetCursorPosX();
        EXPECT_FLOAT_EQ(kg::alignRight(std::string(300, 'w').c_str(), 0), start);
        // The margin alone can use up the room. The computed shift is then negative, and the
        // cursor must not move left.
        EXPECT_FLOAT_EQ(kg::alignRight("abc", avail + 1), start);
        ImGui::NewLine();
    });
}

TEST(ViewerWidgets, MouseInCellFollowsTheCellRectangle) {
    HeadlessGui gui;
    ImRect cell;
    inWindow(gui, [&] {
        ImGui::BeginTable("t", 2);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("a");
        // Has to be asked before EndTable(), while there is a current table; column 0 is the one
        // just entered.
        cell = ImGui::TableGetCellBgRect(ImGui::GetCurrentTable(), 0);
        ImGui::EndTable();
    });
    // The cell is half open: its minimum edges belong to it and its maximum edges do not, so a
    // point on the border of two cells is not inside both.
    const struct {
        float x, y;
        bool inside;
    } cases[] = {
        {cell.Min.x, cell.Min.y, true},
        {(cell.Min.x + cell.Max.x) / 2, (cell.Min.y + cell.Max.y) / 2, true},
        {cell.Max.x - 0.5f, cell.Max.y - 0.5f, true},
        {cell.Max.x, cell.Min.y, false},
        {cell.Min.x, cell.Max.y, false},
        {cell.Min.x - 1, cell.Min.y, false},
    };
    for (const auto& c : cases) {
        gui.mouseAt(c.x, c.y);
        // outside starts as true, so the check below would fail if the drawing code never ran.
        bool inCell = false, outside = true;
        inWindow(gui, [&] {
            outside = kg::mouseInCell();
            ImGui::BeginTable("t", 2);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("a");
            inCell = kg::mouseInCell();
            ImGui::EndTable();
        });
        EXPECT_EQ(inCell, c.inside) << c.x << ", " << c.y;
        EXPECT_FALSE(outside) << "outside a table";
    }
}

TEST(ViewerWidgets, EveryPathLeavesTheStacksBalanced) {
    HeadlessGui gui;
    kg::loadFonts();
    kg::AppCtx ctx;
    kg::Panel closed("closed", "Closed", &ctx);
    closed.open = false;
    kg::Panel shown("shown", "Shown", &ctx);
    bool flag = false;
    int tableBodies = 0;
    hl::korvel_sdk::Node node = ctx.engine.scene().createNode("xform", "n");
    for (bool withLookups : {false, true}) {
        // The same paths run without lookups first and then with the fakes, as a missing image
        // takes another way through the widgets.
        kg::setIconLookups(withLookups ? kg::IconLookups{fakeNamed, fakeNode} : kg::IconLookups{});
        bool images[4] = {};
        inWindow(gui, [&] {
            const std::function<void()> paths[] = {
                [&] { kg::iconButton("a", false, ImVec2(20, 20)); },
                [&] { kg::iconButton("a", true, ImVec2(20, 20)); },
                [&] { kg::iconButtonId("b", 4, false, ImVec2(20, 20)); },
                [&] { kg::iconToggle("c", &flag, false, ImVec2(20, 20)); },
                [&] { kg::dimButton("d", false, ImVec2(0, 0)); },
                [&] { kg::dimButton("d", true, ImVec2(0, 0)); },
                [&] { kg::toggleButton("e", &flag, ImVec2(0, 0)); },
                [&] { images[0] = kg::iconImageButton("img", "unknown", 16); },
                [&] {
                    // Drawn at the icon's size plus the frame padding, not clicked.
                    EXPECT_FALSE(kg::iconImageButton("img2", "known", 16));
                    // 16 for the icon plus 6 of padding on each side makes 28, expected only in
                    // the pass with lookups.
                    images[1] = ImGui::GetItemRectSize().x == 16 + 2 * 6;
                },
                [&] { images[2] = kg::nodeIcon(node, 16, true); },
                [&] { images[3] = kg::nodeIcon(node, 16, false); },
                [&] { kg::headedTable("none", 0, [&] { ++tableBodies; }); },
                [&] { kg::headedTable("two", 2, [&] { ++tableBodies; }); },
                [&] { kg::alignRight("x", 0); },
                [&] { kg::textLink("link"); },
                [&] {
                    // An empty id must push an entry as well, since each call is matched by its
                    // own PopID().
                    kg::pushId("");
                    kg::pushId("id");
                    ImGui::PopID();
                    ImGui::PopID();
                },
                [&] { kg::shiftWindowX(0); },
            };
            // Each path is measured separately, so a missing pop is pinned to its index and cannot
            // be cancelled by an extra pop in another path.
            for (size_t i = 0; i < std::size(paths); ++i) {
                ImGuiStackSizes before, after;
                before.SetToCurrentState();
                paths[i]();
                after.SetToCurrentState();
                EXPECT_TRUE(sameStacks(before, after)) << "path " << i;
                ImGui::NewLine();
            }
        });
        // Panels open windows of their own, so they get a separate frame instead of being nested
        // in the test window.
        gui.frame([&] {
            ImGuiStackSizes before, after;
            before.SetToCurrentState();
            closed.drawWindow();
            shown.drawWindow();
            after.SetToCurrentState();
            EXPECT_TRUE(sameStacks(before, after)) << "panels";
        });
        // False in both passes: first there is no lookup to ask, then fakeNamed() refuses the
        // name.
        EXPECT_FALSE(images[0]);
        EXPECT_EQ(images[1], withLookups);
        EXPECT_EQ(images[2], withLookups);
        EXPECT_EQ(images[3], withLookups);
    }
    // The table with 0 columns skips its body and the one with 2 columns runs it once in each of
    // the two passes.
    EXPECT_EQ(tableBodies, 2) << "only the table with columns draws its body";
    // The lookups outlive this test, so the fakes would otherwise answer in later ones.
    kg::setIconLookups({});
}
