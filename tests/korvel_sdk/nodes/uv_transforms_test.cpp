// texform and raraTexform: the transformed UV for the shading point's UV set 0.
#include <cmath>
#include <functional>

#include "node_test_util.h"

namespace korvel_test {
namespace {

using Setup = std::function<void(ks::Node&)>;

// Feeds single UVs through texform and raraTexform and compares the transformed result with values
// worked out by hand. Most cases are table rows: a setup function changes a fresh node, nodePrep
// follows, and transform() puts the row's UV in set 0 of the context and reads outUV. The
// remaining tests cover the aspect taken from a fed node, the colour outputs, which skip the
// transform, and the closed formula for the repeated frame, which is compared with a plain loop.
class UvTransforms : public NodeLibTest {
protected:
    ks::Vec2 transform(ks::Node& n, ks::impl::NodeEvalFn fn, ks::Vec2 uv) {
        set0 = {float(uv.x), float(uv.y)};
        // The context keeps a pointer, so set0 is a member and lives as long as the context does.
        ctx.setUVs(&set0);
        ctx.setNumUVs(1);
        ks::Vec2 out{-9, -9};
        EXPECT_TRUE(eval(fn, n, "outUV", &out, &ctx));
        // outU and outV are the same two values.
        double u = -9, v = -9;
        EXPECT_TRUE(eval(fn, n, "outU", &u, &ctx));
        EXPECT_TRUE(eval(fn, n, "outV", &v, &ctx));
        // Compared exactly: outU and outV must be the components of outUV and not a slightly
        // different calculation.
        EXPECT_EQ(u, out.x);
        EXPECT_EQ(v, out.y);
        return out;
    }
    hl::math::VecT<2, float> set0;
    ks::EvalCtx ctx;
};

// An empty setup leaves the node at the defaults of its definition, so the loops test it before
// the call; calling an empty std::function throws.
struct Row {
    const char* what;
    Setup setup;
    ks::Vec2 uv, expected;
};

void check(const ks::Vec2& got, const ks::Vec2& expected) {
    // The UV sets hold floats.
    EXPECT_NEAR(got.x, expected.x, 1e-6);
    EXPECT_NEAR(got.y, expected.y, 1e-6);
}

Setup noWrap(Setup more = {}) {
    // The inner setup is captured by value because the returned function outlives the argument. It
    // runs after the two switches, so it could turn wrapping on again.
    return [more](ks::Node& n) {
        n.input("wrapU").setBool(false);
        n.input("wrapV").setBool(false);
        if (more) more(n);
    };
}

// Scale and rotation do not commute, which is what separates the modes. In "standard", (0.75, 0.5)
// doubles to (1.5, 1) and then turns about (0.5, 0.5) to (1, -0.5). In "decal" the centre is the
// pivot of both steps, so the offset (0.25, 0) becomes (0.5, 0), then (0, -0.5), giving (0.5, 0).
// Wrapping is off because it would hide such differences.
Setup rotated(const char* mode) {
    return noWrap([mode](ks::Node& n) {
        n.input("mode").setString(mode);
        n.input("repeat").setVec2({2, 2});
        n.input("rotate").setReal(90);
    });
}

TEST_F(UvTransforms, Texform) {
    const Row rows[] = {
        {"default", {}, {1.25, 2.5}, {0.25, 0.5}},
        {"no wrap", noWrap(), {1.25, 2.5}, {1.25, 2.5}},
        {"mirrorU at repeat 2",
         [](ks::Node& n) {
             n.input("repeat").setVec2({2, 2});
             n.input("mirrorU").setBool(true);
         },
         {0.75, 0.25},
         {0.5, 0.5}},
        {"rotate 90 about the centre",
         [](ks::Node& n) { n.input("rotate").setReal(90); },
         {1, 0.5},
         {0.5, 0}},
        {"flipU and flipV",
         [](ks::Node& n) {
             n.input("flipU").setBool(true);
             n.input("flipV").setBool(true);
         },
         {0.2, 0.3},
         {0.8, 0.7}},
        {"stagger on an odd row",
         [](ks::Node& n) { n.input("stagger").setBool(true); },
         {0.25, 1.5},
         {0.75, 0.5}},
        {"stagger with mirrorU, even column",
         [](ks::Node& n) {
             // v = 1.5 lies in row 1, which stagger shifts by half a tile. Without the mirror, u =
             // 0.75 would move to 1.25 and wrap to 0.25, so the expected 0.75 needs both switches.
             n.input("stagger").setBool(true);
             n.input("mirrorU").setBool(true);
         },
         {0.75, 1.5},
         {0.75, 0.5}},  // x + 0.5 > ceil(x): 1.5 - x
        {"offset",
         noWrap([](ks::Node& n) {
             // The offset is added: 0.25 + 0.5 = 0.75 and 0.25 - 1 = -0.75. With wrapping on, the
             // second would come back as 0.25.
             n.input("offset").setVec2({0.5, -1});
         }),
         {0.25, 0.25},
         {0.75, -0.75}},
        // The three pivot conventions under the same rotation and repeat.
        {"standard pivot", rotated("standard"), {0.75, 0.5}, {1.0, -0.5}},
        {"decal pivot", rotated("decal"), {0.75, 0.5}, {0.5, 0.0}},
        {"usd pivot", rotated(" USD "), {0.75, 0.5}, {0.0, 1.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ks::Node n = make("texform", "");
        if (row.setup) row.setup(n);
        ASSERT_TRUE(n.nodePrep());
        check(transform(n, texformEval, row.uv), row.expected);
    }
}

// With autoAspect the V repeat is the U repeat times the aspect of the node outUV feeds.
TEST_F(UvTransforms, AutoAspectReadsTheFedNode) {
    ks::Node n = make("texform", "tf");
    ASSERT_TRUE(n.input("autoAspect").setBool(true));
    ASSERT_TRUE(n.input("repeat").setVec2({2, 5}));
    // The products below can leave [0, 1), and wrapping would blur which repeat was used.
    ASSERT_TRUE(n.input("wrapV").setBool(false));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(transform(n, texformEval, {0.25, 0.375}).y, 0.75);  // nothing fed: 2

    ks::Node image = make("fileTexture", "image");
    // This replacement answers 0.5 whichever output it is asked for, and writes a double without
    // looking, so only scalar outputs of this node may be evaluated.
    static_cast<ks::impl::Node*>(image.impl())->evalFn = [](ks::EvalCtx*, void* out) {
        *static_cast<double*>(out) = 0.5;
        return true;
    };
    ASSERT_TRUE(image.input("uvCoord").connect(n.output("outUV")));
    ASSERT_TRUE(n.nodePrep());
    // The V repeat is now 2 x 0.5 = 1, so v comes back unchanged. All numbers are exact in binary,
    // hence EXPECT_EQ.
    EXPECT_EQ(transform(n, texformEval, {0.25, 0.375}).y, 0.375);  // 0.5 x 2

    ASSERT_TRUE(n.input("autoAspect").setBool(false));
    ASSERT_TRUE(n.nodePrep());
    // With the switch off the node's own V repeat counts again: 0.375 x 5 = 1.875.
    EXPECT_EQ(transform(n, texformEval, {0.25, 0.375}).y, 1.875);
}

// The standard outputs come from the untransformed UV with alpha (u + v) / 2.
TEST_F(UvTransforms, ColourOutputsIgnoreTheTransform) {
    for (const char* type : {"texform", "raraTexform"}) {
        ks::Node n = make(type, "");
        ASSERT_TRUE(n.input("repeat").setVec2({3, 3}));
        // Repeat and rotation would both move (0.2, 0.6), so getting it back unchanged proves that
        // the transform was skipped.
        ASSERT_TRUE(n.input("rotate").setReal(30));
        ASSERT_TRUE(n.input("uvCoord").setVec2({0.2, 0.6}));
        ASSERT_TRUE(n.nodePrep());
        ks::Rgba c;
        ASSERT_TRUE(eval(std::string(type) == "texform" ? texformEval : raraTexformEval, n,
                         "outColor", &c));
        EXPECT_EQ(c.r, 0.2);
        EXPECT_EQ(c.g, 0.6);
        EXPECT_EQ(c.b, 0);
        // (0.2 + 0.6) / 2 = 0.4; textureEval gives alpha 1 for the same UV.
        EXPECT_DOUBLE_EQ(c.a, 0.4);
    }
}

TEST_F(UvTransforms, RaraTexform) {
    // With coverage 0.5, u = 0.75 becomes 0.75 / 0.5 = 1.5, and v is measured from the top edge: 1
    // - (1 - 0.25) / 0.5 = -0.5. Without wrapping that is the answer. With wrapping, a point in no
    // repetition gets (1.1, -0.1), while u = 1.25 becomes 2.5 and, one repetition of 1 / 0.5 = 2
    // back, 0.5.
    auto coverage = [](bool wrap) {
        return [wrap](ks::Node& n) {
            n.input("coverage").setVec2({0.5, 0.5});
            n.input("wrapU").setBool(wrap);
            n.input("wrapV").setBool(wrap);
        };
    };
    const Row rows[] = {
        {"default", {}, {0.3, 0.6}, {0.3, 0.6}},
        {"flipV", [](ks::Node& n) { n.input("flipV").setBool(true); }, {0.3, 0.6}, {0.3, 0.4}},
        {"outside the frame", coverage(true), {0.75, 0.25}, {1.1, -0.1}},
        {"next repetition of the frame", coverage(true), {1.25, 0.75}, {0.5, 0.5}},
        {"no wrap, no mirror: left as is", coverage(false), {0.75, 0.25}, {1.5, -0.5}},
        {"one wrap: outside",
         [](ks::Node& n) {
             // One wrap is enough for the outside answer; the unchanged (1.5, -0.5) needs both of
             // them off.
             n.input("coverage").setVec2({0.5, 0.5});
             n.input("wrapV").setBool(false);
         },
         {0.75, 0.25},
         {1.1, -0.1}},
        {"translated frame",
         [](ks::Node& n) {
             // Moving the frame by 0.25 moves the coordinate the other way: 0.5 - 0.25 = 0.25.
             n.input("translateFrame").setVec2({0.25, 0});
         },
         {0.5, 0.5},
         {0.25, 0.5}},
        {"rotated frame",
         [](ks::Node& n) { n.input("rotateFrame").setReal(180); },
         {0.25, 0.4},
         {0.75, 0.6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ks::Node n = make("raraTexform", "");
        if (row.setup) row.setup(n);
        ASSERT_TRUE(n.nodePrep());
        check(transform(n, raraTexformEval, row.uv), row.expected);
    }
}

// The repetition test without its walk over k agrees with the walk.
TEST_F(UvTransforms, FrameRepetitionClosedFormMatchesTheWalk) {
    // The reference answer: s is inside beyond 1 / c, or within one of the open windows (-k / c, 1
    // - k / c). For c = 0.5 and s = -1.5 the window for k = 1 is (-2, -1), so the answer is true.
    // The translation t only sets how many windows are tried: t = 0 gives k = 1 and 2, t = 40
    // gives k up to 42.
    auto walk = [](double s, double c, double t) {
        if (s > 1 / c) return true;
        const double n = std::trunc(std::fabs(t)) + 3;
        for (double k = 1; k < n; ++k) {
            if (-k / c < s && s < 1 - k / c) return true;
        }
        return false;
    };
    int insides = 0, cases = 0;
    for (double c : {1e-11, 0.1, 0.3, 0.5, 0.75, 1.0, 1.5, 3.0, 7.0}) {
        for (double t : {0.0, 0.4, 2.0, 5.5, 40.0}) {
            // The step of 1/16 is exact in binary, so for coverages such as 0.5 and 1.0 the
            // samples hit window edges exactly. The small offsets below then test just beside each
            // edge, where strict and non-strict comparisons differ.
            for (double s = -90; s <= 30; s += 0.0625) {
                for (double e : {-1e-9, 0.0, 1e-9}) {
                    const double x = s + e;
                    const bool expected = walk(x, c, t);
                    // An assertion, so the first disagreement ends the sweep instead of repeating
                    // itself for thousands of samples.
                    ASSERT_EQ(kn::raraFrameRepeatInside(x, c, t), expected)
                        << x << " " << c << " " << t;
                    insides += expected;
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(insides, cases / 10);  // the sweep reaches both answers
    EXPECT_LT(insides, cases - cases / 10);
    // Every comparison with NaN is false, so the walk would find no window either.
    EXPECT_FALSE(kn::raraFrameRepeatInside(std::nan(""), 0.5, 0));
}

}  // namespace
}  // namespace korvel_test
