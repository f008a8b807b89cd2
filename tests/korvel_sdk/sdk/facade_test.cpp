// Uses the public SDK headers only, as an SDK user would.
#include <gtest/gtest.h>

#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;

TEST(SdkFacade, BuildReadBackAndUndoASmallScene) {
    Scene s;
    s.enableUndo();

    Node camera = s.createNode("camera", "cam");
    Node mesh = s.createNode("mesh", "ball");
    Node material = s.createNode("material", "red");
    ASSERT_FALSE(camera.isNull());
    ASSERT_FALSE(mesh.isNull());
    ASSERT_FALSE(material.isNull());
    EXPECT_EQ(s.nodeCount(), 3u);

    Input resolution = camera.createInput("resolution", AttrType::Vec2);
    ASSERT_TRUE(resolution.setVec2(Vec2{640, 480}));
    Input link = mesh.createInput("material", AttrType::Node);
    ASSERT_TRUE(link.setNode(material));
    Input tint = mesh.createInput("tint", AttrType::Rgba);
    Output color = material.createOutput("color", AttrType::Rgba);
    // The link is made from the output side here and then queried from both ends, which must agree
    // on the same pair of handles.
    ASSERT_TRUE(color.connect(tint));

    EXPECT_EQ(s.findNode("cam").input("resolution").asVec2(false), (Vec2{640, 480}));
    EXPECT_EQ(mesh["material"].asNode(false), material);
    EXPECT_TRUE(color.connectedTo(tint));
    ASSERT_EQ(color.inputs().size(), 1u);
    EXPECT_EQ(color.inputs()[0], tint);
    EXPECT_EQ(tint.node(), mesh);
    EXPECT_EQ(color.node(), material);
    EXPECT_EQ(tint.output(), color);
    // Disconnecting through the input must also clear the output's record of the link.
    tint.disconnect();
    EXPECT_FALSE(color.connected());
    // The operator form puts the input on the left and makes the same link as color.connect(tint).
    tint |= color;
    EXPECT_TRUE(tint.connected());
    EXPECT_EQ(Scene::resolution(camera, false, true), (hl::math::VecT<2, unsigned>{640, 480}));

    // Drops the entries left by building the scene, so that the list below holds the light's entry
    // alone.
    s.clearUndo();
    {
        // The redo text comes first and the undo text second. The inner block ends the scope
        // before the undo list is read.
        Scene::UndoScope scope(s, "Redo add light", "Undo add light");
        s.createNode("light", "sun");
    }
    ASSERT_EQ(s.undoList().size(), 1u);
    EXPECT_EQ(s.undoList()[0], "Undo add light");
    ASSERT_TRUE(s.undo(1));
    EXPECT_TRUE(s.findNode("sun").isNull());
    EXPECT_EQ(s.redoList()[0], "Redo add light");
    ASSERT_TRUE(s.redo(1));
    EXPECT_FALSE(s.findNode("sun").isNull());

    NodeVector gone{material};
    // The scene no longer finds the node, but the handle in the vector still answers for its type.
    EXPECT_EQ(s.removeNodes(gone).size(), 1u);
    EXPECT_TRUE(s.findNode("red").isNull());
    EXPECT_EQ(gone[0].type(), "material");
}

TEST(SdkFacade, BuiltInLibrarySceneWithPathsAndValueUndo) {
    Scene s;
    // Only the built-in library: a nodes folder that another test in the process pointed at
    // would add its libraries' definitions to the count below.
    ASSERT_TRUE(s.loadDefs("load-core-nodes-only"));
    EXPECT_GT(s.defCount(), 10u);
    ASSERT_FALSE(s.libIDs().empty());
    EXPECT_EQ(s.libIDs().size(), s.libPaths().size());
    LibInfo core = s.libInfo(s.libIDs()[0]);
    ASSERT_FALSE(core.isNull());
    EXPECT_EQ(core.name(), "Korvel Core Nodes");
    EXPECT_EQ(s.defs(core).size(), s.defCount());
    EXPECT_EQ(s.findDef(uint64_t(0)).type(), s.nodeTypes()[0]);
    // Valid indices end at defCount() - 1, so the count itself is the first one out of range and
    // yields a null definition.
    EXPECT_TRUE(s.findDef(s.defCount()).isNull());

    // The built-in "global", "state" and "world" definitions carry no inputs yet, so the scene
    // cannot link a world; the hierarchy hangs from an xform of its own.
    Node settings = s.createNode("settings", "settings");
    Node world = s.createNode("xform", "top");
    Node cam = s.createNode("camera", "cam");
    Node ball = s.createNode("sphere", "ball");
    Node red = s.createNode("material", "red");
    Node sun = s.createNode("sun", "sun");
    Node group = s.createNode("xform", "group");
    // The type test also accepts a base type: the node was created as "sphere" yet counts as
    // "procedural".
    ASSERT_TRUE(ball.isTypeOf("procedural"));

    // top -> group -> (ball, cam)
    ASSERT_TRUE(group.parentTo(world));
    ASSERT_TRUE(ball.parentTo(group));
    ASSERT_TRUE(cam.parentTo(group));
    ASSERT_TRUE(group["material"].setNode(red));
    // Child indices follow the order of the parentTo calls above, ball first and cam second.
    EXPECT_EQ(ball.indexIn(group), 0);
    EXPECT_EQ(cam.indexIn(group), 1);
    // Depth 0 lists direct children only, here ball and cam. Depth -1 goes all the way down, so
    // top reports group, ball and cam, which makes three.
    EXPECT_EQ(group.children(0).size(), 2u);
    EXPECT_EQ(world.children(-1).size(), 3u);

    // A value and a connection, read back through the handles.
    ASSERT_TRUE(cam["resolution"].setVec2(Vec2{800, 600}));
    EXPECT_EQ(Scene::resolution(cam, false, true), (hl::math::VecT<2, unsigned>{800, 600}));
    ASSERT_TRUE(sun.output("outDir").connect(red["normal"]));
    EXPECT_EQ(red["normal"].output(), sun.output("outDir"));
    EXPECT_EQ(s.parseInputPath("cam.resolution"), cam["resolution"]);

    PathVector balls = world.paths("sphere");
    ASSERT_EQ(balls.size(), 1u);
    Path p = balls[0];
    // Both ends are counted: top, group and ball.
    EXPECT_EQ(p.count(), 3u);
    EXPECT_EQ(p.root(), world);
    EXPECT_EQ(p.leaf(), ball);
    // Parents are numbered upwards from the leaf, so 0 is group and 1 is top; asking beyond the
    // root gives a null node.
    EXPECT_EQ(p.parent(0), group);
    EXPECT_EQ(p.parent(1), world);
    EXPECT_TRUE(p.parent(2).isNull());
    // The material was set on group and not on ball, so the path has to find it on an ancestor of
    // its leaf.
    EXPECT_EQ(p.material(), red);
    EXPECT_TRUE(p.contains(group));
    // cam is a sibling of ball under the same group, which does not put it on this path.
    EXPECT_FALSE(p.contains(cam));
    NodeVector chain = p.nodes();
    ASSERT_EQ(chain.size(), 3u);
    // The nodes run from root to leaf, the opposite direction to parent().
    EXPECT_EQ(chain[2], ball);
    EXPECT_EQ(world.pathsTo(cam).size(), 1u);
    // The target can be given by name or by handle. The path strings are compared, since each call
    // returns its own path.
    EXPECT_EQ(world.firstPathTo("ball").path(), p.path());
    EXPECT_TRUE(s.cameraPath().isNull());  // no world to place the camera in
    EXPECT_TRUE(s.paths("sphere").empty());

    // Undo of a value edit restores the value.
    s.enableUndo();
    // With the history emptied, a single undo step can only be the resolution edit that follows.
    s.clearUndo();
    ASSERT_TRUE(cam["resolution"].setVec2(Vec2{1920, 1080}));
    ASSERT_TRUE(s.canUndo());
    ASSERT_TRUE(s.undo(1));
    EXPECT_EQ(cam["resolution"].asVec2(false), (Vec2{800, 600}));
    ASSERT_TRUE(s.redo(1));
    EXPECT_EQ(cam["resolution"].asVec2(false), (Vec2{1920, 1080}));
}

TEST(SdkFacade, SceneHashFollowsWhatTheStateReaches) {
    Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    Node world = s.world(true);
    ASSERT_FALSE(world.isNull());
    Node ball = s.createNode("sphere", "ball");
    // The ball hangs from the scene's own world, which brings it into the hash; the loose sphere
    // below is never parented.
    ASSERT_TRUE(ball.parentTo(world));
    const uint64_t before = s.hash({});
    EXPECT_EQ(s.hash({}), before);
    EXPECT_TRUE(s.isDirty());  // nothing has been rendered yet

    Node loose = s.createNode("sphere", "loose");  // reached by nothing
    ASSERT_TRUE(loose["radius"].setReal(3.0));
    // Neither creating the loose sphere nor editing its radius may change the hash.
    EXPECT_EQ(s.hash({}), before);
    ASSERT_TRUE(ball["radius"].setReal(3.0));
    const uint64_t after = s.hash({});
    EXPECT_NE(after, before);
    // Writing the same radius again must keep the hash, so it depends on the values held and not
    // on how often they were written.
    ASSERT_TRUE(ball["radius"].setReal(3.0));
    EXPECT_EQ(s.hash({}), after);
}

TEST(SdkFacade, NullSceneAndPathAnswers) {
    // Unlike a default-constructed Scene, which makes a real scene, this handle refers to nothing.
    // Every call below must still return a usable neutral value.
    Scene s(static_cast<interfaces::IScene*>(nullptr));
    EXPECT_EQ(s.hash({}), 0u);
    EXPECT_FALSE(s.isDirty());
    EXPECT_FALSE(s.loadDefs(""));
    EXPECT_EQ(s.defCount(), 0u);
    EXPECT_EQ(s.ocioConfig(), "OCIO");
    EXPECT_EQ(s.colorSpace(), "sRGB");
    EXPECT_EQ(s.applyOcioConfig(), "Cannot apply OCIO config.");
    EXPECT_EQ(s.axisSystem(), Mat4::identity());
    EXPECT_EQ(s.scale(), (Vec3{1, 1, 1}));
    EXPECT_TRUE(s.cameraPath().isNull());
    EXPECT_TRUE(s.paths("mesh").empty());
    EXPECT_TRUE(s.libInfo("x").isNull());

    Path p;
    EXPECT_TRUE(p.visible());
    EXPECT_EQ(p.transform(0, ~0ULL), Mat4::identity());
    EXPECT_TRUE(p.nodes().empty());
    EXPECT_EQ(p.count(), 0u);
    EXPECT_TRUE(p.leaf().isNull());

    Node n;
    // -1 means "not a child"; 0 would be mistaken for the first child.
    EXPECT_EQ(n.indexIn(Node()), -1);
    EXPECT_TRUE(n.children(-1).empty());
    EXPECT_TRUE(n.firstPathTo("x").isNull());
    EXPECT_TRUE(n.findInput("a").isNull());
}

TEST(SdkFacade, ReturnedPathsLeaveNoReferencesBehind) {
    // A baseline is needed because the counter covers the whole process.
    const int64_t before = impl_pathInstanceCount();
    {
        Scene s;
        ASSERT_TRUE(s.loadDefs(""));
        Node world = s.createNode("xform", "top");
        Node ball = s.createNode("sphere", "ball");
        ASSERT_TRUE(ball.parentTo(world));
        // Each returned path is a temporary that dies at the end of its statement, so five rounds
        // would pile up any reference kept per call.
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(world.firstPathTo(ball).isNull());
        EXPECT_EQ(world.paths("sphere").size(), 1u);
        // Checked while the scene and its nodes are still alive, so destroying the scene cannot
        // mask a path that something still holds.
        EXPECT_EQ(impl_pathInstanceCount(), before);
    }
    EXPECT_EQ(impl_pathInstanceCount(), before);
}

}  // namespace
