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
    ASSERT_TRUE(color.connect(tint));

    EXPECT_EQ(s.findNode("cam").input("resolution").asVec2(false), (Vec2{640, 480}));
    EXPECT_EQ(mesh["material"].asNode(false), material);
    EXPECT_TRUE(color.connectedTo(tint));
    ASSERT_EQ(color.inputs().size(), 1u);
    EXPECT_EQ(color.inputs()[0], tint);
    EXPECT_EQ(tint.node(), mesh);
    EXPECT_EQ(color.node(), material);
    EXPECT_EQ(tint.output(), color);
    tint.disconnect();
    EXPECT_FALSE(color.connected());
    tint |= color;
    EXPECT_TRUE(tint.connected());
    EXPECT_EQ(Scene::resolution(camera, false, true), (hl::math::VecT<2, unsigned>{640, 480}));

    s.clearUndo();
    {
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
    EXPECT_EQ(s.removeNodes(gone).size(), 1u);
    EXPECT_TRUE(s.findNode("red").isNull());
    EXPECT_EQ(gone[0].type(), "material");
}

}  // namespace
