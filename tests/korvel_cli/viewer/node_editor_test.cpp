/*
 * Checks the node editor panel by clicking cells of its tables in headless frames, and its helper
 * functions by calling them directly. EditorGui holds the GUI, context, scene and editor, and
 * gathers log lines in g_log. The tests select a node, run frames until its tables exist, work out
 * a point from the table geometry, click it, and then read the lock history, the selection, the
 * status text or the scene. Layout lags behind state, so extra frames stand between a change and
 * the next look-up.
 */
#include "korvel_cli/viewer/node_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_icons.h"
#include "hl/log.h"
#include "korvel_sdk/input.h"
#include "panel_clicks.h"

namespace kg = hl::korvel_gui;
namespace ks = hl::korvel_sdk;
using ks::AttrType;

namespace {

// Shared by the log callback and the tests; its address also serves as the key for subscribing and
// unsubscribing.
std::vector<std::string> g_log;
void collect(void*, hl::LogType, const char* text) { g_log.push_back(text); }

// icons stands before gui and ctx, so the look-ups are set before the first frame and cleared only
// after the context is gone. scene comes last because it is taken from ctx.
struct EditorGui : PanelClicks {
    FakeIcons icons;
    HeadlessGui gui{1280, 800};
    kg::AppCtx ctx;
    kg::NodeEditor editor{"nodeEditor", "Node Editor", &ctx};
    ks::Scene scene = ctx.engine.scene();

    EditorGui() : PanelClicks(gui) {
        // The order matters: subscribe, flush, then clear. Whatever the flush delivers is dropped,
        // and the tests see only lines logged after construction.
        hl::impl::logReset();
        hl::subscribeLog(&g_log, collect);
        hl::flushStartupMessages();
        g_log.clear();
    }
    ~EditorGui() override {
        // Runs before the members are destroyed, so nothing they log on the way out reaches g_log.
        hl::unsubscribeLog(&g_log);
        hl::impl::logReset();
    }
    void drawPanel() override { editor.drawWindow(); }
    ImGuiWindow* window() { return ImGui::FindWindowByName("Node Editor"); }
    ImGuiTable* table(const std::string& id) {
        // ImGui seeds a table's id with the id of its window, so the same seed finds it. The
        // result is null until the table has been drawn once. After that it stays in ImGui's pool
        // even when it is no longer drawn, which is why the tests look at ContentSize to see that
        // the rows have gone.
        ImGuiWindow* w = window();
        return w ? ImGui::TableFindByID(ImHashStr(id.c_str(), 0, w->ID)) : nullptr;
    }
    // A point on row `row` of the node's input table, near the start of the column.
    ImVec2 inputCell(const std::string& nodeId, int column, int row) {
        ImGuiTable* t = table(nodeId + "table");
        // A point outside the display hits no cell, so a missing table shows up as a failed check
        // instead of a null access.
        if (!t) return ImVec2(-1, -1);
        // Holds only while the rows above are all one frame height plus 2 high.
        const float rowHeight = ImGui::GetFrameHeight() + 2;
        return ImVec2(t->Columns[column].MinX + 6, t->OuterRect.Min.y + rowHeight * float(row) + 6);
    }
    ImVec2 headerCell(const std::string& nodeId, int column) {
        return cell("Node Editor", (nodeId + "outertable").c_str(), column);
    }
    bool tooltipShown() {
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        // ImGui keeps a hidden tooltip window in its list, so finding it by name is not enough.
        return tip && tip->Active;
    }
    // A node without number or node inputs of its own, with one added input of `type`.
    ks::Node nodeWith(const char* name, const char* input, AttrType type) {
        ks::Node n = scene.createNode("string", name);
        n.createInput(input, type);
        return n;
    }
};

size_t countOf(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : g_log) n += line == text;
    return n;
}

}  // namespace

TEST(ViewerNodeEditor, NoSelectionShowsNothingAndTheHeaderHasFiveColumnsLockedAndSixUnlocked) {
    EditorGui e;
    ks::Node a = e.nodeWith("a", "size", AttrType::Real);
    e.frames(3);
    ASSERT_NE(e.window(), nullptr);
    EXPECT_EQ(e.table("aoutertable"), nullptr);
    EXPECT_EQ(e.window()->ContentSize.y, 0);

    e.ctx.select(a);
    e.frames(2);
    ASSERT_NE(e.table("aoutertable"), nullptr);
    EXPECT_EQ(e.table("aoutertable")->ColumnsCount, 6);
    EXPECT_EQ(countOf("selected a"), 1u);
    // Column 5 is the lock button while the editor is unlocked. Locking takes a column away, so
    // the same button is column 4 further down. The click's last frame may still show the old
    // header, hence the extra frame before counting again.
    e.click(e.headerCell("a", 5));
    ASSERT_EQ(e.editor.lockHistory.size(), 1u);
    e.frames(1);
    EXPECT_EQ(e.table("aoutertable")->ColumnsCount, 5);
    // Locked, the editor keeps its node when the selection goes.
    e.ctx.clearSelection(false);
    // ImGui measures ContentSize in Begin from what the frame before drew, so a change needs two
    // frames to show.
    e.frames(2);
    EXPECT_GT(e.window()->ContentSize.y, 0);
    e.click(e.headerCell("a", 4));
    EXPECT_TRUE(e.editor.lockHistory.empty());
    e.frames(2);
    EXPECT_EQ(e.window()->ContentSize.y, 0);
}

TEST(ViewerNodeEditor, TheNameFieldShowsTheIdOnlyWhenTheDisplayNameDiffers) {
    EditorGui e;
    ks::Node a = e.nodeWith("a", "size", AttrType::Real);
    ASSERT_EQ(a.id(), a.displayName());
    e.ctx.select(a);
    e.frames(2);
    e.gui.mouseAt(e.headerCell("a", 1).x, e.headerCell("a", 1).y);
    e.frames(2);
    EXPECT_FALSE(e.tooltipShown());
    a.setDisplayName("Alpha");
    // The mouse has not moved: the changed display name alone brings up the tooltip.
    e.frames(2);
    EXPECT_TRUE(e.tooltipShown());
}

TEST(ViewerNodeEditor, LockedLinksMoveTheEditorAndBackReturnsOneStepAtATime) {
    EditorGui e;
    ks::Node a = e.nodeWith("a", "next", AttrType::Node);
    ks::Node b = e.nodeWith("b", "next", AttrType::Node);
    ks::Node c = e.nodeWith("c", "next", AttrType::Node);
    a.input("next").setNode(b);
    b.input("next").setNode(c);
    e.ctx.select(a);
    e.frames(2);
    e.click(e.headerCell("a", 5));  // lock
    e.frames(1);
    ImGuiWindow* w = e.window();
    ImGuiTable* header = e.table("aoutertable");
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(e.editor.lockHistory.size(), 1u);
    // Back is disabled with one node: a click changes nothing.
    e.click(e.headerCell("a", 3));
    EXPECT_EQ(e.editor.lockHistory.size(), 1u);

    // Column 1 holds the link. The history grows from a to a, b and then a, b, c; each back click
    // below takes off the last entry, leaving a, b and then a.
    e.click(e.inputCell("a", 1, 0));
    ASSERT_EQ(e.editor.lockHistory.size(), 2u);
    EXPECT_TRUE(e.editor.lockHistory.back() == b);
    // Table ids are built from the node id, so the look-up of b's rows works only after a frame
    // with b in the editor.
    e.frames(1);
    e.click(e.inputCell("b", 1, 0));
    ASSERT_EQ(e.editor.lockHistory.size(), 3u);
    EXPECT_TRUE(e.editor.lockHistory.back() == c);
    // The selection is untouched by locked links.
    EXPECT_EQ(e.ctx.selectedNodes().size(), 1u);
    EXPECT_TRUE(e.ctx.selectedNodes()[0] == a);

    e.frames(1);
    e.click(e.headerCell("c", 3));
    ASSERT_EQ(e.editor.lockHistory.size(), 2u);
    EXPECT_TRUE(e.editor.lockHistory.back() == b);
    e.frames(1);
    e.click(e.headerCell("b", 3));
    ASSERT_EQ(e.editor.lockHistory.size(), 1u);
    EXPECT_TRUE(e.editor.lockHistory.back() == a);
    (void)w;
}

TEST(ViewerNodeEditor, UnlockedLinksSelectAndAMissingNodeAsksForBrowsing) {
    EditorGui e;
    ks::Node a = e.nodeWith("a", "next", AttrType::Node);
    ks::Node b = e.nodeWith("b", "next", AttrType::Node);
    a.input("next").setNode(b);
    e.ctx.select(a);
    e.frames(2);
    // Without a lock the same click replaces the selection: a goes and b is the only node left.
    e.click(e.inputCell("a", 1, 0));
    ASSERT_EQ(e.ctx.selectedNodes().size(), 1u);
    EXPECT_TRUE(e.ctx.selectedNodes()[0] == b);
    e.frames(1);
    // The next input of b has no node set, so there is nothing to follow and the click leaves a
    // request in the status text.
    e.click(e.inputCell("b", 1, 0));
    EXPECT_EQ(std::string(e.ctx.status.buf()), "Browse node for b.next");
}

TEST(ViewerNodeEditor, DragSpeedIsThePowerOfTwoStepAndAlwaysEnds) {
    // The expected speeds are a tenth of the range divided by 64: 1 / 64 = 0.015625 and, below,
    // 100 / 64 = 1.5625. Both lie just under range / width, 10 / 500 = 0.02 and 1000 / 500 = 2.
    // One halving fewer would give 0.03125 and 3.125, which are above it.
    EXPECT_FLOAT_EQ(kg::dragSpeed(0, 10, 0.01, 500), 0.015625f);
    // A reversed (negative) range is measured by its size.
    EXPECT_FLOAT_EQ(kg::dragSpeed(10, 0, 0.01, 500), 0.015625f);
    EXPECT_FLOAT_EQ(kg::dragSpeed(0, 1000, 0.01, 500), 1.5625f);
    // A start speed that is not positive still ends: from the step of the range.
    EXPECT_FLOAT_EQ(kg::dragSpeed(0, 10, -5, 500), 0.015625f);
    // Empty ranges: the step, else 1.
    EXPECT_FLOAT_EQ(kg::dragSpeed(0, 0, 0.01, 500), 0.01f);
    EXPECT_FLOAT_EQ(kg::dragSpeed(3, 3, 0, 500), 1.0f);
    EXPECT_FLOAT_EQ(kg::dragSpeed(3, 3, -1, 500), 1.0f);
    // Without a width the start speed stays.
    EXPECT_FLOAT_EQ(kg::dragSpeed(0, 10, 0.01, 0), 1.0f);
}

TEST(ViewerNodeEditor, CompatibilityOfEveryOutputTypeWithEveryInputType) {
    const std::vector<AttrType> integral = {AttrType::Bool, AttrType::Int, AttrType::UInt};
    const std::vector<AttrType> vectors = {AttrType::Vec2, AttrType::Vec3, AttrType::Vec4,
                                           AttrType::Pos2, AttrType::Pos3, AttrType::Quat,
                                           AttrType::Rgba};
    auto in = [](const std::vector<AttrType>& list, AttrType t) {
        for (AttrType x : list)
            if (x == t) return true;
        return false;
    };
    for (uint32_t o = 0; o < ks::kAttrTypeCount; ++o)
        for (uint32_t i = 0; i < ks::kAttrTypeCount; ++i) {
            const AttrType out = AttrType(o), input = AttrType(i);
            // The expected answer is built up from rules kept here, apart from the function under
            // test; equal types always fit.
            bool expected = out == input;
            if (in(integral, out))
                expected = expected || in(integral, input) || input == AttrType::Real;
            // The rules are not symmetric: Real feeds the vector types but no vector feeds Real,
            // and Bool feeds Real but Real does not feed Bool.
            if (out == AttrType::Real)
                expected = expected || input == AttrType::Int || input == AttrType::UInt ||
                           in(vectors, input);
            if (in(vectors, out)) expected = expected || in(vectors, input);
            if (out == AttrType::Mat3 || out == AttrType::Mat4)
                expected = expected || input == AttrType::Mat3 || input == AttrType::Mat4;
            EXPECT_EQ(kg::outputFeedsInput(out, input), expected)
                << ks::attrTypeName(out) << " -> " << ks::attrTypeName(input);
        }
    // A few pairs spelled out by hand, so that a slip in the rules above cannot hide the same slip
    // in the function.
    EXPECT_FALSE(kg::outputFeedsInput(AttrType::Real, AttrType::Bool));
    EXPECT_TRUE(kg::outputFeedsInput(AttrType::Int, AttrType::Real));
    EXPECT_FALSE(kg::outputFeedsInput(AttrType::String, AttrType::Real));
}

TEST(ViewerNodeEditor, ConnectPopupListsCompatibleOutputsAndConnects) {
    EditorGui e;
    ks::Node target = e.nodeWith("target", "flag", AttrType::Bool);
    target.createInput("amount", AttrType::Real);
    ks::Node src = e.scene.createNode("string", "src");
    src.createOutput("outBool", AttrType::Bool);
    src.createOutput("outInt", AttrType::Int);
    src.createOutput("outUInt", AttrType::UInt);
    src.createOutput("outReal", AttrType::Real);
    ks::Node reals = e.scene.createNode("string", "reals");
    reals.createOutput("outReal", AttrType::Real);

    auto names = [](const kg::ConnectCandidate& c) {
        std::vector<std::string> out;
        for (const ks::Output& o : c.outputs) out.push_back(o.name().buf());
        return out;
    };
    // Bool: no Real outputs; the node being edited is never listed.
    auto boolList = kg::connectCandidates(&e.ctx, target, target.input("flag"));
    // reals drops out altogether: its only added output is Real, and a node with no fitting output
    // gets no entry.
    ASSERT_EQ(boolList.size(), 1u);
    EXPECT_TRUE(boolList[0].node == src);
    EXPECT_EQ(names(boolList[0]), (std::vector<std::string>{"outBool", "outInt", "outUInt"}));
    auto realList = kg::connectCandidates(&e.ctx, target, target.input("amount"));
    ASSERT_EQ(realList.size(), 2u);
    EXPECT_EQ(names(realList[0]),
              (std::vector<std::string>{"outBool", "outInt", "outUInt", "outReal"}));

    // Through the pop-up: the output-link button opens it, the menu connects.
    e.ctx.select(target);
    e.frames(2);
    ASSERT_NE(e.table("targettable"), nullptr);
    // Only "amount" is a row (Bool inputs are not shown).
    e.click(e.inputCell("target", 2, 0));
    e.frames(1);
    ImGuiWindow* popup = nullptr;
    // Search for the pop-up before its sub-menu opens, because ImGui gives child menus the pop-up
    // flag too.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    ASSERT_NE(popup, nullptr);
    // The second candidate's sub-menu, then its only item.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // One and a half lines below the start is the middle of the second entry: src is the first,
    // reals the second.
    e.gui.mouseAt(popup->Pos.x + 60, popup->DC.CursorStartPos.y + line * 1.5f);
    // Hovering is enough to open the sub-menu, but it takes more than one frame to appear.
    e.frames(3);
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_ChildMenu)) menu = w;
    ASSERT_NE(menu, nullptr);
    e.click(ImVec2(menu->Pos.x + 30, menu->DC.CursorStartPos.y + 5));
    ASSERT_TRUE(target.input("amount").connected());
    EXPECT_TRUE(target.input("amount").output().node() == reals);
    // The x button disconnects.
    e.frames(2);
    // The cell that opened the pop-up now holds the disconnect button, because the input is
    // connected.
    e.click(e.inputCell("target", 2, 0));
    EXPECT_FALSE(target.input("amount").connected());
}

TEST(ViewerNodeEditor, PercentInUnitsAndHelpShowsLiterally) {
    EditorGui e;
    ks::Node a = e.nodeWith("a", "ratio", AttrType::Real);
    ks::Input ratio = a.input("ratio");
    ratio.setUnits("%");
    ratio.setPrecision(2);
    // The %d has no argument behind it, so this text may only be shown as data, not used as a
    // format.
    ratio.setHelp("100% of it %d");
    ratio.setReal(0.5);
    e.ctx.select(a);
    e.frames(2);
    e.gui.mouseAt(e.table("atable")->Columns[0].MaxX - 16, e.inputCell("a", 0, 0).y);
    e.frames(2);
    EXPECT_EQ(std::string(e.ctx.status.buf()), "100% of it %d");
    // The drag shows its value with the units after it, each "%" once.
    for (const auto& [units, text] : std::vector<std::pair<const char*, const char*>>{
             {"%", "0.50 %"}, {"cm", "0.50 cm"}, {"%d%s", "0.50 %d%s"}, {"", "0.50 "}}) {
        char shown[64];
        // Only one value is passed, so each percent sign in the units has to reach the format
        // doubled: "%" must arrive as "%%" to print once. Empty units still leave the space after
        // the number.
        ImFormatString(shown, sizeof(shown), kg::dragFormat(2, units).buf(), 0.5);
        EXPECT_EQ(std::string(shown), text) << units;
    }
}

TEST(ViewerNodeEditor, OnePressIsOneUndoGroupAndAReleaseAfterTheRowsVanishedClosesIt) {
    EditorGui e;
    ks::Node a = e.nodeWith("a", "x", AttrType::Real);
    a.createInput("y", AttrType::Real);
    a.input("x").setReal(1.0);
    e.ctx.select(a);
    e.frames(2);
    // Drops the lines from the set-up, since the log is compared as a whole below.
    g_log.clear();
    // A press outside the editor still opens the group, once for both rows.
    e.gui.mouseAt(900, 700);
    e.frame();
    // The panel covers x 50 to 650 and y 50 to 450, so 900, 700 is outside it.
    e.gui.mouseDown(true);
    e.frame();
    EXPECT_TRUE(kg::NodeEditor::dragGroupOpen);
    a.input("x").setReal(2.0);
    e.frame();
    a.input("x").setReal(3.0);
    e.gui.mouseDown(false);
    e.frame();
    EXPECT_FALSE(kg::NodeEditor::dragGroupOpen);
    EXPECT_EQ(g_log, (std::vector<std::string>{"mouse pressed", "mouse released"}));
    // Both writes, 2.0 and 3.0, fell between press and release, so one undo step goes back to 1.0
    // and not to 2.0.
    e.ctx.undo(1);
    EXPECT_DOUBLE_EQ(a.input("x").asReal(), 1.0);

    // The rows go while the button is held: the release still closes the group.
    e.gui.mouseDown(true);
    e.frame();
    EXPECT_TRUE(kg::NodeEditor::dragGroupOpen);
    // With no selection and no lock the next frame draws no rows, so the closing of the group
    // cannot depend on them.
    e.ctx.clearSelection(false);
    e.frame();
    e.gui.mouseDown(false);
    e.frame();
    EXPECT_FALSE(kg::NodeEditor::dragGroupOpen);
    // The flag belongs to the class and the group to the scene; both must be closed, or later
    // edits would join the old group.
    EXPECT_FALSE(e.scene.inUndoGroup());
}

TEST(ViewerNodeEditor, AnotherEditorOpensUnderTheMouseOnceThenKeepsItsPlace) {
    EditorGui e;
    kg::NodeEditor second("nodeEditor1", "Node Editor1", &e.ctx);
    e.gui.mouseAt(500, 400);
    // Drawn through gui.frame and not e.frame, which would force the window to 50, 50.
    e.gui.frame([&] { second.drawWindow(); });
    e.gui.frame([&] { second.drawWindow(); });
    ImGuiWindow* w = ImGui::FindWindowByName("Node Editor1");
    ASSERT_NE(w, nullptr);
    // The window opens centred across the mouse and 20 below its top edge: 500 - 400 / 2 = 300 and
    // 400 - 20 = 380.
    EXPECT_EQ(w->Pos.x, 300);
    EXPECT_EQ(w->Pos.y, 380);
    EXPECT_EQ(w->Size.x, 400);
    EXPECT_EQ(w->Size.y, 600);
    e.gui.mouseAt(100, 100);
    e.gui.frame([&] { second.drawWindow(); });
    e.gui.frame([&] { second.drawWindow(); });
    // Placing it again would have given 100 - 200 = -100.
    EXPECT_EQ(w->Pos.x, 300);
    EXPECT_FALSE(second.placeAtMouse);
    // The main editor never moves itself.
    e.frames(1);
    // The flag is still set after drawing, so it is not what decides for this editor.
    EXPECT_TRUE(e.editor.placeAtMouse);
}
