/*
 * Builds node lists over real scenes and checks their rows, signals, editing and drag data, along
 * with the label order and the text filter that the list relies on. The plain tests load a scene
 * themselves, while the fixture tests take theirs from NodeListScene and make lists through
 * general() or shown(). Rows are mostly compared as one vector of texts in which a heading reads
 * "# Title", so a single comparison covers sections, order and labels. Signals are collected by
 * Emitted, which records only what happens after watch(). The developer switch is tested in child
 * processes, because one process can show only one of its two states.
 */
#include "korvel_gui/panels/node_list.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>

#include "korvel_gui/panels/node_text_filter.h"
#include "tests/korvel_gui/support/child_process.h"
#include "tests/korvel_gui/support/node_list_fixture.h"

using hl::gui::NodeList;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;
using korvel_gui_test::rowTexts;

namespace {

using Rows = std::vector<std::string>;

// "[Wood]" and "Wood" sort as equal, so either may come first.
const char* const kWoods = "Wood|[Wood]";

// Gives both labels the same text, so either order passes while the number of rows still counts:
// two such nodes must yield two kWoods entries.
Rows normalised(Rows rows) {
    for (std::string& row : rows)
        if (row == "Wood" || row == "[Wood]") row = kWoods;
    return rows;
}

// Keeps the nodesSelected emissions in the order they arrive. The names go into a set because the
// tests do not depend on their order within one emission. The connection holds this object's
// address, so after watch() the object must stay where it is for as long as the list emits.
struct Emitted {
    std::vector<std::pair<std::set<std::string>, std::string>> calls;
    void watch(NodeList& list) {
        // The list is also the context object, so the connection ends with the list.
        QObject::connect(&list, &NodeList::nodesSelected, &list,
                         [this](hl::StringVector names, hl::String ctx) {
                             std::set<std::string> set;
                             for (const hl::String& n : names) set.insert(n.buf());
                             calls.push_back({set, ctx.buf()});
                         });
    }
};

class NodeListTest : public korvel_gui_test::NodeListScene {
protected:
    // The filter is set before the scene, so the first rows built are already filtered. The empty
    // type vector puts no limit on the types and gives sections by category.
    std::unique_ptr<NodeList> general(const char* filter = "") {
        auto list = std::make_unique<NodeList>(&ctx, hl::StringVector(), nullptr);
        list->setFilter(filter);
        list->setScene(scene);
        return list;
    }
    /// The general list on screen, `height` pixels high.
    std::unique_ptr<NodeList> shown(int height) {
        // The height decides whether the rows fit: SelectionByName takes 120 pixels so that the
        // last row starts out of view and scrolling can be observed.
        auto list = general();
        list->resize(220, height);
        list->show();
        return list;
    }
    // Searches by the node's name, not by the label on screen: the row reading "Mesh 9" is found
    // as "mesh9". The item stays owned by the list, so the pointer is good only while that row
    // exists.
    static QListWidgetItem* row(NodeList& list, const char* name) {
        for (int r = 0; r < list.count(); ++r)
            if (NodeList::nodeNameOf(list.item(r)) == name) return list.item(r);
        return nullptr;
    }
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    void click(NodeList& list, const char* name, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QListWidgetItem* item = row(list, name);
        ASSERT_NE(item, nullptr) << name;
        // visualItemRect() is in viewport coordinates, so a row scrolled out of view would put the
        // click outside the viewport.
        list.scrollToItem(item);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, mods,
                          list.visualItemRect(item).center());
    }
};

// Checks each pair twice, first by comparing the stripped labels directly and then through the
// sort, so a failure shows which of the two is wrong.
TEST(NodeListOrder, NaturalOrderOfLabels) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(hl::String()));
    struct Case {
        const char* a;
        const char* b;
        int expected;  // -1: a first, 1: b first, 0: equal labels
    };
    // Worked examples: "Mesh 9" and "Mesh 10" strip to "Mesh9" and "Mesh10", the text parts tie
    // and 9 < 10 gives -1. "Wood (2)" strips to "Wood2" and ties with it. For "Img2" and "img10"
    // the text parts differ in case, so the whole texts are compared without case and '2' after
    // '1' gives 1; by the same rule "x10" precedes "X9".
    const Case cases[] = {
        {"Mesh 9", "Mesh 10", -1},
        {"node2", "node10", -1},
        {"[Wood]", "Wood", 0},
        {"Wood (2)", "Wood2", 0},
        {"alpha", "Beta", -1},
        {"Mesh 10", "Mesh 9", 1},
        {"img", "img1", -1},
        {"b1", "a", 1},
        {"wood", "WOOD", 0},
        {"a10", "a10b", -1},
        // Numbers decide only between equal text parts; "Img" and "img" are not.
        {"Img2", "img10", 1},
        {"x 10", "X9", -1},
        // Bytes compare signed: a non-ASCII letter sorts before every ASCII one.
        {"\xc3\xa9" "clat", "apple", -1},
        // A digit run beyond 64 bits numbers nothing: the texts decide.
        {"n99999999999999999999", "n1", 1},
    };
    for (const Case& c : cases) {
        const Node a = scene.createNode("lambert", "", c.a);
        const Node b = scene.createNode("lambert", "", c.b);
        // Blanks, parentheses and brackets are taken out before comparing, which is why "[Wood]"
        // and "Wood" give 0.
        const hl::String la = a.displayName().removeAny(" ()[]");
        const hl::String lb = b.displayName().removeAny(" ()[]");
        EXPECT_EQ(la.compareNatural(lb), c.expected) << c.a << " / " << c.b;
        // The pair goes in as b, a, so a case that expects a first passes only if the sort really
        // moves it. For equal labels no order is promised and just the size is checked.
        NodeVector nodes{b, a};
        NodeList::sortNodesByLabel(nodes);
        if (c.expected < 0) {
            EXPECT_EQ(nodes[0], a) << c.a << " before " << c.b;
        } else if (c.expected > 0) {
            EXPECT_EQ(nodes[0], b) << c.b << " before " << c.a;
        } else {
            EXPECT_EQ(nodes.size(), 2u);
        }
    }
    // A longer run: every name in its natural place.
    NodeVector many;
    for (const char* name : {"node10", "Mesh 10", "node2", "Mesh 9", "node1"})
        many.push_back(scene.createNode("lambert", "", name));
    // Plain text order would put "node10" before "node2"; here the numbers decide because the text
    // parts are equal.
    NodeList::sortNodesByLabel(many);
    Rows sorted;
    for (const Node& n : many) sorted.push_back(n.displayName().buf());
    EXPECT_EQ(sorted, Rows({"Mesh 9", "Mesh 10", "node1", "node2", "node10"}));
}

TEST(NodeTextFilter, TypeNameDisplayNameAndBases) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(hl::String()));
    // The display name has blanks at both ends. "floor" must still match as a prefix while the
    // typed " Floor" must not, so leading blanks are ignored in the name but count in the typed
    // text.
    const Node pbr = scene.createNode("pbr", "shiny", "  Floor tiles ");
    struct Case {
        const char* typed;
        bool matches;
    };
    // Without a star the text must begin one of the names: "pb" the type, "shi" the node name,
    // "floor" the display name, "mat" the base type material. A leading star accepts it anywhere,
    // so "tiles" fails and "*tiles" matches. Case is ignored in both forms.
    const Case cases[] = {
        {"", true},     {"pb", true},     {"PB", true},      {"shi", true},    {"floor", true},
        {"mat", true},  {"tiles", false}, {"*tiles", true},  {"*", true},      {"*INY", true},
        {"*zz", false}, {"hiny", false},  {" Floor", false}, {"*erial", true},
    };
    for (const Case& c : cases) {
        const hl::gui::NodeTextFilter f = hl::gui::parseNodeTextFilter(c.typed);
        EXPECT_EQ(hl::gui::nodeMatchesText(pbr, f.text, f.anywhere), c.matches) << c.typed;
    }
    // A null node matches nothing, not even the empty text that matches the real node above.
    EXPECT_FALSE(hl::gui::nodeMatchesText(Node(), hl::String(), false));
}

TEST_F(NodeListTest, RebuildSectionsHeadingsAndFilters) {
    // Sections follow a fixed category order rather than the alphabet, with "Misc." last. Within a
    // section the rows are in natural label order, so "Mesh 9" precedes "Mesh 10".
    const Rows all = {"# Environment", "Dome",    "# Camera", "Camera",     "Lens",   "Sensor",
                      "# Light",       "Lamp",    "Panel",    "# Geometry", "Ball",   "Crate",
                      "Lawn",          "Mesh 9",  "Mesh 10",  "Placed",     "world",  "# Material",
                      "Glass",         "Metal",   "node2",    "node10",     kWoods,   kWoods,
                      "# Texture",     "Bumps",   "Checker",  "Checker 2",  "Matte",  "Noise",
                      "Ramp",          "# Maths", "Count",    "# Path",     "Format", "# Pass",
                      "Beauty",        "Depth",   "# Misc.",  "Gizmo"};
    // The materials pass because their base type begins with "mat", whatever their labels are;
    // "Matte" passes by its label.
    const Rows mat = {"# Material", "Glass",     "Metal", "node2",   "node10", kWoods,
                      kWoods,       "# Texture", "Matte", "# Maths", "Count"};
    // With the star, "Format" passes too because "mat" lies inside it, and its section follows
    // Maths in the category order.
    Rows anywhereMat = mat;
    anywhereMat.insert(anywhereMat.end(), {"# Path", "Format"});
    struct Case {
        const char* name;
        hl::StringVector types;
        const char* filter;
        bool hide;
        Rows rows;
    };
    // An empty type vector gives one section per category; naming a type gives one section per
    // node type, so the texture list has headings such as "# Color Ramp". A heading appears once
    // some section has two rows: "D" leaves one node in each of two sections and shows none,
    // whereas "Mesh " leaves two nodes in one section and shows its heading.
    const Case cases[] = {
        {"unfiltered", {}, "", false, all},
        {"prefix", {}, "mat", false, mat},
        {"prefix in capitals", {}, "MAT", false, mat},
        {"containment", {}, "*mat", false, anywhereMat},
        {"star alone", {}, "*", false, all},
        {"nothing matches", {}, "zz", false, {}},
        // One node per section: no headings at all.
        {"single nodes", {}, "D", false, {"Dome", "Depth"}},
        {"one section of two", {}, "Mesh ", false, {"# Geometry", "Mesh 9", "Mesh 10"}},
        {"texture list",
         {"texture"},
         "",
         false,
         {"# Checker", "Checker", "Checker 2", "# Color Ramp", "Ramp", "# File Texture", "Matte",
          "# Noise", "Noise", "# Normal Map", "Bumps"}},
        {"material list", {"material"}, "*Wood", false, {"# Lambert", kWoods, kWoods}},
        {"hide unreferenced",
         {},
         "",
         true,
         {"# Geometry", "Lawn", "Mesh 9", "Placed", "world", "# Material", kWoods}},
    };
    // Each case takes a new list and sets all its options before the scene, so no rows carry over
    // from the case before.
    for (const Case& c : cases) {
        NodeList list(&ctx, c.types, nullptr);
        list.setFilter(c.filter);
        list.setHideUnreferenced(c.hide);
        list.setScene(scene);
        EXPECT_EQ(normalised(rowTexts(list)), c.rows) << c.name;
    }

    // Headings are plain labels: neither selectable nor dragged, tipped with " nodes".
    auto list = general();
    // Row 0 of the unfiltered list is the "Environment" heading.
    QListWidgetItem* heading = list->item(0);
    EXPECT_EQ(heading->flags(), Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    // Node rows keep the node's name under UserRole, so an invalid value there is what tells a
    // heading from a node.
    EXPECT_FALSE(heading->data(Qt::UserRole).isValid());
    // The heading's text sits in a label widget laid over the item, not in the item itself.
    auto* label = qobject_cast<QLabel*>(list->itemWidget(heading));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "ListSection");
    EXPECT_EQ(label->toolTip(), "Environment nodes");
    EXPECT_EQ(label->statusTip(), "Environment nodes");
    // The untyped node sits in the last section.
    EXPECT_EQ(NodeList::nodeNameOf(list->item(list->count() - 1)), "gizmo");
    // The group key of an untyped node is the empty string, although its heading reads "Misc.".
    EXPECT_EQ(list->groupOf(scene.findNode("gizmo")), "");
    EXPECT_EQ(list->groupOf(scene.findNode("metal")), "material");
    EXPECT_TRUE(list->showsHeadings());
}

// Runs in a child process (once per process is the rule) with or without the marker file.
TEST_F(NodeListTest, DeveloperSwitchChild) {
    // In an ordinary run of the whole suite this test skips; only the parent test below supplies
    // both the child run and the variable.
    const char* wanted = std::getenv("KORVEL_GUI_TEST_MARKER");
    if (!korvel_gui_test::isChildRun("NodeListTest.DeveloperSwitchChild") || !wanted)
        GTEST_SKIP() << "runs in a child process";
    const bool withMarker = std::string(wanted) == "1";
    if (withMarker) {
        // The path is relative, so the file appears in the child's working directory. It has to
        // exist before the first list is made, since the answer holds for the whole process.
        QFile marker(QStringLiteral("korvel_gui.cpp"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    // Each of these filters lets "state" through, by passing everything, by the "a" inside it or
    // by its prefix. A missing row is therefore due to the switch and not to the filter.
    for (const char* filter : {"", "*", "*a", "st"}) {
        auto list = general(filter);
        EXPECT_EQ(row(*list, "state") != nullptr, withMarker) << filter;
    }
    for (const char* filter : {"", "*", "*a", "gl"}) {
        auto list = general(filter);
        EXPECT_EQ(row(*list, "global") != nullptr, withMarker) << filter;
    }
}

// Starts a fresh process for each state, "0" without and "1" with the marker file.
TEST(NodeListDeveloperSwitch, StateAndGlobalOnlyWithTheMarkerFile) {
    EXPECT_EQ(korvel_gui_test::runChildTest("NodeListTest.DeveloperSwitchChild",
                                            {{"KORVEL_GUI_TEST_MARKER", "0"}}),
              0);
    EXPECT_EQ(korvel_gui_test::runChildTest("NodeListTest.DeveloperSwitchChild",
                                            {{"KORVEL_GUI_TEST_MARKER", "1"}}),
              0);
}

// Clicks through real mouse events, so the list's own selection handling is part of the test.
TEST_F(NodeListTest, SelectionByTheUser) {
    auto list = shown(400);
    Emitted emitted;
    emitted.watch(*list);

    click(*list, "mesh9");
    ASSERT_EQ(emitted.calls.size(), 1u);
    EXPECT_EQ(emitted.calls[0].first, std::set<std::string>({"mesh9"}));
    EXPECT_EQ(emitted.calls[0].second, "nodelist");

    click(*list, "mesh9");
    EXPECT_EQ(emitted.calls.size(), 1u) << "pressing the only selected item emits nothing";

    // Ctrl extends the selection, and the signal carries the whole new selection, not only the
    // added node.
    click(*list, "mesh10", Qt::ControlModifier);
    ASSERT_EQ(emitted.calls.size(), 2u);
    EXPECT_EQ(emitted.calls[1].first, std::set<std::string>({"mesh9", "mesh10"}));
    EXPECT_EQ(emitted.calls[1].second, "nodelist");
}

TEST_F(NodeListTest, SelectionByName) {
    auto list = shown(120);
    Emitted emitted;
    emitted.watch(*list);
    QScrollBar* scroll = list->verticalScrollBar();

    // Two rows change but one signal is sent. Its context is the list's own "nodelist", not the
    // "worldtree" passed in.
    list->selectNodes({"mesh9", "metal"}, "worldtree");
    ASSERT_EQ(emitted.calls.size(), 1u);
    EXPECT_EQ(emitted.calls[0].first, std::set<std::string>({"mesh9", "metal"}));
    EXPECT_EQ(emitted.calls[0].second, "nodelist");
    EXPECT_EQ(list->selectedItems().size(), 2);

    // Starts from the top, so that a scroll value of 0 afterwards proves that the unknown name
    // moved nothing.
    list->scrollToTop();
    list->selectNodes({"nowhere"}, "");
    EXPECT_TRUE(list->selectedItems().isEmpty()) << "unknown names deselect everything";
    EXPECT_EQ(scroll->value(), 0) << "and scroll nowhere";
    ASSERT_EQ(emitted.calls.size(), 2u);
    // Clearing the selection is a change as well and is reported with an empty set.
    EXPECT_TRUE(emitted.calls[1].first.empty());

    list->selectNodes({"gizmo"}, "renderwindow");
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(NodeList::nodeNameOf(list->selectedItems()[0]), "gizmo");
    EXPECT_GT(scroll->value(), 0);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(row(*list, "gizmo"))))
        << "the one new row is scrolled into view";
    ASSERT_EQ(emitted.calls.size(), 3u);
    EXPECT_EQ(emitted.calls[2].first, std::set<std::string>({"gizmo"}));

    list->selectNodes({"gizmo"}, "renderwindow");
    EXPECT_EQ(emitted.calls.size(), 3u) << "the current selection changes nothing";
    // Painting must be switched on again after the call that changed nothing, as after the others.
    EXPECT_TRUE(list->updatesEnabled());
}

TEST_F(NodeListTest, ToolTipsRenamingAndInputChanges) {
    auto list = general();
    list->show();
    QListWidgetItem* item = row(*list, "node2");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->toolTip(), "") << "display name equals the name";
    EXPECT_EQ(item->flags(), Qt::ItemFlags(167));
    EXPECT_EQ(item->data(Qt::UserRole).toString(), "node2");
    EXPECT_FALSE(item->icon().isNull());

    // A "name" change refreshes the row; another input of a non-path node does not.
    QListWidgetItem* ball = row(*list, "ball");
    // The text serves as a marker: a refresh writes the tip anew, so a surviving "untouched" shows
    // that the row was left alone.
    ball->setToolTip("untouched");
    ASSERT_TRUE(scene.findNode("ball").input("radius").setReal(2.5));
    EXPECT_EQ(ball->toolTip(), "untouched");
    // Any input of a path node does.
    QListWidgetItem* out = row(*list, "out");
    out->setToolTip("untouched");
    ASSERT_TRUE(scene.findNode("out").input("file").setString("frame"));
    // The tip names the node because its label differs from its name; for "node2" above both are
    // equal and the tip is empty.
    EXPECT_EQ(out->toolTip(), "Node name: out");
    ASSERT_TRUE(scene.findNode("node2").setDisplayName("Shiny"));
    // Reads through the pointer taken before the rename, which relies on the row being updated in
    // place and not replaced.
    EXPECT_EQ(item->text(), "Shiny");
    EXPECT_EQ(item->toolTip(), "Node name: node2");

    // Editing a row renames the display name only, as one undo step.
    const uint64_t steps = scene.undoList().size();
    QListWidgetItem* metal = row(*list, "metal");
    list->editItem(metal);
    // The delegate creates its line edit as a child of the viewport, where it can be found only
    // while the row is being edited.
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Steel");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits in a queued call
    EXPECT_EQ(scene.findNode("metal").displayName(), "Steel");
    // findNode() goes by name, so the new label must find nothing.
    EXPECT_TRUE(scene.findNode("Steel").isNull()) << "the node's name stays";
    EXPECT_EQ(scene.undoList().size(), steps + 1);

    // Looked up again in case the rename replaced the item.
    metal = row(*list, "metal");
    metal->setText("Steel");
    metal->setData(Qt::EditRole, "Steel");
    EXPECT_EQ(scene.undoList().size(), steps + 1) << "the same text changes nothing";
}

TEST_F(NodeListTest, DeleteRemovesTheSelectionInOneStep) {
    auto list = shown(400);
    // Selected before Emitted starts to watch, so that the empty call list below speaks of the
    // deletion alone.
    list->selectNodes({"metal", "glass", "noise"}, "");
    ASSERT_EQ(list->selectedItems().size(), 3);
    Emitted emitted;
    emitted.watch(*list);
    const uint64_t steps = scene.undoList().size();

    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Delete);
    for (const char* gone : {"metal", "glass", "noise"}) {
        EXPECT_TRUE(scene.findNode(gone).isNull()) << gone;
        EXPECT_EQ(row(*list, gone), nullptr) << gone;
    }
    // Three nodes are gone for a single new undo step, so one undo covers the whole deletion.
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_TRUE(emitted.calls.empty());
    EXPECT_TRUE(list->updatesEnabled());
    EXPECT_TRUE(list->isVisible());

    // Another key is left to the list.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(list->eventFilter(list.get(), &down));
}

// Inside an event scope the list stays as it was; the rows catch up when the scope closes, so the
// lookup within the block must find nothing.
TEST_F(NodeListTest, EventGroupsRebuildAtTheirEnd) {
    auto list = general();
    {
        Scene::EventScope group(scene);
        make("pbr", "node5", "node5");
        EXPECT_EQ(row(*list, "node5"), nullptr) << "not inside the group";
    }
    const Rows rows = rowTexts(*list);
    const auto at = std::find(rows.begin(), rows.end(), "node5");
    ASSERT_NE(at, rows.end());
    // "node5" must land between its natural neighbours; in plain text order it would come after
    // "node10".
    EXPECT_EQ(*(at - 1), "node2");
    EXPECT_EQ(*(at + 1), "node10");
}

TEST_F(NodeListTest, AddNodePlacesRowsByBinarySearch) {
    // The trailing blank matters: "esh " is found in the labels "Mesh 9" and "Mesh 10" but not in
    // the type name "mesh", which would let other nodes of that type in.
    auto list = general("*esh ");
    ASSERT_EQ(rowTexts(*list), Rows({"# Geometry", "Mesh 9", "Mesh 10"}));
    Node zeta, zinc, apple;
    {
        // With events on, the list could react to the new nodes by itself; silencing them leaves
        // addNode() as the only source of the rows.
        Scene::DisableEvents quiet(scene);
        zeta = make("mesh", "zeta", "Zeta");
        zinc = make("lambert", "zinc", "Zinc");
        apple = make("mesh", "apple", "Alpha");
    }
    // After the last of a group of two: its last row and third vector entry.
    list->addNode(zeta);
    EXPECT_EQ(rowTexts(*list), Rows({"# Geometry", "Mesh 9", "Mesh 10", "Zeta"}));
    NodeVector geometry = list->nodesBySection().find("geometry")->value;
    ASSERT_EQ(geometry.size(), 3u);
    EXPECT_EQ(geometry[2], zeta);

    // A group without rows goes next to the preceding group, with no heading of its own.
    list->addNode(zinc);
    EXPECT_EQ(rowTexts(*list), Rows({"# Geometry", "Mesh 9", "Mesh 10", "Zeta", "Zinc"}));
    EXPECT_EQ(list->nodesBySection().find("material")->value.size(), 1u);

    list->addNode(apple);
    EXPECT_EQ(rowTexts(*list), Rows({"# Geometry", "Alpha", "Mesh 9", "Mesh 10", "Zeta", "Zinc"}));
    // The heading takes the group's first row, so a node's row is one ahead of its place in the
    // vector: "Alpha" is row 1 and entry 0.
    EXPECT_EQ(list->nodesBySection().find("geometry")->value[0], apple);

    // An empty list takes the row at the top.
    auto empty = general("zz");
    empty->addNode(zinc);
    EXPECT_EQ(rowTexts(*empty), Rows({"Zinc"}));

    list->removeNode(zeta);
    EXPECT_EQ(row(*list, "zeta"), nullptr);
}

TEST_F(NodeListTest, DragPayloadOfMaterials) {
    auto list = general();
    EXPECT_EQ(list->model()->mimeTypes(), QStringList{QStringLiteral("text/uri-list")});
    const auto payload = [&](const char* name) {
        const QModelIndex index = list->indexFromItem(row(*list, name));
        // mimeData() hands a new object to the caller, hence the unique_ptr.
        return std::unique_ptr<QMimeData>(list->model()->mimeData({index}));
    };
    const auto material = payload("wood1");
    ASSERT_NE(material, nullptr);
    // The text after the bar is the node's name, not its label.
    EXPECT_EQ(material->text(), "KorvelMaterial|wood1");
    const auto mesh = payload("mesh9");
    ASSERT_NE(mesh, nullptr);
    // Rows of other nodes still give a data object, but one without text.
    EXPECT_FALSE(mesh->hasText());
}

}  // namespace
