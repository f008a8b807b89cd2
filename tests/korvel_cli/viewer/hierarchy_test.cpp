/*
 * Drives the hierarchy panel with simulated mouse and keyboard input and compares what it leaves
 * in the context and in its filter list. HierarchyGui owns the GUI, the context and the panel; the
 * tests find buttons by table column. A click runs three frames, so its effect is in place when
 * the call returns.
 */
#include "korvel_cli/viewer/hierarchy.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "panel_clicks.h"

namespace kg = hl::korvel_gui;
namespace ks = hl::korvel_sdk;

namespace {

// The base is built before gui, but it only stores the reference. gui comes first among the
// members, so an ImGui context is current while ctx and panel are built and destroyed.
struct HierarchyGui : PanelClicks {
    HeadlessGui gui{800, 600};
    kg::AppCtx ctx;
    kg::Hierarchy panel{"hierarchy", "Hierarchy", &ctx};

    HierarchyGui() : PanelClicks(gui) {}
    void drawPanel() override { panel.drawWindow(); }
    ImVec2 back() { return cell("Hierarchy", "heirarchytable", 2); }
    ImVec2 forward() { return cell("Hierarchy", "heirarchytable", 3); }
    ImVec2 field() { return cell("Hierarchy", "heirarchytable", 0); }
};

std::vector<std::string> selected(const kg::NodeEntries& entries) {
    std::vector<std::string> out;
    for (const kg::NodeEntry& e : entries)
        if (e.selected) out.push_back(e.node.name().buf());
    return out;
}

std::vector<std::string> names(const kg::NodeEntries& entries) {
    std::vector<std::string> out;
    for (const kg::NodeEntry& e : entries) out.push_back(e.node.name().buf());
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(ViewerHierarchy, BackNeedsTwoRecordedSelectionsAndForwardFollowsIt) {
    HierarchyGui h;
    ks::Scene scene = h.ctx.engine.scene();
    ks::Node a = scene.createNode("xform", "a");
    ks::Node b = scene.createNode("xform", "b");
    h.ctx.select(a);
    h.frames(2);
    // Only one selection is recorded so far, so back has nowhere to go.
    h.click(h.back());
    EXPECT_EQ(selected(h.ctx.entries), (Names{"a"}));

    h.ctx.select(b);
    h.click(h.back());
    EXPECT_EQ(selected(h.ctx.entries), (Names{"a"}));
    EXPECT_TRUE(h.ctx.canGoForward());
    h.click(h.forward());
    EXPECT_EQ(selected(h.ctx.entries), (Names{"b"}));
    EXPECT_FALSE(h.ctx.canGoForward());
    // Disabled now: a click does nothing.
    h.click(h.forward());
    EXPECT_EQ(selected(h.ctx.entries), (Names{"b"}));
}

TEST(ViewerHierarchy, TheFilterListsNameOrTypeMatchesElseOneEntryPerMatchingBase) {
    HierarchyGui h;
    ks::Scene scene = h.ctx.engine.scene();
    scene.createNode("xform", "Lampholder");
    ks::Node cut = scene.createNode("clipPlane", "cut");
    scene.createNode("xform", "frame");
    Names bases;
    for (const hl::String& b : cut.bases()) bases.push_back(b.buf());
    ASSERT_EQ(bases, (Names{"node", "geometry", "procedural"}));
    h.frames(2);
    h.click(h.field());
    h.type("LAMP");
    EXPECT_EQ(std::strcmp(h.panel.filterText, "LAMP"), 0);
    EXPECT_EQ(names(h.panel.filtered), (Names{"Lampholder"}));

    // A type match counts once; the clip plane matches through both of its bases.
    for (int i = 0; i < 4; ++i) h.key(GLFW_KEY_BACKSPACE);
    // An empty filter leaves the list empty instead of listing all nodes.
    EXPECT_TRUE(h.panel.filtered.empty());
    h.type("R");
    // Lampholder and frame match by name; cut has no r in its name or type, but geometry and
    // procedural each add an entry.
    EXPECT_EQ(names(h.panel.filtered), (Names{"Lampholder", "cut", "cut", "frame"}));
    h.key(GLFW_KEY_BACKSPACE);
    h.type("ometr");
    // Of the three bases only geometry holds ometr, so cut is listed once.
    EXPECT_EQ(names(h.panel.filtered), (Names{"cut"}));
}
