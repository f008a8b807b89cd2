#include "scene_fixture.h"

namespace korvel_test {
namespace {

using UndoStore = SceneTest;

hl::korvel_sdk::impl::UndoStack& store(Scene* s) { return s->undoStack(); }

TEST_F(UndoStore, ValueChangesGroupAndMergeInsideAScope) {
    Node* n = make("pbr");
    Input* r = realInput(n, "roughness");
    scene->enableUndo();
    setReal(r, 1.0);
    setReal(r, 2.0);
    EXPECT_EQ(scene->undoList().size(), 2u);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(real(r), 1.0);
    EXPECT_EQ(scene->redoList().size(), 1u);

    // A new edit ends the redo history.
    setReal(r, 5.0);
    EXPECT_FALSE(scene->canRedo());

    // Inside one scope: one group, one action, undone to the value before the first change.
    scene->pushUndoGroup();
    setReal(r, 6.0);
    setReal(r, 7.0);
    scene->popUndoGroup(hl::String(), hl::String());
    EXPECT_EQ(scene->undoList().size(), 3u);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(real(r), 5.0);
    EXPECT_TRUE(scene->redo(1));
    EXPECT_EQ(real(r), 7.0);
    // The merged group still undoes to the value before its first change.
    EXPECT_EQ(std::string(scene->undoList()[0].buf()), "Pbr : Roughness = 5");

    EXPECT_TRUE(scene->undo(0));
    EXPECT_EQ(real(r), 0.0);
    EXPECT_FALSE(scene->canUndo());
    EXPECT_FALSE(scene->undo(1));
}

TEST_F(UndoStore, TextsAndEmptyGroups) {
    Node* n = make("pbr");
    Input* r = realInput(n, "roughness");
    r->setLabel(hl::String("Roughness"), hl::String("en"));
    scene->enableUndo();
    scene->pushUndoGroup();
    scene->popUndoGroup(hl::String("Do"), hl::String("Undo"));
    EXPECT_FALSE(scene->canUndo());  // an empty group leaves no trace

    setReal(r, 0.25);
    EXPECT_EQ(texts(scene->undoList()), (std::vector<std::string>{"Pbr : Roughness = 0"}));
    scene->undo(1);
    EXPECT_EQ(texts(scene->redoList()), (std::vector<std::string>{"Pbr : Roughness = 0.25"}));
    scene->clearUndo();

    // A group whose undo text is empty shows "(no description)".
    auto action = std::make_unique<hl::korvel_sdk::impl::AttrChangeAction>(r, *r->value());
    store(scene).push(std::move(action), hl::String("redo"), hl::String());
    EXPECT_EQ(texts(scene->undoList()), (std::vector<std::string>{"(no description)"}));
    EXPECT_EQ(texts(scene->redoList()), std::vector<std::string>{});
}

TEST_F(UndoStore, NotRecorded) {
    Node* n = make("pbr");
    auto* preview = static_cast<Input*>(n->createInput(hl::String("preview"), AttrType::Object));
    auto* inPreview = static_cast<Input*>(preview->createInput(hl::String("x"), AttrType::Real));
    auto* buffer = static_cast<Input*>(n->createInput(hl::String("pts"), AttrType::Buffer));
    scene->enableUndo();
    setReal(inPreview, 3.0);
    float pts[3] = {1, 2, 3};
    hl::BufRef ref;
    ref.ptr = pts;
    ref.type = hl::DataType::Float;
    ref.count = 3;
    ASSERT_TRUE(buffer->setBuffer(ref));
    EXPECT_FALSE(scene->canUndo());
    // Nothing is recorded while events are off.
    scene->disableEvents();
    setReal(realInput(n, "quiet"), 2.0);
    scene->enableEvents();
    EXPECT_FALSE(scene->canUndo());
    scene->disableUndo();
    setReal(realInput(n, "r"), 1.0);
    EXPECT_FALSE(scene->canUndo());
}

TEST_F(UndoStore, LimitHoldsOnEveryPush) {
    Node* n = make("pbr");
    Input* r = realInput(n, "r");
    scene->enableUndo();
    for (int k = 1; k <= 5; ++k) setReal(r, k);
    scene->setUndoLimit(3);
    EXPECT_EQ(scene->undoList().size(), 3u);
    // Kept at the limit as edits go on (memory does not grow without bound).
    setReal(r, 6.0);
    EXPECT_EQ(scene->undoList().size(), 3u);
    scene->undo(0);
    EXPECT_EQ(real(r), 3.0);
    scene->setUndoLimit(-1);
    scene->redo(0);
    for (int k = 7; k <= 9; ++k) setReal(r, k);
    EXPECT_EQ(scene->undoList().size(), 6u);
    scene->setUndoLimit(0);
    EXPECT_FALSE(scene->canUndo());
    setReal(r, 10.0);
    EXPECT_FALSE(scene->canUndo());
    EXPECT_EQ(scene->undoLimit(), 0);
}

TEST_F(UndoStore, ReplayWithAGroupOpenClosesItCleanly) {
    Node* n = make("pbr");
    Input* r = realInput(n, "r");
    scene->enableUndo();
    setReal(r, 1.0);
    scene->pushUndoGroup();
    setReal(r, 2.0);
    EXPECT_TRUE(scene->undo(0));
    EXPECT_FALSE(scene->inUndoGroup());
    // The scope's own pop finds nothing open and the next edit forms a group of its own.
    scene->popUndoGroup(hl::String("x"), hl::String("y"));
    setReal(r, 3.0);
    EXPECT_EQ(scene->undoList().size(), 1u);
    scene->pushUndoGroup();
    setReal(r, 4.0);
    scene->clearUndo();
    scene->popUndoGroup(hl::String(), hl::String());
    EXPECT_FALSE(scene->canUndo());
    scene->pushUndoGroup();
    setReal(r, 5.0);
    scene->setUndoLimit(0);
    scene->popUndoGroup(hl::String(), hl::String());
    EXPECT_FALSE(scene->canUndo());
    EXPECT_FALSE(scene->inUndoGroup());
}

TEST_F(UndoStore, AddAndRemoveOfNodes) {
    scene->enableUndo();
    Node* a = make("pbr", "a");
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(scene->findNodeImpl(hl::String("a")), nullptr);
    EXPECT_TRUE(scene->redo(1));
    EXPECT_EQ(scene->findNodeImpl(hl::String("a")), a);

    Node* b = make("pbr", "b");
    scene->clearUndo();
    hl::StringVector names;
    names.push_back(hl::String("a"));
    names.push_back(hl::String("b"));
    EXPECT_EQ(scene->removeNodes(names).size(), 2u);
    EXPECT_EQ(texts(scene->undoList()), (std::vector<std::string>{"Restore 2 nodes"}));
    EXPECT_EQ(scene->nodeCount(), 0u);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(texts(scene->redoList()), (std::vector<std::string>{"Remove 2 nodes"}));
    // The very objects come back.
    EXPECT_EQ(scene->findNodeImpl(hl::String("a")), a);
    EXPECT_EQ(scene->findNodeImpl(hl::String("b")), b);
    EXPECT_TRUE(scene->redo(1));
    EXPECT_EQ(scene->nodeCount(), 0u);
}

// The limit bounds memory: removed nodes that no kept group can restore are freed, when the
// limit trims their groups and when a new edit ends the redo history.
TEST_F(UndoStore, NodesNoGroupCanRestoreAreFreed) {
    scene->enableUndo();
    scene->setUndoLimit(3);
    const int64_t before = impl_nodeInstanceCount();
    for (int k = 0; k < 100; ++k) ASSERT_TRUE(scene->removeNode(make("pbr", "p")));
    EXPECT_LE(impl_nodeInstanceCount(), before + 3);

    // A group that leaves keeps alive a node that a group still held can restore.
    Node* kept = make("pbr", "kept");
    ASSERT_TRUE(scene->removeNode(kept));
    Node* other = make("pbr", "other");
    setReal(realInput(other, "r"), 1.0);  // trims the group that made "kept"
    EXPECT_TRUE(scene->undo(3));
    EXPECT_EQ(scene->findNodeImpl(hl::String("kept")), kept);
    EXPECT_EQ(scene->findNodeImpl(hl::String("other")), nullptr);

    // Undone additions wait in the redo list; the next edit ends it and frees them.
    scene->clearUndo();
    scene->setUndoLimit(-1);
    const int64_t start = impl_nodeInstanceCount();
    for (int k = 0; k < 10; ++k) make("pbr", "r");
    EXPECT_TRUE(scene->undo(0));
    EXPECT_EQ(impl_nodeInstanceCount(), start + 10);
    setReal(realInput(kept, "r"), 2.0);
    EXPECT_EQ(impl_nodeInstanceCount(), start);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(real(static_cast<Input*>(kept->input(hl::String("r")))), 0.0);
}

TEST_F(UndoStore, NodeReferenceIsRestoredWithTheNode) {
    Node* mat = make("pbr", "mat");
    Node* mesh = make("mesh", "m");
    auto* ref = static_cast<Input*>(mesh->createInput(hl::String("material"), AttrType::Node));
    scene->enableUndo();
    setNode(ref, mat);
    // Removal clears the reference; its value change is recorded in the same group.
    EXPECT_TRUE(scene->removeNode(hl::String("mat")));
    EXPECT_EQ(ref->value()->node(), nullptr);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(scene->findNodeImpl(hl::String("mat")), mat);
    EXPECT_EQ(ref->value()->node(), mat);
    EXPECT_TRUE(scene->redo(1));
    EXPECT_EQ(ref->value()->node(), nullptr);
}

// A Changed entry point that keeps "half" at half of "full".
bool keepHalf(hl::korvel_sdk::interfaces::INode* node, hl::korvel_sdk::interfaces::IInput* in) {
    auto* n = static_cast<Node*>(node);
    if (static_cast<Input*>(in)->name() != hl::String("full")) return true;
    double v = 0;
    static_cast<Input*>(in)->asReal(v, false, nullptr);
    return n->findInputByName(hl::String("half"))->setReal(v / 2);
}

TEST_F(UndoStore, EditsMadeWhileNotifyingJoinTheChangesGroup) {
    Node* n = make("pbr");
    Input* full = realInput(n, "full");
    Input* half = realInput(n, "half");
    n->changedFn = keepHalf;
    scene->enableUndo();
    setReal(full, 4.0);
    EXPECT_EQ(real(half), 2.0);
    EXPECT_EQ(scene->undoList().size(), 1u);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(real(full), 0.0);
    EXPECT_EQ(real(half), 0.0);
    EXPECT_TRUE(scene->redo(1));
    EXPECT_EQ(real(full), 4.0);
    EXPECT_EQ(real(half), 2.0);
    n->changedFn = nullptr;
}

TEST_F(UndoStore, ConnectionsUndoAndRedo) {
    Node* a = make("pbr", "a");
    Node* b = make("pbr", "b");
    Node* m = make("mesh", "m");
    using hl::korvel_sdk::impl::Output;
    Output* aOut = static_cast<Output*>(a->createOutput(hl::String("out"), AttrType::Real));
    Output* bOut = static_cast<Output*>(b->createOutput(hl::String("out"), AttrType::Real));
    Input* x = realInput(m, "x");
    scene->enableUndo();
    ASSERT_TRUE(x->connect(aOut));
    ASSERT_TRUE(x->connect(bOut));  // a move is one action: from a's output to b's
    x->disconnect();
    EXPECT_EQ(scene->undoList().size(), 3u);

    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(x->connectedOutput(), bOut);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(x->connectedOutput(), aOut);
    EXPECT_FALSE(bOut->connectedTo(x));
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(x->connectedOutput(), nullptr);
    EXPECT_EQ(aOut->inputCount(), 0u);
    EXPECT_TRUE(scene->redo(0));
    EXPECT_EQ(x->connectedOutput(), nullptr);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(x->connectedOutput(), bOut);
    EXPECT_EQ(bOut->inputCount(), 1u);
}

TEST_F(UndoStore, InputAddedOrRemovedLeavesNoGroup) {
    Node* n = make("pbr");
    scene->enableUndo();
    RecordingObserver obs;
    scene->subscribe(&obs);
    Input* r = realInput(n, "r");
    ASSERT_TRUE(n->removeInput(hl::String("r")));
    (void)r;
    // Each notification ran inside an implicit group of its own, which left nothing behind.
    EXPECT_EQ(obs.take(),
              (std::vector<std::string>{"<", "input+ pbr.r", ">", "<", "input- pbr.r", ">"}));
    EXPECT_FALSE(scene->canUndo());
    scene->unsubscribe(&obs);
}

// Removing an element of a value array or of a node array inside one scope: undo puts the very
// element back at its index with its value and its connection, redo removes it again.
TEST_F(UndoStore, RemovedArrayElementComesBackInItsPlace) {
    using hl::korvel_sdk::impl::Output;
    Node* src = make("pbr", "src");
    Output* out = static_cast<Output*>(src->createOutput(hl::String("out"), AttrType::Real));
    Node* targets[3] = {make("pbr", "t0"), make("pbr", "t1"), make("pbr", "t2")};
    auto describe = [](Input* e) -> std::string {
        if (e->type() != AttrType::Node) return std::to_string(real(e));
        auto* n = static_cast<Node*>(e->value()->node());
        return n ? n->name().buf() : "none";
    };
    auto element = [](Input* array, uint64_t k) {
        return static_cast<Input*>(static_cast<const Input*>(array)->input(k));
    };
    auto contents = [&](Input* array) {
        std::vector<std::string> list;
        for (uint64_t k = 0; k < array->inputCount(); ++k)
            list.push_back(describe(element(array, k)));
        return list;
    };
    struct Case {
        AttrType type;
        std::vector<std::string> all;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {AttrType::Real, {"1.000000", "2.000000", "3.000000"}, {"1.000000", "3.000000"}},
        {AttrType::Node, {"t0", "t1", "t2"}, {"t0", "t2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(attrTypeName(c.type));
        Node* m = make("mesh");
        auto* array = static_cast<Input*>(m->createArray(hl::String("list"), c.type));
        for (int k = 0; k < 3; ++k) {
            auto* e = static_cast<Input*>(array->appendElement());
            ASSERT_NE(e, nullptr);
            if (c.type == AttrType::Node) {
                setNode(e, targets[k]);
            } else {
                setReal(e, k + 1.0);
            }
        }
        Input* second = element(array, 1);
        if (c.type == AttrType::Real) {
            ASSERT_TRUE(second->connect(out));
        }
        const hl::String path = second->path();
        scene->enableUndo();

        scene->pushUndoGroup();
        ASSERT_TRUE(array->removeInput(uint64_t(1)));
        scene->popUndoGroup(hl::String(), hl::String());
        EXPECT_EQ(contents(array), c.rest);
        EXPECT_FALSE(out->connectedTo(second));
        ASSERT_EQ(scene->undoList().size(), 1u);

        EXPECT_TRUE(scene->undo(1));
        ASSERT_EQ(array->inputCount(), 3u);
        EXPECT_EQ(element(array, 1), second);
        EXPECT_EQ(second->ownerNode(), m);
        EXPECT_EQ(std::string(second->path().buf()), path.buf());
        EXPECT_EQ(contents(array), c.all);
        const bool connected = c.type == AttrType::Real;
        EXPECT_EQ(second->connectedOutput(), connected ? out : nullptr);
        EXPECT_EQ(out->connectedTo(second), connected);

        EXPECT_TRUE(scene->redo(1));
        EXPECT_EQ(contents(array), c.rest);
        EXPECT_FALSE(out->connectedTo(second));
        EXPECT_TRUE(scene->undo(1));
        EXPECT_EQ(contents(array), c.all);
        scene->disableUndo();
        scene->clearUndo();
    }
}

TEST_F(UndoStore, KeptConnectionsGroupTheirEdits) {
    Node* src = make("pbr", "src");
    Node* m = make("mesh", "m");
    using hl::korvel_sdk::impl::Output;
    Output* out = static_cast<Output*>(src->createOutput(hl::String("out"), AttrType::Real));
    Input* x = realInput(m, "x");
    ASSERT_TRUE(x->connect(out));
    scene->enableUndo();

    // Disabling is one group: the meta input takes the connection, the input lets go.
    ASSERT_TRUE(x->disableOutput(true));
    EXPECT_TRUE(x->outputDisabled());
    EXPECT_FALSE(x->connected());
    ASSERT_EQ(scene->undoList().size(), 1u);
    const std::string label = x->label(hl::String("auto")).buf();
    EXPECT_EQ(texts(scene->undoList()), (std::vector<std::string>{label + " : Enable Eval"}));
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(x->connectedOutput(), out);
    EXPECT_FALSE(x->outputDisabled());
    EXPECT_EQ(texts(scene->redoList()), (std::vector<std::string>{label + " : Disable Eval"}));
    EXPECT_TRUE(scene->redo(1));
    EXPECT_TRUE(x->outputDisabled());

    // A disconnect on an input with a kept connection first brings it back, in the same group.
    x->disconnect();
    EXPECT_FALSE(x->outputDisabled());
    EXPECT_FALSE(x->connected());
    ASSERT_EQ(scene->undoList().size(), 2u);
    const std::string a = src->displayName().buf();
    const std::string b = out->label(hl::String("auto")).buf();
    EXPECT_EQ(texts(scene->undoList())[0], "Connect " + a + " : " + b);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_TRUE(x->outputDisabled());
    EXPECT_FALSE(x->connected());
}

}  // namespace
}  // namespace korvel_test
