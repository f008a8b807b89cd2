/*
 * Fills the menus that create, assign and convert nodes and checks their entries, their placement
 * and the effect of triggering them. Each fixture test starts from a new scene holding the
 * library's definitions and two test types. Menus are not opened: menuLines() turns them into
 * texts, with "[X]" for a section, "X >" for a submenu and indented lines for its contents, and
 * actions are triggered directly. Hidden types need an environment variable, so that case runs in
 * a child process.
 */
#include "korvel_gui/windows/node_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <QWidgetAction>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/korvel_gui/support/child_process.h"
#include "tests/korvel_gui/support/menu_lines.h"

namespace util = hl::gui::util;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

using korvel_gui_test::findMenuAction;
using korvel_gui_test::menuLines;

// Test types: a material holding another material, and one stacking materials in an array.
const char* kTestDefs = R"({
  "holder": {"bases": ["material"], "label": {"en": "Salt & Pepper"}, "help": {"en": "Holds a material."},
             "inputs": {"sub": {"type": "node", "accepts": ["material"]}}},
  "stack": {"bases": ["material"], "inputs": {"layers": {"type": "node[]", "accepts": ["material"]}}}
})";

// Holds the scene shared by all steps of one test; nodes made early in a test therefore remain
// candidates in the menus filled later.
class NodeMenus : public testing::Test {
protected:
    // The library comes first because the test types name "material" as their base. Undo must be
    // enabled explicitly, as the create test reads and uses the undo list.
    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        ASSERT_TRUE(scene.parseDefs(hl::String(kTestDefs)));
        scene.enableUndo();
    }
    // An empty name leaves the naming to the scene, which lets loops make many nodes. The check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value.
    Node make(const char* type, const char* name) {
        Node n = scene.createNode(type, name, "");
        EXPECT_TRUE(n) << type;
        return n;
    }
    Scene scene;
};

// Compares whole lines, indentation included, so an entry inside a submenu is not found under its
// bare name.
bool has(const std::vector<std::string>& l, const std::string& s) {
    return std::find(l.begin(), l.end(), s) != l.end();
}

std::vector<std::string> typesOf(const NodeVector& v) {
    std::vector<std::string> out;
    for (const Node& n : v) out.push_back(n.type().buf());
    return out;
}

// The definitions shown for one category group.
std::vector<std::string> groupTypes(const util::NodeTypeGrouping& g, const char* category,
                                    const char* key) {
    // An absent category or group gives an empty result, so a loop over it would check nothing.
    const auto* c = g.find(hl::String(category));
    if (!c) return {};
    const auto* e = c->value.find(hl::String(key));
    return e ? typesOf(e->value) : std::vector<std::string>{};
}

}  // namespace

TEST_F(NodeMenus, GroupingRules) {
    // An empty vector of accepted types means no restriction.
    const util::NodeTypeGrouping all = util::groupNodeTypes(scene, hl::StringVector());
    const auto cameraCat = groupTypes(all, "camera", "cat");
    // Without this the loop below would pass on an empty group.
    ASSERT_FALSE(cameraCat.empty());
    // The "cat" group holds the category's own types and "etc" the remaining ones, so the same
    // condition is expected true here and false in the next loop.
    for (const auto& t : cameraCat)
        EXPECT_TRUE(scene.findDef(t.c_str()).isTypeOf(hl::StringVector{"camera", "sensor", "lens"}))
            << t;
    for (const auto& t : groupTypes(all, "camera", "etc"))
        EXPECT_FALSE(scene.findDef(t.c_str()).isTypeOf(hl::StringVector{"camera", "sensor", "lens"}))
            << t;
    for (const auto& t : groupTypes(all, "material", "smart"))
        EXPECT_TRUE(scene.findDef(t.c_str()).isTypeOf("smart")) << t;

    // Outside developer mode nothing abstract or internal shows.
    for (const auto& category : all)
        for (const auto& group : category.value)
            for (const Node& d : group.value)
                EXPECT_FALSE(d.isAbstract() || d.isInternal()) << d.type().buf();

    // "sheet" is offered as soon as "material" is among the accepted types, and "layer" alone is
    // not enough. The third case shows that accepted types add up rather than narrow each other.
    const struct {
        hl::StringVector accepted;
        bool sheet;
    } sheetCases[] = {
        {hl::StringVector{"layer"}, false},
        {hl::StringVector{"material"}, true},
        {hl::StringVector{"layer", "material"}, true},
    };
    for (const auto& c : sheetCases) {
        const auto g = util::groupNodeTypes(scene, c.accepted);
        EXPECT_EQ(has(groupTypes(g, "material", "cat"), "sheet"), c.sheet) << c.accepted.size();
    }
}

TEST_F(NodeMenus, ChildShowsHiddenTypesInDeveloperMode) {
    if (!korvel_gui_test::isChildRun("NodeMenus.ChildShowsHiddenTypesInDeveloperMode"))
        GTEST_SKIP() << "runs in a child process";
    // The test support clears KORVEL_DEV at start-up; the parent hands it over by another name.
    setenv("KORVEL_DEV", std::getenv("KORVEL_GUI_TEST_DEV"), 1);
    const util::NodeTypeGrouping all = util::groupNodeTypes(scene, hl::StringVector());
    // One abstract or internal type anywhere is enough, the exact opposite of the check made
    // outside developer mode.
    bool hidden = false;
    for (const auto& category : all)
        for (const auto& group : category.value)
            for (const Node& d : group.value) hidden = hidden || d.isAbstract() || d.isInternal();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(has(groupTypes(all, "camera", "cat"), "lens"));
}

// Passes the setting in the child's environment, which leaves this process and its other tests
// unchanged.
TEST_F(NodeMenus, DeveloperModeShowsHiddenTypes) {
    EXPECT_EQ(korvel_gui_test::runChildTest("NodeMenus.ChildShowsHiddenTypesInDeveloperMode",
                                            {{"KORVEL_GUI_TEST_DEV", "1"}}),
              0);
}

TEST_F(NodeMenus, MaterialCreateMenu) {
    QMenu menu;
    util::fillCategoryMenus(&menu, scene, hl::StringVector{"material"}, [](Node) {});
    // With a single accepted category the entries go straight into the menu under its section.
    // Five preferred types come first in an order of their own, and the rest follow the separator
    // sorted by label. "Stack" has no label in its definition and still gets a readable one.
    const std::vector<std::string> expected = {
        "[Material]", "Quick", "PBR", "Uber", "Car Paint", "Ref Material", "---",
        "Blend Material", "Conductor", "Dielectric", "Emitter", "Oren Nayar",
        "Salt && Pepper", "Sheet", "Stack", "Subsurface", "Volumetric Material"};
    EXPECT_EQ(menuLines(menu), expected);
}

TEST_F(NodeMenus, WholeLibraryHasCategorySubmenus) {
    QMenu menu;
    // No accepted types are given, so the menu covers the whole library and each top-level action
    // must be a submenu.
    util::fillCategoryMenus(&menu, scene, hl::StringVector(), [](Node) {});
    std::vector<std::string> titles;
    for (QAction* a : menu.actions()) {
        ASSERT_NE(a->menu(), nullptr) << a->text().toStdString();
        titles.push_back(a->text().toStdString());
        EXPECT_FALSE(a->icon().isNull()) << titles.back();
    }
    // "misc." holds only internal types here and gets no submenu.
    EXPECT_EQ(titles, std::vector<std::string>({"Environment", "Camera", "Light", "Geometry",
                                                "Material", "Texture", "Maths", "Path", "Pass"}));
    // Related types follow their own section where the category's own ones are several.
    bool related = false;
    // One submenu with the section is enough, since not every category has related types.
    for (QAction* a : menu.actions()) related = related || has(menuLines(*a->menu()), "[Related]");
    EXPECT_TRUE(related);
}

// Qt takes a single ampersand in an action's text as the mark of a shortcut letter, so the label
// "Salt & Pepper" must reach the action with the ampersand doubled. Tips have no mnemonics.
TEST_F(NodeMenus, AmpersandShowsAndMakesNoMnemonic) {
    QMenu menu;
    util::addNodeActions(NodeVector{scene.findDef("holder")}, &menu, false, [](Node) {});
    ASSERT_EQ(menu.actions().size(), 1);
    QAction* a = menu.actions()[0];
    EXPECT_EQ(a->text(), QStringLiteral("Salt && Pepper"));
    EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty());
    EXPECT_EQ(a->toolTip(), QStringLiteral("Holds a material."));
    EXPECT_EQ(a->statusTip(), QStringLiteral("Holds a material."));
}

TEST_F(NodeMenus, PlacementRules) {
    Node x = make("xform", "x");
    Node cam = make("camera", "cam");
    // The cases share one scene and must run in this order. "direct" needs a scene without any
    // material, "submenu" adds a conductor that can be assigned, and "convert" then connects a
    // dielectric to the same input. Only the first lines of each menu are compared, so later
    // entries may change freely.
    const struct {
        const char* name;
        Input input;
        int extraMaterials;
        bool convert;
        std::vector<std::string> head;
    } cases[] = {
        // Many types, nothing to assign: the categories straight in the menu.
        {"direct", x.input("material"), 0, false, {"[Material]", "Quick"}},
        // Many types and something to assign: a section over a submenu.
        {"submenu", x.input("material"), 1, false, {"[Create]", "Create >", "  [Material]"}},
        // A connected node offered for conversion: plain submenus.
        {"convert", x.input("material"), 0, true, {"Create >", "  [Material]"}},
        // Few types: a section and the entries below it.
        {"few", cam.input("sensor"), 0, false, {"[Create]"}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < c.extraMaterials; ++i) make("conductor", "");
        // Conversion needs a connected node, so the input is filled just before its menu is built.
        if (c.convert) {
            ASSERT_TRUE(x.input("material").setNode(make("dielectric", "glass")));
        }
        QMenu menu;
        util::fillNodeMenu(&menu, scene, c.input, c.convert, [](Node, bool) {});
        const auto got = menuLines(menu);
        // Guards the range below, which would run past the end if the menu had fewer lines than
        // expected.
        ASSERT_GE(got.size(), c.head.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + c.head.size()), c.head)
            << c.name;
        EXPECT_EQ(has(got, "Convert to >"), c.convert) << c.name;
        if (c.convert) {
            QMenu* convert = nullptr;
            for (QAction* a : menu.actions())
                if (a->text() == "Convert to") convert = a->menu();
            ASSERT_NE(convert, nullptr);
            // The connected node is a dielectric already, so its own type is left out of the
            // targets while other materials stay.
            EXPECT_FALSE(has(menuLines(*convert), "Dielectric"));
            EXPECT_TRUE(has(menuLines(*convert), "Conductor"));
        }
    }
}

// Builds the chain dependent -> own -> current and asks what own's input may take. "own" and
// "dependent" would close a loop, and "current" is already connected. "member" belongs to an
// unrelated stack and stays available.
TEST_F(NodeMenus, AssignableNodesLeaveOutCyclesAndMembers) {
    Node own = make("holder", "own");
    Node current = make("holder", "current");
    Node dependent = make("holder", "dependent");
    Node member = make("holder", "member");
    Node free = make("holder", "free");
    ASSERT_TRUE(own.input("sub").setNode(current));
    ASSERT_TRUE(dependent.input("sub").setNode(own));
    Node stack = make("stack", "stack");
    Input layers = stack.input("layers");
    ASSERT_TRUE(layers.appendElement().setNode(member));

    QMenu menu;
    util::fillNodeMenu(&menu, scene, own.input("sub"), false, [](Node, bool) {});
    const auto got = menuLines(menu);
    EXPECT_TRUE(has(got, "[Assign]"));
    EXPECT_TRUE(has(got, "free"));
    EXPECT_TRUE(has(got, "member"));
    EXPECT_TRUE(has(got, "stack"));
    for (const char* name : {"own", "current", "dependent"}) EXPECT_FALSE(has(got, name)) << name;
    QAction* a = findMenuAction(&menu, "free");
    ASSERT_NE(a, nullptr);
    // The status tip gives the node's id besides its label.
    EXPECT_EQ(a->statusTip(), QStringLiteral("Assign free (%1)").arg(free.id().buf()));

    QMenu arrayMenu;
    // For the array itself the excluded nodes change: "member" is already an element and "stack"
    // owns the array, while "free" can still be added.
    util::fillNodeMenu(&arrayMenu, scene, layers, false, [](Node, bool) {});
    const auto inArray = menuLines(arrayMenu);
    EXPECT_FALSE(has(inArray, "member"));
    EXPECT_FALSE(has(inArray, "stack"));
    EXPECT_TRUE(has(inArray, "free"));
}

TEST_F(NodeMenus, ManyCandidatesGoToTypeSubmenus) {
    Node x = make("xform", "x");
    // With the emitter this makes 21 candidates, enough for the menu to group them by type: the 20
    // conductors share a submenu.
    for (int i = 0; i < 20; ++i) make("conductor", "");
    make("emitter", "lamp");
    QMenu menu;
    util::fillNodeMenu(&menu, scene, x.input("material"), false, [](Node, bool) {});
    const auto got = menuLines(menu);
    EXPECT_TRUE(has(got, "Conductor >"));
    EXPECT_TRUE(has(got, "lamp"));  // a type with one node stays in the menu
    EXPECT_FALSE(has(got, "Emitter >"));
}

// Runs create, assign and convert in turn on the same input, each step starting from the state
// that the one before has left.
TEST_F(NodeMenus, CreateIsOneUndoStepAssignAndConvertConnect) {
    Node x = make("xform", "x");
    Node spare = make("conductor", "spare");
    std::vector<std::pair<Node, bool>> calls;
    // Stores the node and the flag passed with it, which is true for a newly created node and
    // false for an assigned one.
    const auto record = [&calls](Node n, bool created) { calls.push_back({n, created}); };

    {
        QMenu menu;
        util::fillNodeMenu(&menu, scene, x.input("material"), false, record);
        QAction* quick = findMenuAction(&menu, "Quick");
        ASSERT_NE(quick, nullptr);
        // trigger() runs the connected slots before it returns, so the results can be checked
        // right away.
        quick->trigger();
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].second);
    Node created = calls[0].first;
    EXPECT_EQ(created.type(), hl::String("quickMaterial"));
    EXPECT_EQ(x.input("material").asNode(), created);
    // Read before the undo, as the node is gone from the scene afterwards and could not be asked
    // for its id.
    const hl::String name = created.id();
    const hl::StringVector undo = scene.undoList();
    ASSERT_GE(undo.size(), 1u);
    // The entry describes what undoing does, hence "Remove" for a step that created a node.
    EXPECT_EQ(std::string(undo[0].buf()),  // newest first
              "Remove " + std::string(created.label("auto").buf()) + " '" + name.buf() + "'");
    // Undoing one step must both empty the input and delete the node; with two separate steps one
    // of the two checks below would fail.
    ASSERT_TRUE(scene.undo(1));
    EXPECT_FALSE(x.input("material").asNode());
    EXPECT_FALSE(scene.findNode(name));

    {
        QMenu menu;
        util::fillNodeMenu(&menu, scene, x.input("material"), false, record);
        QAction* assign = findMenuAction(&menu, "spare");
        ASSERT_NE(assign, nullptr);
        assign->trigger();
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, spare);
    EXPECT_FALSE(calls[1].second);
    EXPECT_EQ(x.input("material").asNode(), spare);

    {
        QMenu menu;
        // The input now holds "spare", a conductor, so there is something to convert.
        util::fillNodeMenu(&menu, scene, x.input("material"), true, record);
        QMenu* convert = nullptr;
        for (QAction* a : menu.actions())
            if (a->text() == "Convert to") convert = a->menu();
        ASSERT_NE(convert, nullptr);
        QAction* toDielectric = findMenuAction(convert, "Dielectric");
        ASSERT_NE(toDielectric, nullptr);
        toDielectric->trigger();
    }
    // Converting replaces the connected node without a call to the callback, so the count remains
    // 2.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(x.input("material").asNode().type(), hl::String("dielectric"));
}

TEST_F(NodeMenus, CtrlListsNodesByIdSortedById) {
    // The nodes are made out of order, b2 before a1, so the expected list comes about only by
    // sorting. "c0" gets the label "zz" to tell the two modes apart: it reads "zz" normally and
    // "c0" with Ctrl held.
    Node x = make("xform", "x");
    make("conductor", "b2");
    make("conductor", "a1");
    Node c = make("conductor", "c0");
    c.setDisplayName("zz");
    // Fills a new menu on each call, so the modifier state of that moment applies, and returns the
    // lines after "[Assign]", or none if that section is missing.
    const auto assigned = [&] {
        QMenu menu;
        util::fillNodeMenu(&menu, scene, x.input("material"), false, [](Node, bool) {});
        auto got = menuLines(menu);
        const auto at = std::find(got.begin(), got.end(), "[Assign]");
        return std::vector<std::string>(at == got.end() ? got.end() : at + 1, got.end());
    };
    EXPECT_EQ(assigned(), std::vector<std::string>({"a1", "b2", "zz"}));

    // The modifier state comes from the window system's key events here; an X server answers
    // with its own keyboard, which a test cannot hold down.
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the offscreen platform";
    // Key events are sent to the native window, which exists only once the widget has been shown.
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyPress(window.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    const auto byId = assigned();
    // Released before the comparison, so the key does not stay down for later tests if the check
    // fails.
    QTest::keyRelease(window.windowHandle(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(byId, std::vector<std::string>({"a1", "b2", "c0"}));
}
