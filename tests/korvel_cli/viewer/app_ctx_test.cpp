/*
 * Edits the scene owned by a viewer context's engine and checks that the context's node list,
 * selection, selection histories, log lines and undo state follow. The context learns of the edits
 * through its subscription to the scene, so the tests act on the scene handle and then read the
 * context's lists. `entries` runs parallel to `sceneNodes` with a selected flag per node, and the
 * items of `back` and `forward` are snapshots of such a list. A load replaces the scene's nodes,
 * and whether it succeeds decides if the context is subscribed afterwards.
 */
#include "korvel_cli/viewer/app_ctx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../korvel_sdk/files/files_test_util.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/preview.h"

namespace kg = hl::korvel_gui;
namespace ks = hl::korvel_sdk;

namespace {

std::vector<std::string> names(const ks::NodeVector& nodes) {
    std::vector<std::string> out;
    for (const ks::Node& n : nodes) out.push_back(n.name().buf());
    return out;
}

// The names come in entry order, which is the order of creation here, not the order in which nodes
// were selected.
std::vector<std::string> selectedNames(const kg::NodeEntries& entries) {
    std::vector<std::string> out;
    for (const kg::NodeEntry& e : entries)
        if (e.selected) out.push_back(e.node.name().buf());
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(ViewerAppCtx, KnowsEveryNodeAddedAndRemoved) {
    kg::AppCtx ctx;
    EXPECT_EQ(ctx.status, "Here is the status.");
    ks::Scene scene = ctx.engine.scene();
    ks::Node a = scene.createNode("xform", "a");
    ks::Node b = scene.createNode("sphere", "b");
    ks::Node c = scene.createNode("material", "c");
    ASSERT_FALSE(c.isNull());
    EXPECT_EQ(names(ctx.sceneNodes), (Names{"a", "b", "c"}));
    ASSERT_EQ(ctx.entries.size(), 3u);
    EXPECT_EQ(ctx.entries[1].node, b);
    EXPECT_EQ(names(ctx.nodes()), (Names{"a", "b", "c"}));

    // b is in the current selection and in two recorded ones; a selection of b alone empties.
    ctx.select(b);
    // Setting the flag directly leaves the history alone, so recordSelection() has to add {a, b}.
    // After select(c), `back` holds {b}, {a, b}, {c}; goBack() moves {c} to `forward` and restores
    // {a, b}.
    ctx.entries[0].selected = true;
    ctx.recordSelection();
    ctx.select(c);
    ASSERT_EQ(ctx.back.size(), 3u);
    ctx.goBack();
    EXPECT_EQ(selectedNames(ctx.entries), (Names{"a", "b"}));
    ASSERT_TRUE(scene.removeNode(b));
    EXPECT_EQ(names(ctx.sceneNodes), (Names{"a", "c"}));
    EXPECT_EQ(selectedNames(ctx.entries), (Names{"a"}));
    ASSERT_EQ(ctx.back.size(), 2u);
    // The snapshot of b alone stays in the history as an empty selection: it still lists a and c,
    // neither selected, so the count of recorded steps does not change.
    EXPECT_TRUE(ctx.back[0].size() == 2 && selectedNames(ctx.back[0]).empty());
    EXPECT_EQ(selectedNames(ctx.back[1]), (Names{"a"}));
    ASSERT_EQ(ctx.forward.size(), 1u);
    EXPECT_EQ(selectedNames(ctx.forward[0]), (Names{"c"}));
    for (const auto& list : {ctx.back[0], ctx.back[1], ctx.forward[0]})
        for (const kg::NodeEntry& e : list) EXPECT_NE(e.node, b);
}

TEST(ViewerAppCtx, SelectionHistoryGoesBackAndForward) {
    kg::AppCtx ctx;
    ks::Scene scene = ctx.engine.scene();
    ks::Node a = scene.createNode("xform", "a");
    ks::Node b = scene.createNode("xform", "b");
    ks::Node c = scene.createNode("xform", "c");
    ks::Node d = scene.createNode("xform", "d");
    EXPECT_FALSE(ctx.canGoBack());

    ctx.select(a);
    // Selecting the only selected node again records nothing.
    ctx.select(a);
    // The last item of `back` is the current selection itself, so going back takes at least two
    // items.
    EXPECT_EQ(ctx.back.size(), 1u);
    EXPECT_FALSE(ctx.canGoBack());
    ctx.select(b);
    ctx.select(c);
    EXPECT_EQ(ctx.back.size(), 3u);
    EXPECT_TRUE(ctx.canGoBack());
    EXPECT_FALSE(ctx.canGoForward());

    EXPECT_TRUE(ctx.goBack());
    EXPECT_EQ(names(ctx.selectedNodes()), (Names{"b"}));
    EXPECT_TRUE(ctx.canGoForward());
    EXPECT_TRUE(ctx.goForward());
    EXPECT_EQ(names(ctx.selectedNodes()), (Names{"c"}));
    EXPECT_FALSE(ctx.canGoForward());
    ctx.goBack();
    ctx.goBack();
    EXPECT_EQ(names(ctx.selectedNodes()), (Names{"a"}));
    EXPECT_FALSE(ctx.canGoBack());
    // From {a}, {b}, {c}, two steps back leave {a} in `back` and put {c} and {b} in `forward`.
    EXPECT_EQ(ctx.forward.size(), 2u);

    // A new selection clears the way forward.
    ctx.select(d);
    EXPECT_TRUE(ctx.forward.empty());
    EXPECT_FALSE(ctx.canGoForward());
    EXPECT_EQ(ctx.back.size(), 2u);
    ctx.goBack();
    EXPECT_EQ(names(ctx.selectedNodes()), (Names{"a"}));

    // Clearing with record keeps the selection before; forcing records a repeat.
    ctx.clearSelection(true);
    EXPECT_TRUE(ctx.selectedNodes().empty());
    EXPECT_EQ(ctx.back.size(), 1u) << "the same selection as the last recorded one";
    // The selection is empty by now and the last recorded one is {a}. The second call repeats the
    // first one's empty selection and is still recorded, which gives 1 + 2 = 3 items.
    ctx.pushHistory(true);
    ctx.pushHistory(true);
    EXPECT_EQ(ctx.back.size(), 3u);
}

TEST(ViewerAppCtx, EmptyHistoriesChangeNothing) {
    kg::AppCtx ctx;
    ctx.engine.scene().createNode("xform", "a");
    // Flagged by hand, so both histories are still empty: the calls return true all the same and
    // must not clear this flag.
    ctx.entries[0].selected = true;
    EXPECT_TRUE(ctx.goBack());
    EXPECT_TRUE(ctx.goForward());
    EXPECT_TRUE(ctx.entries[0].selected);
    EXPECT_TRUE(ctx.back.empty() && ctx.forward.empty());
}

TEST(ViewerAppCtx, ConnectionsAreLoggedWithTheInputPathFirst) {
    kg::AppCtx ctx;
    ks::Scene scene = ctx.engine.scene();
    ks::Node red = scene.createNode("material", "red");
    ks::Node sun = scene.createNode("sun", "sun");
    korvel_test::LogCapture log;
    ks::Input normal = red["normal"];
    ks::Output dir = sun.output("outDir");
    ASSERT_TRUE(dir.connect(normal));
    // The input's path comes first although connect() is called on the output.
    const std::string connected =
        std::string("connected ") + normal.path().buf() + " -> " + dir.path().buf();
    EXPECT_TRUE(log.has(hl::LogType::Info, connected)) << connected;
    normal.disconnect();
    EXPECT_TRUE(log.has(hl::LogType::Info, std::string("disconnected ") + normal.path().buf()));
}

TEST(ViewerAppCtx, UndoAndRedoReachTheScene) {
    kg::AppCtx ctx;
    EXPECT_FALSE(ctx.canUndo());
    ctx.engine.scene().createNode("xform", "a");
    ASSERT_TRUE(ctx.canUndo());
    ctx.undo(1);
    EXPECT_TRUE(ctx.engine.scene().findNode("a").isNull());
    // Undo has to reach the context as a removal too, or its list would keep a node the scene no
    // longer has.
    EXPECT_TRUE(ctx.sceneNodes.empty()) << "the undone node was removed";
    ASSERT_TRUE(ctx.canRedo());
    ctx.redo(1);
    EXPECT_FALSE(ctx.engine.scene().findNode("a").isNull());
}

TEST(ViewerAppCtx, AFailedLoadLeavesTheListsEmptyAndTheContextUnsubscribed) {
    kg::AppCtx ctx;
    ks::Scene scene = ctx.engine.scene();
    ks::Node a = scene.createNode("xform", "a");
    ctx.select(a);
    korvel_test::LogCapture log;
    EXPECT_FALSE(ctx.loadScene("/nonexistent/scene.ksx"));
    EXPECT_TRUE(ctx.sceneNodes.empty());
    EXPECT_TRUE(ctx.entries.empty());
    EXPECT_EQ(ctx.back.size(), 1u) << "the history is not touched";
    ctx.engine.scene().createNode("xform", "later");
    EXPECT_TRUE(ctx.sceneNodes.empty()) << "no node events reach the context";
    // False means that no subscription under the context's address was left to remove.
    EXPECT_FALSE(ctx.engine.scene().unsubscribe(&ctx));
}

TEST(ViewerAppCtx, ThePreviewSceneListsItsNodesInSceneOrder) {
    const hl::String path = ks::previewPath();
    ASSERT_FALSE(path.isEmpty());
    kg::AppCtx ctx;
    ASSERT_TRUE(ctx.loadScene(path));
    // A second scene, with no context attached, reads the same file and gives the expected order
    // independently of the event handling under test.
    ks::Scene reference;
    reference.loadDefs("");
    ASSERT_FALSE(reference.read(path, false, nullptr).isNull());
    const Names expected = names(reference.nodes(hl::String(), false));
    // Guards against a pass on a nearly empty list, where a wrong order could not show.
    ASSERT_GT(expected.size(), 3u);
    EXPECT_EQ(names(ctx.sceneNodes), expected);
    ASSERT_EQ(ctx.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ctx.entries[i].node, ctx.sceneNodes.begin()[i]);
        EXPECT_FALSE(ctx.entries[i].selected);
    }
    // Subscribed again, with events and undo on.
    ks::Scene scene = ctx.engine.scene();
    scene.createNode("xform", "added");
    EXPECT_EQ(ctx.sceneNodes.size(), expected.size() + 1);
    EXPECT_TRUE(ctx.canUndo());
}
