/*
 * Exercises the vectors of SDK handles, NodeVector and SvgVector, through their size, capacity and
 * the raw slots behind data(). The fixture makes five nodes in a fresh scene for each node test,
 * and the tests compare slots with those handles. Slots between size and capacity are checked too:
 * spare node slots hold null, while spare Svg slots hold a real image.
 */
#include <gtest/gtest.h>

#include "korvel_sdk/scene.h"
#include "korvel_sdk/svg.h"

namespace {

using namespace hl::korvel_sdk;

class HandleVectors : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c", "d", "e"})
            nodes.push_back(scene.createNode("mesh", name));
    }
    Scene scene;
    std::vector<Node> nodes;
};

TEST_F(HandleVectors, GrowthDoublesFromTwo) {
    NodeVector v;
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_TRUE(v.empty());
    std::vector<uint64_t> caps;
    for (const Node& n : nodes) {
        v.push_back(n);
        caps.push_back(v.capacity());
    }
    // Capacity starts at 2 and doubles when an append finds the vector full, so the third push
    // gives 4 and the fifth gives 8.
    EXPECT_EQ(caps, (std::vector<uint64_t>{2, 2, 4, 4, 8}));
    for (uint64_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], nodes[i]);
    EXPECT_TRUE(v.data()[5].isNull());  // spare slots hold null handles
    // Appending an element of the vector itself while it grows.
    NodeVector w{nodes[0], nodes[1]};
    w.push_back(w.data()[0]);
    EXPECT_EQ(w.back(), nodes[0]);
}

TEST_F(HandleVectors, ReserveAndResize) {
    NodeVector v{nodes[0], nodes[1], nodes[2], nodes[3]};
    v.reserve(8);
    // reserve() sets the capacity exactly and can shrink it: 8 drops to 6 with all four elements
    // kept, while reserve(2) below also cuts the size to 2.
    v.reserve(6);
    EXPECT_EQ(v.capacity(), 6u);
    EXPECT_EQ(v.size(), 4u);
    v.reserve(2);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.back(), nodes[1]);
    v.resize(2, nodes[4]);
    EXPECT_EQ(v.capacity(), 2u);  // same size: nothing changes
    v.resize(5, nodes[4]);
    EXPECT_EQ(v.capacity(), 5u);
    for (uint64_t i = 2; i < 5; ++i) EXPECT_EQ(v[i], nodes[4]);
    v.reserve(0);
    EXPECT_EQ(v.data(), nullptr);
    v.push_back(nodes[0]);
    v.clear();
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
}

TEST_F(HandleVectors, RemovalKeepsOrderAndResetsTheFreedSlot) {
    NodeVector v{nodes[0], nodes[1], nodes[0], nodes[2], nodes[0]};
    EXPECT_EQ(v.erase(nodes[0]), 3u);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], nodes[1]);
    EXPECT_EQ(v[1], nodes[2]);
    EXPECT_TRUE(v.data()[2].isNull());
    EXPECT_EQ(v.erase(nodes[4]), 0u);
    EXPECT_FALSE(v.erase_at(2));
    EXPECT_EQ(v.extract(0), nodes[1]);
    v.insert(0, nodes[3]);
    // An index equal to the size appends: extract(0) left only nodes[2], so the two inserts give
    // nodes 3, 2, 4.
    v.insert(2, nodes[4]);
    EXPECT_EQ(v.find(nodes[4]), 2);
    EXPECT_TRUE(v.contains(nodes[3]));
    // A null handle is found only among the elements, never in a spare slot.
    EXPECT_EQ(v.find(Node()), -1);
    v << Node();
    EXPECT_EQ(v.find(Node()), 3);
    v.pop_back();
    v.pop_back();
    EXPECT_EQ(v.size(), 2u);
    NodeVector().pop_back();
}

TEST_F(HandleVectors, CopiesShareDupDoesNot) {
    NodeVector a{nodes[0]};
    NodeVector b = a;
    NodeVector d = a.dup();
    // The append through a shows up in b, which shares its storage, but not in d.
    a.push_back(nodes[1]);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(d.size(), 1u);
    EXPECT_EQ(d.capacity(), 1u);
    NodeVector filled(3, nodes[2]);
    EXPECT_EQ(filled.capacity(), 3u);
    EXPECT_EQ(filled[2], nodes[2]);
}

TEST_F(HandleVectors, VectorsKeepRemovedNodesAlive) {
    NodeVector v{nodes[0]};
    const hl::String name = nodes[0].name();
    // Drops the fixture's own handles, so v holds the node once the scene lets go of it.
    nodes.clear();
    ASSERT_TRUE(scene.removeNode(name));
    EXPECT_EQ(v[0].name(), name);
}

TEST(SvgVectors, FreedSlotsGetFreshEmptyImages) {
    Svg first;
    SvgVector v{first};
    v.pop_back();
    EXPECT_FALSE(v.data()[0].isNull());
    EXPECT_NE(v.data()[0], first);
    v.reserve(3);
    EXPECT_FALSE(v.data()[2].isNull());
    EXPECT_NE(v.data()[1], v.data()[2]);
}

}  // namespace
