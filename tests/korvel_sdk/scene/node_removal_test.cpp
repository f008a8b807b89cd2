/*
 * Exercises removing nodes from a scene and getting them back: which nodes are refused, what
 * happens to references and connections that touch a removed node, and how names are released and
 * reused. Small graphs are built through the fixture, changed through the scene, then checked
 * through the inputs, outputs, observer events and log text that remain. Restoring and undoing
 * depend on undo being enabled before the change, so the point at which a test calls enableUndo
 * decides what is recorded.
 */
#include "scene_fixture.h"

namespace korvel_test {
namespace {

using NodeRemoval = SceneTest;

Input* nodeRef(Node* owner, const char* name, Node* target) {
    // The input is returned so that a test can look at it again after its target has been removed.
    auto* in = static_cast<Input*>(owner->createInput(hl::String(name), AttrType::Node));
    in->setNode(target);
    return in;
}

// global -> states[0] = state -> settings -> camera -> lens; settings -> defaultMaterial.
struct RenderSetup {
    Node* camera;
    Node* lens;
    Node* settings;
    Node* material;
};

RenderSetup renderSetup(SceneTest& t, Scene* scene) {
    Node* global = t.make("global");
    Node* state = t.make("state");
    // states is an array, so the state node goes into an appended element and not into the array
    // input itself.
    auto* states = static_cast<Input*>(global->createArray(hl::String("states"), AttrType::Node));
    static_cast<Input*>(states->appendElement())->setNode(state);
    RenderSetup r;
    r.settings = t.make("settings");
    nodeRef(state, "settings", r.settings);
    r.camera = t.make("camera");
    r.lens = t.make("lens");
    nodeRef(r.settings, "camera", r.camera);
    nodeRef(r.camera, "lens", r.lens);
    r.material = t.make("pbr", "defaultMat");
    nodeRef(r.settings, "defaultMaterial", r.material);
    (void)scene;
    return r;
}

TEST_F(NodeRemoval, ProtectedNodesAreRefusedAndKeepTheirLinks) {
    const RenderSetup r = renderSetup(*this, scene);
    Node* other = make("pbr", "other");
    // Protection follows the whole chain of references: lens is refused although it is only
    // reached through camera, and the default material although it hangs off settings. A null node
    // is also answered with false.
    EXPECT_FALSE(scene->canRemoveNode(r.settings));
    EXPECT_FALSE(scene->canRemoveNode(r.camera));
    EXPECT_FALSE(scene->canRemoveNode(r.lens));
    EXPECT_FALSE(scene->canRemoveNode(r.material));
    EXPECT_FALSE(scene->canRemoveNode(nullptr));
    EXPECT_TRUE(scene->canRemoveNode(other));

    LogCapture log;
    hl::StringVector names;
    for (const char* n : {"camera", "other"}) names.push_back(hl::String(n));
    // One refused name does not stop the batch: camera is logged and left out of the result, while
    // other is still removed.
    EXPECT_EQ(texts(scene->removeNodes(names)), (std::vector<std::string>{"other"}));
    EXPECT_EQ(countOf(log.text(), "Cannot remove node camera."), 1);
    // The refused camera keeps its lens and the settings keep the camera.
    Input* lens = r.camera->findInputByName(hl::String("lens"));
    EXPECT_EQ(lens->value()->node(), r.lens);
    EXPECT_EQ(r.settings->findInputByName(hl::String("camera"))->value()->node(), r.camera);
}

TEST_F(NodeRemoval, ReferencesAreClearedAndNamesReleased) {
    Node* mat = make("pbr", "mat");
    Node* a = make("mesh", "a");
    Node* b = make("mesh", "b");
    Input* ra = nodeRef(a, "material", mat);
    // mat is referred to by a plain input and by an array element, and itself refers to a.
    // Removing it must clear both incoming references, while a and b survive as the 2 nodes
    // counted below.
    auto* list = static_cast<Input*>(b->createArray(hl::String("materials"), AttrType::Node));
    auto* element = static_cast<Input*>(list->appendElement());
    element->setNode(mat);
    nodeRef(mat, "next", a);

    EXPECT_TRUE(scene->removeNode(hl::String("mat")));
    // The name no longer finds a node, so a second removal reports false.
    EXPECT_FALSE(scene->removeNode(hl::String("mat")));
    EXPECT_EQ(ra->value()->node(), nullptr);
    EXPECT_EQ(element->value()->node(), nullptr);
    EXPECT_EQ(scene->nodeCount(), 2u);
    // Undo was off: nothing to restore, and the name is free again.
    EXPECT_EQ(scene->restoreNode(hl::String("mat")), nullptr);
    EXPECT_EQ(make("pbr", "mat")->name(), hl::String("mat"));
}

TEST_F(NodeRemoval, RestoreGivesBackTheSameObject) {
    scene->enableUndo();
    make("pbr", "x");
    Node* a = make("pbr", "a");
    EXPECT_TRUE(scene->removeNode(a));
    EXPECT_EQ(scene->restoreNode(hl::String("a")), a);
    EXPECT_EQ(scene->nodes(hl::String()).back().impl(), a);
    // A restore uses up the stored removal, so asking for the same name a second time gives null.
    EXPECT_EQ(scene->restoreNode(hl::String("a")), nullptr);
    // Registered again: a new request for a gets a0.
    EXPECT_EQ(make("pbr", "a")->name(), hl::String("a0"));
}

TEST_F(NodeRemoval, RestoreOntoATakenNameRenames) {
    scene->enableUndo();
    Node* a = make("pbr", "a");
    // This input shows that paths follow the node's name: after the rename, a.r must read a0.r.
    Input* r = realInput(a, "r");
    scene->removeNode(a);
    Node* newcomer = make("pbr", "a");
    LogCapture log;
    EXPECT_EQ(scene->restoreNode(hl::String("a")), a);
    EXPECT_EQ(a->name(), hl::String("a0"));
    EXPECT_EQ(r->path(), hl::String("a0.r"));
    // The newcomer keeps the name it took; the restored node is the one that gives way, and both
    // can be found.
    EXPECT_EQ(scene->findNodeImpl(hl::String("a")), newcomer);
    EXPECT_EQ(scene->findNodeImpl(hl::String("a0")), a);
    EXPECT_EQ(countOf(log.text(), "Restoring node 'a' as 'a0'"), 1);
}

TEST_F(NodeRemoval, ListsTypesAndClearing) {
    RecordingObserver obs;
    EXPECT_TRUE(scene->removeNodes(hl::StringVector()).empty());
    scene->subscribe(&obs);
    hl::StringVector unknown;
    unknown.push_back(hl::String("nope"));
    EXPECT_TRUE(scene->removeNodes(unknown).empty());
    // A list in which no name matches still opens and closes an event group, with nothing inside
    // it.
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"{", "}"}));

    make("pbr", "b");
    make("pbr", "a");
    make("mesh", "m");
    // Taking the lines also empties the observer, so the creation events do not show up in the
    // next comparison.
    obs.take();
    // Nodes removed by type go in creation order, b before a, and the mesh m is left alone.
    EXPECT_EQ(texts(scene->removeNodes(hl::String("pbr"))), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"{", "removed b", "removed a", "}"}));

    scene->enableUndo();
    Node* kept = make("pbr", "kept");
    scene->removeNode(kept);
    make("pbr", "p");
    scene->clearUndo();
    obs.take();
    // Only m and p are left to clear, since b, a and kept are already gone. The events carry no
    // removed line for either node.
    EXPECT_EQ(scene->clearNodes(false, hl::StringVector()), 2u);
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"{", "<", ">", "}"}));
    // The undo history was emptied before the clear, and the clear adds no step of its own even
    // though undo is enabled.
    EXPECT_FALSE(scene->canUndo());
    EXPECT_EQ(scene->nodeCount(), 0u);
    EXPECT_EQ(make("pbr", "m")->name(), hl::String("m"));
    scene->unsubscribe(&obs);
}

TEST_F(NodeRemoval, ClearingUnreferenced) {
    renderSetup(*this, scene);
    make("pbr", "loose");
    make("tex", "keepme");
    hl::StringVector keep;
    keep.push_back(hl::String("tex"));
    // The keep list holds types, not names: keepme survives because it is a tex. The nodes of the
    // render setup stay as well, so loose is the single node removed.
    EXPECT_EQ(scene->clearNodes(true, keep), 1u);
    EXPECT_EQ(scene->findNodeImpl(hl::String("loose")), nullptr);
    EXPECT_NE(scene->findNodeImpl(hl::String("keepme")), nullptr);
    RecordingObserver obs;
    scene->subscribe(&obs);
    scene->removeNode(hl::String("keepme"));
    obs.take();
    // Only the render setup is left, so there is nothing to clear: the result is 0 and no event is
    // sent, not even the empty group that removeNodes sends for an unknown name.
    EXPECT_EQ(scene->clearNodes(true, hl::StringVector()), 0u);
    EXPECT_EQ(obs.count(), 0u);
    scene->unsubscribe(&obs);
}

}  // namespace
}  // namespace korvel_test

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::Output;

TEST_F(NodeRemoval, RemovalCutsEveryConnection) {
    Node* src = make("noise", "src");
    auto* out = static_cast<Output*>(src->createOutput(hl::String("out"), AttrType::Real));
    Node* up = make("noise", "up");
    auto* upOut = static_cast<Output*>(up->createOutput(hl::String("out"), AttrType::Real));
    // src is given a connection on its reading side as well as on its output, so the removal has
    // to cut both directions.
    ASSERT_TRUE(upOut->connect(realInput(src, "scale")));
    std::vector<Input*> readers;
    // Two nodes with two inputs each make four readers of the same output, so the removal must
    // release a whole list and not just one entry.
    for (const char* name : {"a", "b"}) {
        Node* n = make("pbr", name);
        for (const char* in : {"x", "y"}) {
            readers.push_back(realInput(n, in));
            ASSERT_TRUE(out->connect(readers.back()));
        }
    }
    hl::RefersTo<Node> keep(src);  // the output is inspected after the removal
    EXPECT_TRUE(scene->removeNode(src));
    EXPECT_EQ(out->inputCount(), 0u);
    for (Input* in : readers) EXPECT_EQ(in->connectedOutput(), nullptr);
    EXPECT_EQ(upOut->inputCount(), 0u);
}

TEST_F(NodeRemoval, ConnectionChangesUndoAndRedo) {
    Node* src = make("noise", "src");
    auto* out = static_cast<Output*>(src->createOutput(hl::String("out"), AttrType::Real));
    Input* in = realInput(make("pbr", "p"), "x");
    // Undo is enabled only after the nodes exist, so the connection is the single step in the
    // list.
    scene->enableUndo();
    ASSERT_TRUE(out->connect(in));
    EXPECT_EQ(scene->undoList().size(), 1u);
    EXPECT_TRUE(scene->undo(1));
    EXPECT_EQ(in->connectedOutput(), nullptr);
    const std::string redoText = scene->redoList()[0].buf();
    // The redo entry describes the connection that would be made again, reading input first. Once
    // it is redone, the undo entry describes the opposite step, the disconnect.
    EXPECT_EQ(redoText, "p : x -> Src : out");
    EXPECT_TRUE(scene->redo(1));
    EXPECT_EQ(in->connectedOutput(), out);
    EXPECT_EQ(texts(scene->undoList()), (std::vector<std::string>{"Disconnect p : x"}));
}

}  // namespace
}  // namespace korvel_test
