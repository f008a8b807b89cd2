// Copies of nodes from one scene into another with the same definitions.

#include "korvel_sdk/node_copy.h"

#include <gtest/gtest.h>

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

TEST(NodeCopy, ANodeAndWhatItDependsOnCrossIntoAnotherScene) {
    Scene from, to;
    ASSERT_TRUE(from.loadDefs(""));
    ASSERT_TRUE(to.loadDefs(""));
    Node place = from.createNode("texform", "place", "");
    // These two numbers are the marker for the dependency: place's copy is recognised further down
    // by a y of 4.
    ASSERT_TRUE(place.input("repeat").setVec2({3, 4}));
    Node board = from.createNode("checker", "board", "");
    ASSERT_TRUE(board.input("color1").setRgba({1, 0, 0, 1}));
    // This link is what makes board depend on place. Only board is handed to copyNode below, so
    // place can reach the other scene through this connection alone.
    ASSERT_TRUE(board.input("uvCoord").connect(place.output("outUV")));

    // Without create nothing is made.
    EXPECT_TRUE(hl::korvel_sdk::copyNode(to, board, false).isNull());
    Node copy = hl::korvel_sdk::copyNode(to, board, true);
    ASSERT_FALSE(copy.isNull());
    EXPECT_TRUE(copy.scene() == to);
    EXPECT_STREQ(copy.id().buf(), "board");
    EXPECT_EQ(copy.input("color1").asRgba(false).r, 1.0);
    ASSERT_TRUE(copy.input("uvCoord").connected());
    const Node placeCopy = copy.input("uvCoord").output().node();
    // The copied link must lead to the node inside the target scene. A link that still pointed at
    // the source's place would fail here.
    EXPECT_TRUE(placeCopy == to.findNode("place"));
    EXPECT_EQ(placeCopy.input("repeat").asVec2(false).y, 4.0);
    EXPECT_TRUE(from.findNode("place") == place) << "the source scene is left alone";

    // A second copy finds the node made before and updates its values.
    ASSERT_TRUE(board.input("color1").setRgba({0, 0, 1, 1}));
    EXPECT_TRUE(hl::korvel_sdk::copyNode(to, board, true) == copy);
    // Copies values between two existing nodes, source first. The blue 1 set above has to show up
    // in the copy afterwards, in place of the red one.
    hl::korvel_sdk::copyNodeInputs(board, copy, true);
    EXPECT_EQ(copy.input("color1").asRgba(false).b, 1.0);
    // A Vec2 is offered to an Rgba input, so the blue 1 from the step before must survive.
    hl::korvel_sdk::copyInput(place.input("repeat"), copy.input("color1"), true);
    EXPECT_EQ(copy.input("color1").asRgba(false).b, 1.0) << "types differ: nothing copied";
}

}  // namespace
