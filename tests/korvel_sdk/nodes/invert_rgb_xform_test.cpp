// invert and rgbXform: complements in a colour space, the colour matrix and its limits.
#include <cmath>
#include <numbers>

#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/impl/output.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

namespace ki = hl::korvel_sdk::impl;

// Checks what the invert and rgbXform nodes return after nodePrep, for constant inputs, connected
// inputs and inputs in sRGB. Most tests set inputs, prepare the node and evaluate one output by
// name, while a few also look into the prepared record or call the matrix function directly. Where
// a colour space is involved, the expected value is computed with the same kind of processors in
// float, so that results can be compared exactly or nearly so. Source nodes must be prepared
// before the nodes that read them are evaluated.
class InvertRgbXform : public NodeLibTest {
protected:
    // The listed reals are set by input name and must be in place before the nodePrep at the end,
    // which works them into the record.
    ks::Node xform(ks::Rgba map, std::initializer_list<std::pair<const char*, double>> reals = {},
                   bool invert = false) {
        ks::Node n = make("rgbXform", "");
        EXPECT_TRUE(n.input("map").setRgba(map));
        for (const auto& [name, v] : reals) EXPECT_TRUE(n.input(name).setReal(v));
        EXPECT_TRUE(n.input("invert").setBool(invert));
        EXPECT_TRUE(n.nodePrep());
        return n;
    }
    static ks::Vec3 vector(const ks::Node& n) {
        // The start value of -9 is no expected result, so an output that was never written shows
        // up in the comparison.
        ks::Vec3 v{-9, -9, -9};
        EXPECT_TRUE(eval(rgbXformEval, n, "outVector", &v));
        return v;
    }
    static double real(ks::impl::NodeEvalFn fn, const ks::Node& n, const char* output) {
        double v = -9;
        EXPECT_TRUE(eval(fn, n, output, &v)) << output;
        return v;
    }
    // A number node whose outValue feeds another node's input.
    ks::Node feed(double value) {
        ks::Node s = make("number", "");
        EXPECT_TRUE(s.input("value").setReal(value));
        // min is lowered so that it lies below the negative values fed through here, such as the
        // saturation of -1.
        EXPECT_TRUE(s.input("min").setReal(-100));
        EXPECT_TRUE(s.nodePrep());
        return s;
    }
    // Converts a single RGB pixel in place: one by one pixel, three channels, with 4 bytes between
    // channels and 12 between pixels and rows.
    static void convert(const ki::ColorProcessorHandle& p, float* rgb) {
        p->apply(rgb, 1, 1, 3, sizeof(float), 3 * sizeof(float), 3 * sizeof(float));
    }
};

TEST_F(InvertRgbXform, InvertInLinearValues) {
    // The name is matched without regard to case, and an empty one also means linear. In all three
    // cases Prep stores no processors.
    for (const char* space : {"linear", "LINEAR", ""}) {
        SCOPED_TRACE(space);
        ks::Node n = make("invert", "");
        ASSERT_TRUE(n.input("scalar").setReal(0.25));
        ASSERT_TRUE(n.input("vector").setVec4({0.2, 0.4, 0.6, 0.8}));
        ASSERT_TRUE(n.input("colorSpace").setString(space));
        ASSERT_TRUE(n.nodePrep());
        const auto& r = record<kn::InvertNodeInfo>(n);
        EXPECT_FALSE(r.toLinear || r.fromLinear);
        // 1 - 0.25 is exact in binary and can be compared with EXPECT_EQ. Complements such as 1 -
        // 0.4 may be off in the last bits and get EXPECT_DOUBLE_EQ.
        EXPECT_EQ(real(invertEval, n, "outScalar"), 0.75);
        ks::Vec4 v;
        ASSERT_TRUE(eval(invertEval, n, "outVec4", &v));
        EXPECT_DOUBLE_EQ(v.x, 0.8);
        EXPECT_DOUBLE_EQ(v.y, 0.6);
        EXPECT_DOUBLE_EQ(v.z, 0.4);
        EXPECT_EQ(v.w, 0.8);  // not inverted
        ks::Vec2 v2;
        ASSERT_TRUE(eval(invertEval, n, "outVec2", &v2));
        EXPECT_DOUBLE_EQ(v2.y, 0.6);
    }
}

TEST_F(InvertRgbXform, InvertConnectedInputs) {
    ks::Node vec = make("scalarToVector", "");
    ASSERT_TRUE(vec.input("x").setReal(0.1));
    ASSERT_TRUE(vec.input("y").setReal(0.2));
    ASSERT_TRUE(vec.input("z").setReal(0.3));
    ASSERT_TRUE(vec.input("w").setReal(0.6));
    ASSERT_TRUE(vec.nodePrep());
    ks::Node onlyVector = make("invert", "");
    ASSERT_TRUE(onlyVector.input("vector").connect(vec.output("outVec4")));
    ASSERT_TRUE(onlyVector.nodePrep());
    // The mean is (0.1 + 0.2 + 0.3 + 0.6) / 4 = 0.3. The fourth component counts here, although
    // outVec4 passes it through without inverting it.
    EXPECT_DOUBLE_EQ(real(invertEval, onlyVector, "outScalar"), 0.7);  // 1 - mean of all four

    ks::Node s = feed(0.25);
    ks::Node onlyScalar = make("invert", "");
    ASSERT_TRUE(onlyScalar.input("scalar").connect(s.output("outValue")));
    ASSERT_TRUE(onlyScalar.nodePrep());
    ks::Vec3 v;
    // With only the scalar connected, its complement 1 - 0.25 fills every component of the vector.
    ASSERT_TRUE(eval(invertEval, onlyScalar, "outVec3", &v));
    EXPECT_EQ(v.x, 0.75);
    EXPECT_EQ(v.y, 0.75);
    EXPECT_EQ(v.z, 0.75);
}

// In "sRGB" the complement is taken on the sRGB values: to sRGB, one minus, back to linear,
// through the shared configuration's processors.
TEST_F(InvertRgbXform, InvertInSrgb) {
    ks::Node n = make("invert", "");
    ASSERT_TRUE(n.input("scalar").setReal(0.2));
    ASSERT_TRUE(n.input("vector").setVec4({0.1, 0.5, 0.9, 0.3}));
    ASSERT_TRUE(n.input("colorSpace").setString("sRGB"));
    ASSERT_TRUE(n.nodePrep());
    const auto config = ki::sharedColorConfig();
    ASSERT_TRUE(config);
    const auto toSrgb = ki::createColorProcessor(*config, "linear", "sRGB", "", "");
    const auto toLinear = ki::createColorProcessor(*config, "sRGB", "linear", "", "");
    ASSERT_TRUE(toSrgb && toLinear);
    // The expected colour takes the same float steps as the node, which is what allows the exact
    // comparisons below.
    float rgb[3] = {0.1f, 0.5f, 0.9f};
    convert(toSrgb, rgb);
    for (float& x : rgb) x = 1 - x;
    convert(toLinear, rgb);
    ks::Vec4 v;
    ASSERT_TRUE(eval(invertEval, n, "outVec4", &v));
    EXPECT_EQ(v.x, double(rgb[0]));
    EXPECT_EQ(v.y, double(rgb[1]));
    EXPECT_EQ(v.z, double(rgb[2]));
    EXPECT_EQ(v.w, 0.3);
    // With the usual sRGB curve, 0.1 becomes about 0.35, its complement 0.65, and that is about
    // 0.38 in linear, far from 0.9.
    EXPECT_GT(std::fabs(v.x - 0.9), 0.05);  // not the linear complement
    // The scalar is converted as a grey with three equal channels, and the first channel is the
    // result.
    float s[3] = {0.2f, 0.2f, 0.2f};
    convert(toSrgb, s);
    for (float& x : s) x = 1 - x;
    convert(toLinear, s);
    EXPECT_EQ(real(invertEval, n, "outScalar"), double(s[0]));
}

TEST_F(InvertRgbXform, ColourMatrix) {
    // All zero: the identity.
    const ks::Mat4 id = kn::rgbXformMatrix(0, 0, 0, 0, false);
    // Indices 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(id.m[k], (k % 5 == 0) ? 1 : 0, 1e-15) << k;
    struct Row {
        const char* what;
        std::initializer_list<std::pair<const char*, double>> reals;
        ks::Rgba in;
        ks::Vec3 out;
    };
    // Saturation -1 leaves only the grey, so pure red yields its weight 0.2125 in each channel.
    // Contrast 1 doubles the distance from 0.5, taking 0.75 to 1 and 0.25 to 0. Brightness 0.5
    // adds 0.125 throughout. Hue 2/3 turns red into green, and a grey keeps its value. When min
    // lies above max, max wins.
    const Row rows[] = {
        {"saturation -1", {{"saturation", -1}}, {1, 0, 0, 1}, {0.2125, 0.2125, 0.2125}},
        {"contrast 1", {{"contrast", 1}}, {0.75, 0.25, 0.5, 1}, {1, 0, 0.5}},
        {"brightness 0.5", {{"brightness", 0.5}}, {0.25, 0.5, 0.125, 1}, {0.375, 0.625, 0.25}},
        {"hue 2/3", {{"hue", 2.0 / 3}}, {1, 0, 0, 1}, {0, 1, 0}},
        {"hue 1", {{"hue", 1}}, {0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.5}},
        {"min 0.2 above max 0.1", {{"min", 0.2}, {"max", 0.1}}, {0, 0.15, 1, 1}, {0.1, 0.1, 0.1}},
        {"min and max", {{"min", 0.2}, {"max", 0.6}}, {0, 0.5, 1, 1}, {0.2, 0.5, 0.6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ks::Node n = xform(row.in, row.reals);
        const ks::Vec3 v = vector(n);
        EXPECT_NEAR(v.x, row.out.x, 1e-12);
        EXPECT_NEAR(v.y, row.out.y, 1e-12);
        EXPECT_NEAR(v.z, row.out.z, 1e-12);
    }
    // Alternative weights for saturation.
    const ks::Mat4 alt = kn::rgbXformMatrix(0, -1, 0, 0, true);
    // At saturation -1 nothing of the original channel is left, so the row holds the bare weights,
    // which add up to 1.
    EXPECT_NEAR(alt.m[0], 0.3086, 1e-15);  // row 0, column 0
    EXPECT_NEAR(alt.m[4], 0.6094, 1e-15);  // row 0, column 1: stored column by column
    EXPECT_NEAR(alt.m[8], 0.082, 1e-15);
}

TEST_F(InvertRgbXform, AlphaAndClamping) {
    ks::Node plain = xform({1.5, -0.25, 0.5, 1.5});
    ks::Rgba c;
    ASSERT_TRUE(eval(rgbXformEval, plain, "outColor", &c));
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0.5);
    EXPECT_EQ(c.a, 1);
    // outAlpha hands on the alpha of 1.5 as it came, while outA and the alpha of outColor are
    // limited to 1.
    EXPECT_EQ(real(rgbXformEval, plain, "outAlpha"), 1.5);
    EXPECT_EQ(real(rgbXformEval, plain, "outA"), 1);
    const ks::Vec3 v = vector(plain);  // limited by min 0 and max 1
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 0);

    ks::Node inverted = xform({0.2, 0.4, 0.6, 0.3}, {}, true);
    // outAlpha ignores the invert input but outA follows it. Each Inv output is the complement of
    // its partner, so outAInv is back at 0.3.
    EXPECT_EQ(real(rgbXformEval, inverted, "outAlpha"), 0.3);
    EXPECT_DOUBLE_EQ(real(rgbXformEval, inverted, "outA"), 0.7);
    EXPECT_DOUBLE_EQ(real(rgbXformEval, inverted, "outAInv"), 0.3);
    EXPECT_DOUBLE_EQ(real(rgbXformEval, inverted, "outAlphaInv"), 0.7);
    ks::Vec3 inv;
    ASSERT_TRUE(eval(rgbXformEval, inverted, "outVectorInv", &inv));
    // The map's 0.2 is inverted to 0.8 by the input, and outVectorInv inverts it again.
    EXPECT_DOUBLE_EQ(inv.x, 0.2);
}

// Connected adjustments rebuild the matrix per call; constant ones are folded in by Prep.
TEST_F(InvertRgbXform, ConnectedAdjustments) {
    ks::Node n = xform({1, 0, 0, 1});
    // A reference into the node's own record, so the checks after the second Prep see the new
    // contents.
    const auto& r = record<kn::RgbXformNodeInfo>(n);
    EXPECT_FALSE(r.varying);
    // With every adjustment at its default the matrix would be the identity, and it is marked as
    // not needed.
    EXPECT_FALSE(r.matrixApplies);
    ks::Node s = feed(-1);
    ASSERT_TRUE(n.input("saturation").connect(s.output("outValue")));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_TRUE(r.varying);
    EXPECT_NEAR(vector(n).y, 0.2125, 1e-12);
    // Only the source is prepared again, which is enough for the next evaluation of n to see the
    // new saturation.
    ASSERT_TRUE(s.input("value").setReal(0));
    ASSERT_TRUE(s.nodePrep());
    EXPECT_NEAR(vector(n).y, 0, 1e-12);  // read at the call, no Prep of n
}

// A map whose node reports its colour space "sRGB": the adjustments are made in sRGB, with the
// alternative weights.
TEST_F(InvertRgbXform, ColourSpaceOfTheMapsNode) {
    ks::Node source = make("color", "source");
    ASSERT_TRUE(source.input("color").setRgba({0.6, 0.2, 0.1, 1}));
    ASSERT_TRUE(source.nodePrep());
    ASSERT_FALSE(source.createOutput("outColorSpace", ks::AttrType::String).isNull());
    // The replaced function answers any String output with "sRGB" and passes the rest to
    // colorEval, so outColor still delivers the colour.
    static_cast<ks::impl::Node*>(source.impl())->evalFn = [](ks::EvalCtx* ctx, void* out) {
        const auto* asked = static_cast<const ks::impl::Output*>(ctx->output());
        if (asked->type() != ks::AttrType::String) return colorEval(ctx, out);
        *static_cast<hl::String*>(out) = "sRGB";
        return true;
    };
    ks::Node n = make("rgbXform", "");
    ASSERT_TRUE(n.input("map").connect(source.output("outColor")));
    ASSERT_TRUE(n.input("saturation").setReal(-1));
    ASSERT_TRUE(n.nodePrep());
    const auto& r = record<kn::RgbXformNodeInfo>(n);
    // A map in a space other than linear makes Prep store both directions: one to reach the
    // working space and one to return.
    ASSERT_TRUE(r.toLinear);
    ASSERT_TRUE(r.fromLinear);

    float rgb[3] = {0.6f, 0.2f, 0.1f};
    convert(r.fromLinear, rgb);
    const double grey = 0.3086 * rgb[0] + 0.6094 * rgb[1] + 0.082 * rgb[2];
    const ks::Vec3 v = vector(n);  // in sRGB
    // outVector stays in the working space, whereas outColor below is converted back to linear.
    // The tolerance allows for the float processors.
    EXPECT_NEAR(v.x, grey, 1e-6);
    EXPECT_NEAR(v.z, grey, 1e-6);
    float back[3] = {float(v.x), float(v.y), float(v.z)};
    convert(r.toLinear, back);
    ks::Rgba c;
    ASSERT_TRUE(eval(rgbXformEval, n, "outColor", &c));
    EXPECT_EQ(c.r, double(back[0]));
    // Guards the line above: were the conversion skipped, c.r would simply equal v.x.
    EXPECT_NE(c.r, v.x);
}

}  // namespace
}  // namespace korvel_test
