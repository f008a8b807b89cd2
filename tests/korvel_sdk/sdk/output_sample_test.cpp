/*
 * Checks how an evaluated output value becomes a preview colour, first through sdk::previewColor()
 * on plain values, then through Output::sample() where there is nothing to evaluate or evaluation
 * fails. Both paths share opaque black as the neutral answer.
 */
#include "korvel_sdk/sdk/output_sample.h"

#include <gtest/gtest.h>

#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;

TEST(OutputSample, PreviewColourOfEvaluatedValues) {
    const double k = 1.0 / 255.0;
    // The type picks the rule, not the value: Vec3 {255, 128, 0} is scaled by 1/255, alpha
    // included, to {1, 128/255, 0, 1/255}, while Pos3 keeps its numbers and gets alpha 1. Rgba
    // passes unclamped, and Real ignores its 7.
    struct Case {
        AttrType type;
        Vec4 value;
        Rgba expected;
    } cases[] = {
        {AttrType::Vec3, {255, 128, 0, 0}, {1.0, 128 * k, 0, k}},
        {AttrType::Pos3, {0.5, 0.25, 1.0, 0}, {0.5, 0.25, 1.0, 1}},
        {AttrType::Vec2, {2, 0.5, 0, 0}, {2 * k, 0.5 * k, 0, k}},
        {AttrType::Pos2, {0.5, 1, 0, 0}, {0.5, 1, 0, 1}},
        {AttrType::Quat, {0, 0, 0, 255}, {0, 0, 0, 1}},
        {AttrType::Vec4, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
        {AttrType::Rgba, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {AttrType::Real, {7, 0, 0, 0}, {0, 0, 0, 1}},
        {AttrType::String, {7, 0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Rgba got = sdk::previewColor(c.type, c.value);
        EXPECT_DOUBLE_EQ(got.r, c.expected.r) << int(c.type);
        EXPECT_DOUBLE_EQ(got.g, c.expected.g) << int(c.type);
        EXPECT_DOUBLE_EQ(got.b, c.expected.b) << int(c.type);
        EXPECT_DOUBLE_EQ(got.a, c.expected.a) << int(c.type);
    }
}

TEST(OutputSample, NullAndUnevaluatedOutputsGiveOpaqueBlack) {
    EXPECT_EQ(Output().sample(Vec2{0.5, 0.5}), (Rgba{0, 0, 0, 1}));
    Scene s;
    Node n = s.createNode("probe", "p");
    // No Eval is bound for the type, so evaluation fails and the result stays neutral.
    Output out = n.createOutput("color", AttrType::Vec3);
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.sample(Vec2{0.5, 0.5}), (Rgba{0, 0, 0, 1}));
}

}  // namespace
