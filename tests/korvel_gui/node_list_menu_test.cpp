// The node list's context menu, read and chosen from as the mouse would.
#include <gtest/gtest.h>

#include <QMenu>
#include <algorithm>
#include <memory>

#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/node_list_fixture.h"

using hl::gui::NodeList;
using hl::korvel_sdk::Node;
using korvel_gui_test::chooseAt;
using korvel_gui_test::menuAt;

namespace {

using Lines = std::vector<std::string>;

class NodeListMenu : public korvel_gui_test::NodeListScene {
protected:
    // A point 5 pixels above the lower edge. It is empty space only while the rows do not reach
    // that far, which the table test asserts before using it.
    static QPoint below(NodeList& list) { return {10, list.viewport()->height() - 5}; }
};

// Compares whole lines, so the indentation and brackets of an entry have to be given as well.
bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(NodeListMenu, EntriesByWhatIsClicked) {
    auto general = shown({});
    auto materials = shown({"material"});
    // The filter shortens these lists so that there is room below the last row to click on.
    auto nodesOnly = shown({"node"}, "D");
    auto fewNodes = shown({}, "D");
    // The order counts, since these are compared as the first lines of the menu. The two indented
    // entries are those of the Clone submenu.
    const Lines nodeEntries = {"Delete", "Clone >", "  These Nodes", "  With Dependencies",
                               "Export"};
    struct Case {
        const char* name;
        NodeList* list;
        const char* node;  // null: empty space below the rows
        Lines prefix;      // the first lines
        Lines present;
        Lines absent;
        // A value other than 0 demands exactly that many lines, which for the camera proves that
        // nothing follows Export.
        size_t size = 0;  // 0: more than the prefix
    };
    Lines convert = nodeEntries;
    convert.push_back("[Convert to]");
    Lines create = {"Import", "[Create]"};
    const Case cases[] = {
        {"a material",
         general.get(),
         "node2",
         convert,
         {"Quick", "Conductor"},
         {"PBR", "[Material]", "Import"}},
        {"a node whose categories hold no other type",
         general.get(),
         "cam",
         nodeEntries,
         {},
         {"[Convert to]"},
         nodeEntries.size()},
        {"a material in the material list",
         materials.get(),
         "wood1",
         convert,
         {"PBR", "Conductor"},
         {"[Material]"}},
        {"empty space of the material list",
         materials.get(),
         nullptr,
         create,
         {"PBR", "Conductor", "Quick"},
         {"[Material]", "Delete", "Camera"}},
        {"empty space of a node list", nodesOnly.get(), nullptr, {}, {}, {}, 0},
        {"empty space of an untyped list", fewNodes.get(), nullptr, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        const QPoint pos = c.node ? on(*c.list, c.node) : below(*c.list);
        if (!c.node) {
            ASSERT_EQ(c.list->itemAt(pos), nullptr) << c.name;
        }
        const Lines lines = menuAt(*c.list, pos);
        // An empty prefix stands for no menu at all, so the checks of size and content below are
        // skipped.
        if (c.prefix.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        // Has to be fatal: with fewer lines than the prefix, the iterator range below would run
        // past the end.
        ASSERT_GE(lines.size(), c.prefix.size()) << c.name;
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + c.prefix.size()), c.prefix) << c.name;
        if (c.size) {
            EXPECT_EQ(lines.size(), c.size) << c.name;
        } else {
            EXPECT_GT(lines.size(), c.prefix.size()) << c.name;
        }
        for (const std::string& line : c.present)
            EXPECT_TRUE(has(lines, line)) << c.name << ": " << line;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(has(lines, line)) << c.name << ": " << line;
    }

    // The menu's own pictures all exist.
    for (const char* icon : {"x-menu", "clone", "cloneOne", "cloneAll", "export", "import"}) {
        bool found = false;
        hl::gui::iconForName(icon, &found);
        EXPECT_TRUE(found) << icon;
    }

    // With exactly one node selected in the main window the entry speaks of one node.
    ctx.selection = {"metal"};
    const Lines one = menuAt(*general, on(*general, "metal"));
    EXPECT_TRUE(has(one, "  This Node"));
    EXPECT_FALSE(has(one, "  These Nodes"));
}

TEST_F(NodeListMenu, DeleteAndConvert) {
    auto list = shown({});
    ASSERT_TRUE(chooseAt(*list, on(*list, "ball"), "Delete"));
    EXPECT_TRUE(scene.findNode("ball").isNull());
    // The neighbour still has its row, so the deletion took the clicked node and not the whole
    // list.
    EXPECT_EQ(list->itemForNode(scene.findNode("crate")) != nullptr, true);

    ASSERT_TRUE(chooseAt(*list, on(*list, "node2"), "Conductor"));
    // The converted node takes a name of its new type.
    EXPECT_TRUE(scene.findNode("node2").isNull());
    // The fixture starts without a conductor, so the single one is the converted node.
    EXPECT_EQ(scene.nodes("conductor", false).size(), 1u);
}

TEST_F(NodeListMenu, CloneTakesTheClickedNodeFirst) {
    auto list = shown({});
    // The clicked metal is not in the selection, so the clone covers the two selected nodes and
    // the clicked one, three in all.
    ctx.selection = {"node2", "node10"};
    hl::gui::SceneObserver observer;
    std::vector<std::string> added;
    // Types are recorded because the copies get names of their own, while the type still tells
    // which original each came from.
    QObject::connect(&observer, &hl::gui::SceneObserver::nodeAdded, &observer,
                     [&](Node n) { added.push_back(n.type().buf()); });
    ASSERT_TRUE(scene.subscribe(&observer));
    const uint64_t nodes = scene.nodeCount();
    const uint64_t steps = scene.undoList().size();

    EXPECT_TRUE(chooseAt(*list, on(*list, "metal"), "These Nodes"));
    scene.unsubscribe(&observer);
    EXPECT_EQ(scene.nodeCount(), nodes + 3);
    // Three nodes are added, but a single undo has to take them all back.
    EXPECT_EQ(scene.undoList().size(), steps + 1) << "one undo step";
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], "metal") << "the clicked node first";
}

TEST_F(NodeListMenu, CreatingSelectsTheNewNode) {
    auto list = shown({"material"});
    std::vector<std::string> emitted;
    QObject::connect(list.get(), &NodeList::nodesSelected, list.get(),
                     [&](hl::StringVector names, hl::String c) {
                         emitted.push_back(std::string(names.join(",").buf()) + "|" + c.buf());
                     });
    // Empty space of a material list offers the types to create, so Conductor here makes a new
    // node and does not convert an existing one.
    ASSERT_TRUE(chooseAt(*list, below(*list), "Conductor"));
    ASSERT_EQ(scene.nodes("conductor", false).size(), 1u);
    ASSERT_EQ(ctx.selection.size(), 1u);
    // The context's selection holds names, so the new node is found through it without knowing
    // beforehand what it will be called.
    const Node created = scene.findNode(ctx.selection[0]);
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(created.type(), "conductor");
    EXPECT_EQ(ctx.selectionContext, "renderwindow") << "selectNode with an empty context";
    // The signal carries nodeeditor while the context ends up with renderwindow, so the two must
    // not be taken for the same value.
    EXPECT_EQ(emitted, std::vector<std::string>({std::string(created.id().buf()) + "|nodeeditor"}));
}

}  // namespace
