/*
 * Exercises the node list panel: selecting with Shift and Ctrl, filtering, renaming in place and
 * the pop-up editor. ListGui draws the panel in headless frames and turns a row and column into a
 * screen point, which the tests then click. Results are read from the list's own fields, such as
 * the anchor row and the filtered nodes, and from the context's entries and undo history.
 */
#include "korvel_cli/viewer/node_list.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_icons.h"
#include "korvel_sdk/input.h"
#include "panel_clicks.h"

namespace kg = hl::korvel_gui;
namespace ks = hl::korvel_sdk;

namespace {

using Names = std::vector<std::string>;

// icons comes first, so the icon look-ups are in place before any frame and are removed after the
// GUI is gone. scene is taken from ctx and so must follow it.
struct ListGui : PanelClicks {
    FakeIcons icons;
    HeadlessGui gui{1280, 800};
    kg::AppCtx ctx;
    kg::NodeList list{"nodeList", "Nodes", &ctx};
    ks::Scene scene = ctx.engine.scene();

    ListGui() : PanelClicks(gui) {}
    void drawPanel() override { list.drawWindow(); }
    void addNodes(int n) {
        for (int i = 0; i < n; ++i) scene.createNode("string", "n" + hl::String::format(i));
    }
    ImGuiTable* rowsTable() {
        ImGuiWindow* panel = ImGui::FindWindowByName("Nodes");
        // The rows lie in a child window, so the table's id is seeded with the child's id and not
        // the panel's. The first child that ImGui lists for the panel is taken.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->ParentWindow == panel && (w->Flags & ImGuiWindowFlags_ChildWindow))
                return ImGui::TableFindByID(ImHashStr("nodelistoutertable", 0, w->ID));
        return nullptr;
    }
    // The middle of a row's cell; every row of these lists is visible.
    ImVec2 rowCell(int row, int column) {
        ImGuiTable* t = rowsTable();
        const int rows = int(list.rowNodes().size());
        if (!t || rows == 0) return ImVec2(-1, -1);
        // Divides the table's height evenly, so all rows must be equally high. With 7 rows, row 2
        // is hit at 2.5 / 7 of the height.
        const float h = (t->OuterRect.Max.y - t->OuterRect.Min.y) / float(rows);
        const ImGuiTableColumn& c = t->Columns[column];
        return ImVec2(column == 2 ? c.MinX + 12 : (c.MinX + c.MaxX) / 2,
                      t->OuterRect.Min.y + h * (float(row) + 0.5f));
    }
    void clickRow(int row, bool shift = false, bool ctrl = false) {
        // The modifiers stay down through the hover, press and release frames and are cleared
        // after them, so that they do not leak into the next input.
        gui.io().KeyShift = shift;
        gui.io().KeyCtrl = ctrl;
        click(rowCell(row, 2));
        gui.io().KeyShift = false;
        gui.io().KeyCtrl = false;
    }
    void doubleClickRow(int row) {
        const ImVec2 p = rowCell(row, 2);
        gui.mouseAt(p.x, p.y);
        frame();
        // The presses are two frames apart, 2 / 60 s or about 0.03 s, well within ImGui's default
        // double-click time of 0.30 s.
        for (int i = 0; i < 2; ++i) {
            gui.mouseDown(true);
            frame();
            gui.mouseDown(false);
            frame();
        }
    }
    Names selected() {
        Names out;
        // Names come out in the order of the context's entries, not in the order of the clicks.
        for (const kg::NodeEntry& e : ctx.entries)
            if (e.selected) out.push_back(e.node.name().buf());
        return out;
    }
    Names names(const ks::NodeVector& nodes) {
        Names out;
        for (const ks::Node& n : nodes) out.push_back(n.name().buf());
        return out;
    }
    void setFilter(const char* text) {
        click(cell("Nodes", "nodeeditoroutertable", 0));
        // Ctrl+A marks the old text so that one Backspace clears it. Ctrl must be up again before
        // typing, because ImGui text fields ignore characters while it is held. An empty text just
        // clears the filter.
        gui.io().KeyCtrl = true;
        key(GLFW_KEY_A);
        gui.io().KeyCtrl = false;
        key(GLFW_KEY_BACKSPACE);
        if (*text) type(text);
        frames(2);
    }
};

}  // namespace

TEST(ViewerNodeList, ShiftClickSelectsTheRangeFromTheAnchor) {
    ListGui g;
    g.addNodes(7);
    g.frames(2);
    g.clickRow(2);
    EXPECT_EQ(g.selected(), (Names{"n2"}));
    EXPECT_EQ(g.list.anchorRow, 2);
    g.clickRow(5, true);
    EXPECT_EQ(g.selected(), (Names{"n2", "n3", "n4", "n5"}));
    // The Shift+click leaves the anchor alone, so a further one would start from row 2 again.
    EXPECT_EQ(g.list.anchorRow, 2);

    // Row 5 selected before the Shift+click: it toggles off, 2 to 4 stay.
    g.clickRow(2);
    // Set directly in the context, because a click would also change the rest of the selection or
    // the anchor.
    g.ctx.entries[5].selected = true;
    g.clickRow(5, true);
    EXPECT_EQ(g.selected(), (Names{"n2", "n3", "n4"}));
    // Each click was recorded in the history.
    EXPECT_TRUE(g.ctx.canGoBack());
}

TEST(ViewerNodeList, CtrlAddsAndMovesTheAnchorAndShiftWithoutAnchorOnlyToggles) {
    ListGui g;
    g.addNodes(6);
    g.frames(2);
    g.clickRow(4, true);
    EXPECT_EQ(g.selected(), (Names{"n4"}));
    // -1 means no anchor: no plain or Ctrl click has set one yet, and Shift+click does not.
    EXPECT_EQ(g.list.anchorRow, -1);
    g.clickRow(1);
    g.clickRow(3, false, true);
    EXPECT_EQ(g.selected(), (Names{"n1", "n3"}));
    EXPECT_EQ(g.list.anchorRow, 3);
    g.clickRow(5, true);
    // The range 3 to 5 is added to what was selected, so n1 stays although it lies outside.
    EXPECT_EQ(g.selected(), (Names{"n1", "n3", "n4", "n5"}));
    // An anchor beyond the rows listed now: the range stays within them.
    g.list.anchorRow = 40;
    g.clickRow(0, true);
    // The anchor is cut back from 40 to the last row, 5, which gives the range 0 to 5.
    EXPECT_EQ(g.selected(), (Names{"n0", "n1", "n2", "n3", "n4", "n5"}));
}

TEST(ViewerNodeList, FilterMatchesNameTypeAndBasesOnceAndSelectsInTheContext) {
    ListGui g;
    ks::Node light = g.scene.createNode("pointLight", "p1");
    ks::Node ball = g.scene.createNode("sphere", "ball");
    g.scene.createNode("location", "n0");
    g.frames(2);
    g.setFilter("LIGHT");
    EXPECT_EQ(g.names(g.list.filtered), (Names{"p1"}));
    // "R" is in neither the name nor the type of p1, but in two of its bases.
    int basesWithR = 0;
    for (const hl::String& b : light.bases()) basesWithR += b.contains("r", true);
    // With fewer than two matching bases, the check below could not tell one entry per node from
    // one entry per base.
    ASSERT_GE(basesWithR, 2);
    g.setFilter("R");
    // p1 is listed once despite its several matches, unlike in the hierarchy panel; ball matches
    // through its type, sphere.
    EXPECT_EQ(g.names(g.list.filtered), (Names{"p1", "ball"}));

    g.clickRow(1);
    EXPECT_EQ(g.selected(), (Names{"ball"}));
    ASSERT_EQ(g.ctx.selectedNodes().size(), 1u);
    EXPECT_TRUE(g.ctx.selectedNodes()[0] == ball);
}

TEST(ViewerNodeList, NodesAddedAndRemovedUnderAFilterNeitherCrashNorShowRemovedOnes) {
    ListGui g;
    g.addNodes(5);
    g.frames(2);
    g.setFilter("n");
    ASSERT_EQ(g.list.filtered.size(), 5u);
    g.scene.removeNode("n1");
    g.scene.removeNode("n3");
    g.scene.createNode("string", "n9");
    g.frames(3);
    // Removed nodes leave the rows at once, but n9 is missing although it matches: the filter is
    // not run again until its text changes.
    EXPECT_EQ(g.names(g.list.rowNodes()), (Names{"n0", "n2", "n4"}));
    g.clickRow(2);
    EXPECT_EQ(g.selected(), (Names{"n4"}));
    g.setFilter("n");
    EXPECT_EQ(g.names(g.list.rowNodes()), (Names{"n0", "n2", "n4", "n9"}));
}

TEST(ViewerNodeList, RenamingWithTabWalksDownOneUndoStepPerRow) {
    ListGui g;
    g.addNodes(3);
    g.frames(2);
    g.doubleClickRow(0);
    ASSERT_TRUE(g.list.renamingNode == g.ctx.entries[0].node);
    // The rename field needs these frames to appear and take the keyboard before text is typed.
    g.frames(2);
    // The result is x and not n0x, so the old name must be replaced by the first character typed.
    g.type("x");
    g.key(GLFW_KEY_TAB);
    ASSERT_TRUE(g.list.renamingNode == g.ctx.entries[1].node);
    g.frames(2);
    g.type("y");
    g.key(GLFW_KEY_TAB);
    g.frames(2);
    g.type("z");
    // There is no row after the last one, so this Tab ends the renaming instead of moving on.
    g.key(GLFW_KEY_TAB);
    EXPECT_TRUE(g.list.renamingNode.isNull());
    EXPECT_FALSE(g.scene.inUndoGroup());
    EXPECT_EQ(std::string(g.ctx.entries[0].node.displayName().buf()), "x");
    EXPECT_EQ(std::string(g.ctx.entries[1].node.displayName().buf()), "y");
    EXPECT_EQ(std::string(g.ctx.entries[2].node.displayName().buf()), "z");
    // Takes back the name of row 2 only; y in row 1 needs an undo step of its own.
    g.ctx.undo(1);
    EXPECT_EQ(std::string(g.ctx.entries[2].node.displayName().buf()), "n2");
    EXPECT_EQ(std::string(g.ctx.entries[1].node.displayName().buf()), "y");
    g.ctx.undo(1);
    EXPECT_EQ(std::string(g.ctx.entries[1].node.displayName().buf()), "n1");
    EXPECT_EQ(std::string(g.ctx.entries[0].node.displayName().buf()), "x");
}

TEST(ViewerNodeList, EscapeKeepsTheChangeAndADoubleClickWhileRenamingStartsNothing) {
    ListGui g;
    g.addNodes(3);
    g.frames(2);
    const ImVec2 p = g.rowCell(1, 2);
    g.gui.mouseAt(p.x, p.y);
    g.frame();
    g.gui.io().KeyCtrl = true;
    // GLFW's letter keys have the codes of the capital letters, so the character serves as the
    // key. The mouse must be over the row already, since hovering picks the one to rename.
    g.key('R');
    g.gui.io().KeyCtrl = false;
    ASSERT_TRUE(g.list.renamingNode == g.ctx.entries[1].node);
    g.frames(2);
    g.type("ab");
    g.key(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(g.list.renamingNode.isNull());
    // An ImGui text field goes back to its old text on Escape by default; here the typed name is
    // kept, as one undo step.
    EXPECT_EQ(std::string(g.ctx.entries[1].node.displayName().buf()), "ab");
    g.ctx.undo(1);
    EXPECT_EQ(std::string(g.ctx.entries[1].node.displayName().buf()), "n1");

    // Renaming row 0, a double click on row 2 ends it and starts nothing.
    g.doubleClickRow(0);
    ASSERT_TRUE(g.list.renamingNode == g.ctx.entries[0].node);
    g.frames(2);
    g.doubleClickRow(2);
    EXPECT_TRUE(g.list.renamingNode.isNull());
    EXPECT_FALSE(g.scene.inUndoGroup());
}

TEST(ViewerNodeList, ThePopupEditorFollowsALinkAndBackReturnsToTheFirstNode) {
    ListGui g;
    ks::Node a = g.scene.createNode("string", "a");
    ks::Node b = g.scene.createNode("string", "b");
    a.createInput("next", ks::AttrType::Node).setNode(b);
    g.frames(2);
    // Column 1 of a row opens the pop-up editor on that row's node, which becomes the first entry
    // of its history.
    g.click(g.rowCell(0, 1));
    // A pop-up's first frame only measures it.
    g.frames(3);
    ASSERT_EQ(g.list.popupHistory.size(), 1u);
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Size.x, 340);
    ImGuiTable* rows = ImGui::TableFindByID(ImHashStr("atable", 0, popup->ID));
    ASSERT_NE(rows, nullptr);
    // The link of the only row.
    g.click(ImVec2(rows->Columns[1].MinX + 4, rows->OuterRect.Min.y + 6));
    ASSERT_EQ(g.list.popupHistory.size(), 2u);
    EXPECT_TRUE(g.list.popupHistory.back() == b);
    g.frames(1);
    // The header's table is named from the node id just like the table of rows; the extra "header"
    // scope in the seed is what tells the two apart.
    ImGuiTable* header =
        ImGui::TableFindByID(ImHashStr("btable", 0, ImHashStr("header", 0, popup->ID)));
    ASSERT_NE(header, nullptr);
    const ImGuiTableColumn& back = header->Columns[3];
    g.click(ImVec2((back.MinX + back.MaxX) / 2,
                   (header->OuterRect.Min.y + header->OuterRect.Max.y) / 2));
    ASSERT_EQ(g.list.popupHistory.size(), 1u);
    EXPECT_TRUE(g.list.popupHistory.back() == a);
    // The selection is the list's own business, not the pop-up's.
    EXPECT_TRUE(g.ctx.selectedNodes().empty());
}
