/*
 * Checks the ways of copying nodes: one node, a node with all it depends on, a list of nodes, and
 * a whole scene. A plain copy keeps reading from the original sources, while a deep copy also
 * copies those and points the links at the copies. New names come from adding the next free
 * number, so "mat" becomes "mat0". Most tests use the implementation classes, where returned
 * iterators and scenes are reference counted by hand; the later ones go through the public Scene
 * and Node handles. One test covers applyMacros, which fills camera names into a string.
 */
#include "convert_fixture.h"

namespace korvel_test {
namespace {

// The graph is built on request and not in a SetUp, since other tests here begin with an empty
// scene. A failed ASSERT in buildGraph leaves just that function, so the test body would still go
// on.
class SceneCloneTest : public ConvertTest {
public:
    // A mesh xform whose material reads a texture: xf.material -> mat, mat.base.color <- tex.
    void buildGraph() {
        tex = make("fileTexture", "tex");
        mat = make("principled", "mat");
        xf = make("xform", "xf");
        ASSERT_TRUE(in(xf, "material")->setNode(mat));
        ASSERT_TRUE(in(mat, "base.color")->connect(out(tex, "outColor")));
    }
    cimpl::Node* tex = nullptr;
    cimpl::Node* mat = nullptr;
    cimpl::Node* xf = nullptr;
};

TEST_F(SceneCloneTest, PlainCloneTakesTheNextNumberAndKeepsItsSources) {
    buildGraph();
    cimpl::Node* mesh = make("mesh", "mesh");
    cimpl::Node* copy = scene->cloneNode(mesh, false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name().buf(), "mesh0");
    EXPECT_EQ(find("mesh"), mesh);
    EXPECT_EQ(find("mesh0"), copy);

    cimpl::Node* mat2 = scene->cloneNode(hl::String("mat"), false, false);
    ASSERT_NE(mat2, nullptr);
    EXPECT_STREQ(mat2->name().buf(), "mat0");
    EXPECT_EQ(feed(mat2, "base.color"), "tex.outColor");  // still the source texture
    EXPECT_EQ(feed(mat, "base.color"), "tex.outColor");
    // The three graph nodes, the mesh and the two copies; nothing else was copied along.
    EXPECT_EQ(scene->nodeCount(), 6u);
    EXPECT_EQ(scene->cloneNode(hl::String("nothing"), true, false), nullptr);
    // cloneNode takes a name or a node, so the bare null needs a cast to choose between them.
    EXPECT_EQ(scene->cloneNode(static_cast<cimpl::Node*>(nullptr), true, false), nullptr);
}

TEST_F(SceneCloneTest, DeepCloneRepointsReferencesAndConnectionsAtTheCopies) {
    buildGraph();
    cimpl::Node* xf2 = scene->cloneNode(xf, true, false);
    ASSERT_NE(xf2, nullptr);
    EXPECT_STREQ(xf2->name().buf(), "xf0");
    // Both kinds of link are followed: the node reference in xf.material, and then the connection
    // that feeds mat from tex.
    EXPECT_EQ(nodeValue(xf2, "material"), "mat0");
    cimpl::Node* mat2 = find("mat0");
    ASSERT_NE(mat2, nullptr);
    EXPECT_EQ(feed(mat2, "base.color"), "tex0.outColor");
    // The sources are untouched.
    EXPECT_EQ(nodeValue(xf, "material"), "mat");
    EXPECT_EQ(feed(mat, "base.color"), "tex.outColor");
    // The original texture still has one reader. Had the copied material kept the old connection,
    // as a plain clone does, this would be 2.
    EXPECT_EQ(out(tex, "outColor")->inputCount(), 1u);
    EXPECT_EQ(scene->nodeCount(), 6u);
}

TEST_F(SceneCloneTest, CloneNodesIsOneUndoStep) {
    buildGraph();
    scene->enableUndo();
    cimpl::NodeIterator* it = scene->cloneNodes(hl::StringVector({"tex", "mat"}), false, false);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->count(), 2u);
    // Dependency order: the texture before the material that reads it.
    EXPECT_STREQ(it->nodes()[0]->name().buf(), "tex0");
    EXPECT_STREQ(it->nodes()[1]->name().buf(), "mat0");
    // The caller holds a reference to the returned iterator and has to give it back.
    it->decRef();
    hl::StringVector undo = scene->undoList();
    ASSERT_EQ(undo.size(), 1u);
    // The undo entry says what undoing does, so it speaks of removal; the redo entry speaks of
    // cloning.
    EXPECT_STREQ(undo[0].buf(), "Remove 2 cloned nodes.");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(find("tex0"), nullptr);
    EXPECT_EQ(find("mat0"), nullptr);
    hl::StringVector redo = scene->redoList();
    ASSERT_EQ(redo.size(), 1u);
    EXPECT_STREQ(redo[0].buf(), "Clone 2 nodes.");

    it = scene->cloneNodes(hl::StringVector({"tex"}), false, false);
    ASSERT_NE(it, nullptr);
    it->decRef();
    // The undo above emptied the list, so this entry belongs to the second call, and its wording
    // is singular for one node.
    EXPECT_STREQ(scene->undoList()[0].buf(), "Remove 1 cloned node.");
    // An empty list gives null instead of an empty iterator, so there is nothing to release.
    EXPECT_EQ(scene->cloneNodes(hl::StringVector(), false, false), nullptr);
}

TEST_F(SceneCloneTest, DisplayNumberingCountsAmongNodesOfTheType) {
    cimpl::Node* a = make("principled", "a");
    a->setDisplayName(hl::String("Wood"));
    cimpl::Node* b = scene->cloneNode(a, false, true);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->displayName().buf(), "Wood0");
    cimpl::Node* c = scene->cloneNode(b, false, true);
    ASSERT_NE(c, nullptr);
    // The number at the end is replaced and not extended: a copy of "Wood0" is "Wood1", not
    // "Wood00".
    EXPECT_STREQ(c->displayName().buf(), "Wood1");
    cimpl::Node* d = scene->cloneNode(a, false, false);
    // With the last argument false the display name is copied as it is; unlike node names, display
    // names may repeat.
    EXPECT_STREQ(d->displayName().buf(), "Wood");
}

TEST_F(SceneCloneTest, ApplyMacrosUsesTheCameraDisplayName) {
    // With no camera to be found the macro stays in the text unchanged.
    EXPECT_STREQ(scene->applyMacros(hl::String("out_$camera.png")).buf(), "out_$camera.png");
    cimpl::Node* cam = make("camera", "cam1");
    // The render configuration chain, made by hand where the types do not declare it.
    cimpl::Node* global = make("global", "global");
    if (!global->hasInput(hl::String("states"), AttrType::Null))
        global->createArray(hl::String("states"), AttrType::Node);
    cimpl::Node* state = make("state", "state");
    if (!state->hasInput(hl::String("settings"), AttrType::Null))
        state->createInput(hl::String("settings"), AttrType::Node);
    // The test makes no settings node itself; this call with true has to supply one, and needs the
    // global and state inputs prepared above.
    cimpl::Node* settings = scene->settings(true);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(in(settings, "camera")->setNode(cam));
    // No display name was set on the camera, so its node name is what appears. $cam is a shorter
    // spelling of the same macro.
    EXPECT_STREQ(scene->applyMacros(hl::String("out_$camera.png")).buf(), "out_cam1.png");
    EXPECT_STREQ(scene->applyMacros(hl::String("out_$cam.png")).buf(), "out_cam1.png");
}

TEST_F(SceneCloneTest, WholeSceneCloneCopiesNodesAndWiring) {
    buildGraph();
    scene->setLocation(hl::String("/tmp/somewhere/a.ksa"));
    cimpl::Scene* copy = scene->clone();
    // The test takes its own reference to the new scene and drops it in the last line; the copy's
    // nodes must not be used after that.
    copy->incRef();
    EXPECT_EQ(copy->fileVersion(), scene->fileVersion());
    EXPECT_STREQ(copy->location(false).buf(), scene->location(false).buf());
    EXPECT_EQ(copy->nodeNames(hl::String()).size(), scene->nodeNames(hl::String()).size());
    cimpl::Node* xf2 = copy->findNodeImpl(hl::String("xf"));
    cimpl::Node* mat2 = copy->findNodeImpl(hl::String("mat"));
    ASSERT_NE(xf2, nullptr);
    ASSERT_NE(mat2, nullptr);
    EXPECT_NE(xf2, xf);
    hl::korvel_sdk::interfaces::INode* v = nullptr;
    in(xf2, "material")->asNode(v, false, nullptr);
    // Compared by pointer, because the names are the same in both scenes: a reference still
    // leading to the old scene would pass a check by name.
    EXPECT_EQ(v, mat2);
    ASSERT_NE(in(mat2, "base.color")->connectedOutput(), nullptr);
    EXPECT_EQ(in(mat2, "base.color")->connectedOutput()->ownerNode(),
              copy->findNodeImpl(hl::String("tex")));
    EXPECT_NE(copy->findDef(hl::String("principled")), nullptr);
    // A fresh name in the copy is numbered against the copied names.
    cimpl::Node* m = copy->createNode(hl::String("principled"), hl::String("mat"), hl::String());
    EXPECT_STREQ(m->name().buf(), "mat0");
    copy->decRef();
}

}  // namespace
}  // namespace korvel_test

#include "korvel_sdk/scene.h"

namespace korvel_test {
namespace {

TEST(SceneCloneAcross, DeepCloneKeepsEachReferenceWhenNewNamesMeetOldOnes) {
    // The target holds "ball"; the sources "ball" and "ball0" become "ball0" and "ball1", and
    // the group's children must follow their own sources, not be mapped twice.
    hl::korvel_sdk::Scene from, to;
    // Each scene loads its own type definitions, which have to be there before nodes are created.
    ASSERT_TRUE(from.loadDefs(""));
    ASSERT_TRUE(to.loadDefs(""));
    to.createNode("sphere", "ball");
    hl::korvel_sdk::Node group = from.createNode("xform", "group");
    hl::korvel_sdk::Node a = from.createNode("sphere", "ball");
    hl::korvel_sdk::Node b = from.createNode("sphere", "ball0");
    // The radii mark the spheres, since their names change on the way and cannot show which copy
    // came from which source.
    ASSERT_TRUE(a.input("radius").setReal(1));
    ASSERT_TRUE(b.input("radius").setReal(2));
    ASSERT_TRUE(a.parentTo(group));
    ASSERT_TRUE(b.parentTo(group));
    hl::korvel_sdk::Node copy = to.cloneNode(group, true, false);
    ASSERT_FALSE(copy.isNull());
    const hl::korvel_sdk::NodeVector kids = copy.children(0);
    ASSERT_EQ(kids.size(), 2u);
    // Renaming by name one after the other would take "ball" to "ball0" and then on to "ball1",
    // leaving both children as the same node.
    EXPECT_NE(kids[0].impl(), kids[1].impl());
    EXPECT_EQ(kids[0].input("radius").asReal(), 1.0);
    EXPECT_EQ(kids[1].input("radius").asReal(), 2.0);
    for (uint64_t k = 0; k < 2; ++k) EXPECT_EQ(kids[k].scene().impl(), to.impl());
}

TEST_F(SceneCloneTest, SceneHandleForwards) {
    buildGraph();
    hl::korvel_sdk::Scene handle(static_cast<hl::korvel_sdk::interfaces::IScene*>(scene));
    // The handle returns the copies as a vector, so there is no iterator to release here.
    hl::korvel_sdk::NodeVector copies =
        handle.cloneNodes(hl::StringVector({"tex", "mat"}), false, false);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_STREQ(copies[1].name().buf(), "mat0");
    hl::korvel_sdk::Node glass = handle.convertNode(copies[1], hl::String("glass"));
    EXPECT_STREQ(glass.type().buf(), "glass");
    hl::korvel_sdk::Scene copy = handle.clone();
    // The copied scene has an id of its own, although its node count matches.
    EXPECT_NE(copy.id(), handle.id());
    EXPECT_EQ(copy.nodeCount(), handle.nodeCount());
    hl::korvel_sdk::Scene null(static_cast<hl::korvel_sdk::interfaces::IScene*>(nullptr));
    // A null handle gives an empty vector, and its clone is again a null handle that tests as
    // false.
    EXPECT_TRUE(null.cloneNodes(hl::StringVector({"tex"})).empty());
    EXPECT_FALSE(null.clone());
}

}  // namespace
}  // namespace korvel_test
