#include "scene_fixture.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::Output;
using SceneAudit = SceneTest;

// A name released by a removal is given to a new node; undoing back past both removals must
// bring back each node object, not the most recent holder of the name twice.
TEST_F(SceneAudit, UndoRestoresTheNodeItRemovedWhenTheNameWasReused) {
    scene->enableUndo();
    Node* first = make("pbr");
    hl::RefersTo<Node> keepFirst(first);
    ASSERT_TRUE(scene->removeNode(hl::String("pbr")));
    Node* second = make("pbr");
    hl::RefersTo<Node> keepSecond(second);
    ASSERT_EQ(second->name(), hl::String("pbr"));
    ASSERT_TRUE(scene->removeNode(hl::String("pbr")));

    ASSERT_TRUE(scene->undo(1));  // the second comes back
    ASSERT_TRUE(scene->undo(1));  // its creation is undone
    ASSERT_TRUE(scene->undo(1));  // the first comes back
    const NodeList left = scene->nodes(hl::String());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(scene->findNodeImpl(hl::String("pbr")), first);
    EXPECT_EQ(left.back().impl(), first);
}

// Undoing a creation recorded before the nodes were cleared must not remove the node that now
// carries the name.
TEST_F(SceneAudit, StaleCreationUndoLeavesANewNodeOfTheSameName) {
    scene->enableUndo();
    make("pbr");
    scene->clearNodes(false, hl::StringVector());
    scene->disableUndo();
    Node* fresh = make("pbr");
    ASSERT_EQ(fresh->name(), hl::String("pbr"));
    scene->enableUndo();
    std::string logged;
    {
        LogCapture log;
        EXPECT_TRUE(scene->undo(1));
        logged = log.text();
    }
    EXPECT_EQ(countOf(logged, "did not fully apply"), 1);
    EXPECT_EQ(scene->findNodeImpl(hl::String("pbr")), fresh);
    EXPECT_EQ(scene->nodeCount(), 1u);
}

// A connection made inside a group after a value change of the same input is its own action.
TEST_F(SceneAudit, ConnectAfterValueChangeInOneGroupUndoesBoth) {
    Node* src = make("noise", "src");
    auto* out = static_cast<Output*>(src->createOutput(hl::String("out"), AttrType::Real));
    Input* x = realInput(make("pbr", "p"), "x");
    scene->enableUndo();
    scene->pushUndoGroup();
    setReal(x, 3.0);
    ASSERT_TRUE(out->connect(x));
    scene->popUndoGroup(hl::String(), hl::String());
    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(x->connectedOutput(), nullptr);
    EXPECT_EQ(real(x), 0.0);
    EXPECT_TRUE(scene->redo(1));
    EXPECT_EQ(x->connectedOutput(), out);
    EXPECT_EQ(real(x), 3.0);
}

}  // namespace
}  // namespace korvel_test
