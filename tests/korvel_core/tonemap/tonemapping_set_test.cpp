/*
 * Checks how TonemappingSet::select turns a scene node into a configured operator. The set owns
 * one operator of each type; select picks by node type, copies the node's inputs into that member
 * and returns its address, so the tests compare pointers. The second argument is the operator
 * active so far: together with a clean node it is returned as it stands, while null forces a read.
 * Since the members are reused, each selection overwrites the settings of an earlier one of the
 * same type.
 */
#include "korvel/core/tonemap/tonemapping_set.h"

#include <gtest/gtest.h>

#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

// Gives each test a fresh scene and set. The node definitions are loaded in SetUp because
// createNode needs the types known; a failed ASSERT there keeps the test body from running.
class TonemappingSelection : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene.loadDefs("load-core-nodes-only")); }
    Node make(const char* type) { return scene.createNode(type, type); }

    hl::korvel_sdk::Scene scene;
    TonemappingSet set;
};

TEST_F(TonemappingSelection, NoNodeOrAnotherTypeIsLinear) {
    // Values other than 1 are planted first, so the checks see select reset them and not just the
    // initial state.
    set.reinhard.exposure = 3;
    set.reinhard.burn = 0.2f;
    EXPECT_EQ(set.select(Node(), nullptr), &set.reinhard);
    EXPECT_EQ(set.reinhard.exposure, 1.0f);
    EXPECT_EQ(set.reinhard.burn, 1.0f);
    float3 out;
    // Exposure 1 with burn 1 is the identity, so luminance 4 passes unchanged: this is the linear
    // case.
    set.reinhard.map(out, float3{0.3f, 4, 5});
    EXPECT_FLOAT_EQ(out.y, 4);

    set.reinhard.burn = 0.2f;
    // The active operator handed in is aces, yet a node of an unrelated type does not keep it:
    // select falls back to the linear Reinhard.
    EXPECT_EQ(set.select(make("region"), &set.aces), &set.reinhard);
    EXPECT_EQ(set.reinhard.burn, 1.0f);
}

TEST_F(TonemappingSelection, ReadsEachType) {
    Node reinhard = make("reinhard");
    reinhard.input("exposureBias").setReal(2);
    // The node holds burn in percent and the operator a fraction limited to 0..1: 150 would be 1.5
    // and becomes 1, and -10 becomes 0.
    reinhard.input("burn").setReal(150);
    EXPECT_EQ(set.select(reinhard, nullptr), &set.reinhard);
    EXPECT_EQ(set.reinhard.exposure, 2.0f);
    EXPECT_EQ(set.reinhard.burn, 1.0f);
    reinhard.input("burn").setReal(-10);
    set.select(reinhard, nullptr);
    EXPECT_EQ(set.reinhard.burn, 0.0f);

    Node falseColor = make("falseColor");
    falseColor.input("gamma").setReal(2.5);
    EXPECT_EQ(set.select(falseColor, nullptr), &set.falseColor);
    EXPECT_EQ(set.falseColor.gamma, 2.5f);

    Node aces = make("aces");
    aces.input("exposureBias").setReal(0.5);
    EXPECT_EQ(set.select(aces, nullptr), &set.aces);
    EXPECT_EQ(set.aces.exposureBias, 0.5f);

    Node vision = make("visionTone");
    vision.input("exposureBias").setReal(0.4);
    EXPECT_EQ(set.select(vision, nullptr), &set.visionTone);
    ASSERT_NE(set.visionTone.model(), nullptr);
    // The input 0.4 reaches the model as 2.0, five times the bias. The contrast is not set on this
    // node.
    EXPECT_FLOAT_EQ(set.visionTone.model()->exposure, 2.0f);
    EXPECT_FLOAT_EQ(set.visionTone.model()->contrast, 2.0f);

    Node response = make("cameraResponse");
    // Lower case on purpose: the name goes through setModel, which normalises it. Burn 50 percent
    // arrives as 0.5.
    response.input("model").setString("gammaplus0_8");
    response.input("burn").setReal(50);
    EXPECT_EQ(set.select(response, nullptr), &set.response);
    EXPECT_EQ(set.response.modelName(), "GAMMAPLUS0_8");
    EXPECT_EQ(set.response.burn(), 0.5f);
}

TEST_F(TonemappingSelection, FilmicHableUncharted2AndDirtyNodes) {
    Node filmic = make("filmicHable");
    filmic.input("exposureBias").setReal(3);
    ASSERT_EQ(set.select(filmic, nullptr), &set.filmicHable);
    EXPECT_EQ(set.filmicHable.exposureBias, 3.0f);
    EXPECT_NEAR(set.filmicHable.whiteScale, 1.3790643f, 1e-5f);  // the defaults' white 11.2

    // A changed node is re-read: uncharted2 ignores the bias and the white point.
    filmic.input("type").setString("uncharted2");
    filmic.input("whitePoint").setReal(4);
    // The node has been changed, so it is read again even though its operator is already the
    // active one.
    ASSERT_EQ(set.select(filmic, &set.filmicHable), &set.filmicHable);
    EXPECT_EQ(set.filmicHable.exposureBias, 2.0f);
    // The curve at 11.2 times the scale is still 1, which shows that the white point 4 was not
    // used; likewise the bias is 2 and not the 3 set on the node.
    EXPECT_NEAR(set.filmicHable.curve(11.2f) * set.filmicHable.whiteScale, 1.0f, 1e-5f);

    // A clean node keeps the operator and its configuration without reading the node.
    filmic.setDirty(false);
    // 42 is a marker no configuration here would produce: it survives if select skips the node and
    // is overwritten by the read that follows.
    set.filmicHable.whiteScale = 42;
    EXPECT_EQ(set.select(filmic, &set.filmicHable), &set.filmicHable);
    EXPECT_EQ(set.filmicHable.whiteScale, 42.0f);
    // Without an active operator the node is read whatever its state.
    EXPECT_EQ(set.select(filmic, nullptr), &set.filmicHable);
    EXPECT_NEAR(set.filmicHable.whiteScale, 1.3790643f, 1e-5f);
}

}  // namespace
