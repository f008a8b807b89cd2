// colorBlend: the 26 blend formulas, the layer list Prep builds and the compositing.
#include <cfenv>
#include <cmath>

#include "node_test_util.h"

namespace korvel_test {
namespace {

class ColorBlend : public NodeLibTest {
protected:
    struct Layer {
        ks::Rgba color;
        double opacity;
        const char* mode;
    };
    // Elements are appended in the order given: the first is the top layer and the last the bottom
    // one. The node is prepared once at the end, when the layers are complete, and is ready to
    // evaluate.
    ks::Node blend(std::initializer_list<Layer> layers) {
        ks::Node n = make("colorBlend", "");
        // Without the definition's own element.
        while (n.input("colors").removeLastInput()) continue;
        for (const Layer& l : layers) {
            ks::Input e = n.input("colors").appendElement();
            EXPECT_TRUE(e.input("color").setRgba(l.color));
            EXPECT_TRUE(e.input("opacity").setReal(l.opacity));
            EXPECT_TRUE(e.input("blendMode").setString(l.mode));
        }
        EXPECT_TRUE(n.nodePrep());
        return n;
    }
    static ks::Vec3 vector(const ks::Node& n) {
        // The -9 values cannot be mistaken for a result, so an output left unwritten fails the
        // comparison that follows.
        ks::Vec3 v{-9, -9, -9};
        EXPECT_TRUE(eval(colorBlendEval, n, "outVector", &v));
        return v;
    }
    static double real(const ks::Node& n, const char* output) {
        double v = -9;
        EXPECT_TRUE(eval(colorBlendEval, n, output, &v)) << output;
        return v;
    }
    static void expectVector(const ks::Vec3& v, double x, double y, double z) {
        EXPECT_DOUBLE_EQ(v.x, x);
        EXPECT_DOUBLE_EQ(v.y, y);
        EXPECT_DOUBLE_EQ(v.z, z);
    }
};

TEST_F(ColorBlend, BlendTable) {
    // B is the channel below, L the channel of the blending layer and f the expected result. Most
    // formulas have rows on both sides of their branch or limit. For colorBurn, 1 - (1 - 0.5) /
    // 0.8 = 0.375, while L = 0 gives 0 where the division would be by zero; for colorDodge, 0.25 /
    // (1 - 0.5) = 0.5, while L = 1 gives 1.
    const struct {
        const char* mode;
        double B, L, f;
    } rows[] = {
        {"add", 0.9, 0.05, 0.95},
        {"add", 0.9, 0.5, 1},
        {"average", 0.2, 0.6, 0.4},
        {"colorBurn", 0.5, 0, 0},
        {"colorBurn", 0.5, 0.8, 0.375},
        {"colorBurn", 0.1, 0.5, 0},
        {"colorDodge", 0.5, 1, 1},
        {"colorDodge", 0.25, 0.5, 0.5},
        {"colorDodge", 0.8, 0.5, 1},
        {"darken", 0.3, 0.6, 0.3},
        {"difference", 0.3, 0.6, 0.3},
        {"exclusion", 0.2, 0.6, 0.56},
        {"glow", 1, 0.3, 1},
        {"glow", 0.5, 0.5, 0.5},
        {"glow", 0.9, 0.5, 1},
        {"hardLight", 0.5, 0.25, 0.25},
        {"hardLight", 0.5, 0.75, 0.75},
        {"hardMix", 0.6, 0.5, 1},
        {"hardMix", 0.2, 0.25, 0},
        {"lighten", 0.3, 0.6, 0.6},
        {"linearBurn", 0.2, 0.3, 0},
        {"linearBurn", 0.8, 0.5, 0.3},
        {"linearDodge", 0.9, 0.5, 1},
        {"linearDodge", 0.2, 0.5, 0.7},
        {"linearLight", 0.2, 0.75, 0.7},
        {"linearLight", 0.8, 0.9, 1},
        {"linearLight", 0.5, 0.25, 0},
        {"linearLight", 0.8, 0.4, 0.6},
        {"multiply", 0.5, 0.4, 0.2},
        {"negation", 0.3, 0.4, 0.7},
        {"negation", 0.8, 0.9, 0.3},
        {"normal", 0.3, 0.7, 0.7},
        {"overlay", 0.25, 0.5, 0.25},
        {"overlay", 0.75, 0.5, 0.75},
        {"phoenix", 0.2, 0.6, 0.6},
        {"pinLight", 0.3, 0.9, 0.8},
        {"pinLight", 0.3, 0.1, 0.2},
        {"reflect", 0.5, 1, 1},
        {"reflect", 0.5, 0.5, 0.5},
        {"reflect", 0.9, 0.5, 1},
        {"screen", 0.5, 0.5, 0.75},
        {"softLight", 0.25, 0.75, 0.375},
        {"softLight", 0.5, 0.25, 0.375},
        {"subtract", 0.8, 0.5, 0.3},
        {"subtract", 0.2, 0.3, 0},
        {"vividLight", 0.7, 0.5, 0.7},
        {"vividLight", 1.5, 0.5, 1},
        {"vividLight", 0.4, 1, 1},
        {"vividLight", 0.3, 0.75, 0.6},
        {"vividLight", 0.3, 0, 0},
        {"vividLight", 0.8, 0.25, 0.6},
        {"vividLight", 0.1, 0.25, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.B) + " " +
                     std::to_string(row.L));
        const int32_t mode = kn::parseBlendMode(row.mode);
        // An unrecognised name would return B unchanged, which happens to be the right answer in
        // some rows, so the name is checked before the formula.
        ASSERT_LT(mode, kn::kBlendUnknown);
        EXPECT_NEAR(kn::blendChannel(mode, row.B, row.L), row.f, 1e-15);
    }
    EXPECT_EQ(kn::parseBlendMode("MULTIPLY"), kn::kBlendMultiply);
    // The numbers follow the alphabetical order of the names, from "ignore" at 10 through this one
    // to vividLight at 25, with 26 for a name that is not known. Case does not matter. Inserting a
    // mode in the middle would shift the numbers after it.
    EXPECT_EQ(kn::parseBlendMode("Multiply"), 15);
    EXPECT_EQ(kn::parseBlendMode("vividlight"), 25);
    EXPECT_EQ(kn::parseBlendMode("ignore"), 10);
    EXPECT_EQ(kn::parseBlendMode("multipy"), 26);
    // An unknown mode returns the channel below untouched.
    EXPECT_EQ(kn::blendChannel(kn::kBlendUnknown, 0.3, 0.9), 0.3);
    // The named helpers are the rows of their names.
    EXPECT_EQ(kn::blendLinearLight(0.2, 0.75), kn::blendChannel(kn::kBlendLinearLight, 0.2, 0.75));
    EXPECT_EQ(kn::blendSoftLight(0.25, 0.75), kn::blendChannel(kn::kBlendSoftLight, 0.25, 0.75));
    EXPECT_EQ(kn::blendVividLight(0.8, 0.25), kn::blendChannel(kn::kBlendVividLight, 0.8, 0.25));
    const double base[3] = {0.25, 0.75, 0.5}, layer[3] = {0.5, 0.5, 0.25};
    double out[3];
    // Overlay chooses its branch by the base: 2 * 0.25 * 0.5 = 0.25 for the dark channel, 1 - 2 *
    // 0.25 * 0.5 = 0.75 for the light one.
    kn::blendOverlay(out, base, layer);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    EXPECT_DOUBLE_EQ(out[1], 0.75);
    EXPECT_DOUBLE_EQ(out[2], 0.25);
}

TEST_F(ColorBlend, NoLayersGiveOpaqueBlack) {
    ks::Node n = blend({});
    expectVector(vector(n), 0, 0, 0);
    // The separate alpha output is 0 although the colour outputs below carry an alpha of 1.
    EXPECT_EQ(real(n, "outAlpha"), 0);
    EXPECT_EQ(real(n, "outAverage"), 0);
    // Without layers the inverted colour is black as well, not the white that inverting black
    // would give.
    for (const char* output : {"outColor", "outColorInv"}) {
        ks::Rgba c{-9, -9, -9, -9};
        ASSERT_TRUE(eval(colorBlendEval, n, output, &c));
        EXPECT_EQ(c.r, 0);
        EXPECT_EQ(c.b, 0);
        EXPECT_EQ(c.a, 1);
    }
}

TEST_F(ColorBlend, Layers) {
    const ks::Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // One layer: its colour whatever its mode and opacity, unclamped in outVector only.
    ks::Node one = blend({{{0.3, 0.6, 1.5, 0.7}, 0.2, "multiply"}});
    expectVector(vector(one), 0.3, 0.6, 1.5);
    EXPECT_DOUBLE_EQ(real(one, "outAlpha"), 0.7);
    EXPECT_EQ(real(one, "outB"), 1);
    EXPECT_EQ(real(one, "outMax"), 1);
    ks::Vec3 inv;
    ASSERT_TRUE(eval(colorBlendEval, one, "outVectorInv", &inv));
    // Inverts the unlimited value: 1 - 1.5 = -0.5.
    EXPECT_DOUBLE_EQ(inv.z, -0.5);

    ks::Node two = blend({{red, 0.5, "normal"}, {blue, 1, "normal"}});
    // Half of the red layer over blue: 0.5 * red + 0.5 * blue.
    expectVector(vector(two), 0.5, 0, 0.5);
    EXPECT_EQ(real(two, "outAlpha"), 1);  // 1 + 1, limited
    EXPECT_EQ(real(two, "outAlphaInv"), 0);
    // "ignore" at the end: the element before it is the bottom.
    ks::Node ignored = blend({{red, 0.5, "normal"}, {blue, 1, "normal"}, {red, 1, "ignore"}});
    expectVector(vector(ignored), 0.5, 0, 0.5);
    // The ignored element is already left out when the node is prepared, so evaluation sees two
    // layers.
    EXPECT_EQ(static_cast<const kn::ColorBlendNodeInfo*>(ignored.data())->layers.size(), 2u);

    const ks::Rgba base{0.2, 0.4, 0.6, 0.5};
    // A top layer with alpha 0 has no weight, so colour and alpha are those of the base.
    ks::Node clear = blend({{{1, 1, 1, 0}, 1, "normal"}, {base, 1, "normal"}});
    expectVector(vector(clear), 0.2, 0.4, 0.6);
    EXPECT_DOUBLE_EQ(real(clear, "outAlpha"), 0.5);
    // Unlike "ignore", an unknown mode keeps its layer in the list: the colour below passes
    // through unchanged, but the alpha still counts, 0.25 + 0.5 = 0.75.
    ks::Node unknown = blend({{{1, 1, 1, 0.25}, 1, "frobnicate"}, {base, 1, "normal"}});
    expectVector(vector(unknown), 0.2, 0.4, 0.6);
    EXPECT_DOUBLE_EQ(real(unknown, "outAlpha"), 0.75);
    EXPECT_DOUBLE_EQ(real(unknown, "outAlphaInv"), 0.25);

    expectVector(vector(blend({{{0.05, 0.5, 0.5, 1}, 1, "add"}, {{0.9, 0.9, 0.9, 1}, 1, "add"}})),
                 0.95, 1, 1);
    // The two modes differ in formula but agree on these numbers: 0.8 + 0.5 - 1 and 0.8 - 0.5 are
    // both 0.3, and both fall below zero for 0.2 and 0.3, which is limited to 0.
    for (const char* mode : {"linearBurn", "subtract"}) {
        expectVector(
            vector(blend({{{0.3, 0.5, 0.5, 1}, 1, mode}, {{0.2, 0.8, 0.8, 1}, 1, "normal"}})), 0,
            0.3, 0.3);
    }
    // Phoenix is the smaller minus the larger plus 1: 0.2 - 0.6 + 1 = 0.6, and two equal channels
    // give 1.
    expectVector(
        vector(blend({{{0.2, 0.8, 0.5, 1}, 1, "phoenix"}, {{0.6, 0.4, 0.5, 1}, 1, "normal"}})), 0.6,
        0.6, 1);
    expectVector(
        vector(blend({{{0.5, 0.5, 0.5, 1}, 1, "MULTIPLY"}, {{0.8, 0.4, 0.2, 1}, 1, "normal"}})),
        0.4, 0.2, 0.1);
    // Three layers blend from the bottom up; the top's weight is opacity times alpha.
    ks::Node three =
        blend({{{0, 1, 0, 0.5}, 1, "normal"}, {red, 0.5, "normal"}, {blue, 1, "normal"}});
    // Red at 0.5 over blue gives (0.5, 0, 0.5); green then counts for 1 * 0.5 = 0.5, which gives
    // (0.25, 0.5, 0.25). The alphas add up to 2.5 and are limited to 1.
    expectVector(vector(three), 0.25, 0.5, 0.25);
    EXPECT_EQ(real(three, "outAlpha"), 1);
}

// Flags raised while blending do not reach the caller.
TEST_F(ColorBlend, FloatingPointFlagsStayOutside) {
    // The inputs are chosen to provoke flags: 1 - 0x1p-52 makes the dodge divide by a tiny number,
    // and 1e-310 is below the normal range of a double, so the burn in the second node overflows.
    ks::Node n = blend(
        {{{1 - 0x1p-52, 1e-310, 0.5, 1}, 1, "colorDodge"}, {{0.7, 0.7, 0.7, 1}, 1, "colorBurn"}});
    ks::Node m =
        blend({{{1e-310, 1e-310, 1e-310, 1}, 1, "colorBurn"}, {{0.7, 0.7, 0.7, 1}, 1, "normal"}});
    for (const ks::Node* node : {&n, &m}) {
        // The context is built by hand so that nothing but the evaluation itself runs between
        // setting and reading the flags.
        ks::EvalCtx ctx;
        ctx.setOutput(node->output("outVector").impl());
        ks::Vec3 v;
        std::feclearexcept(FE_ALL_EXCEPT);
        // Raised on purpose: the evaluation must keep the caller's flag as well as add none of its
        // own. Merely clearing the flags afterwards would fail the equality below.
        std::feraiseexcept(FE_UNDERFLOW);
        const bool ok = colorBlendEval(&ctx, &v);
        // Read before the test macros, whose own work could disturb the flags.
        const int flags = std::fetestexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_TRUE(ok);
        EXPECT_EQ(flags, FE_UNDERFLOW);
    }
    // The divisions did happen: a huge quotient limited to 1, an overflow to 0.
    EXPECT_EQ(vector(n).x, 1);
    EXPECT_EQ(vector(m).x, 0);
}

}  // namespace
}  // namespace korvel_test
