// string, dir, path and color; the colour defaults of the colour nodes' definitions.
#include "hl/path.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

// Runs the eval functions of the string, dir, path and color nodes against real node records and
// compares what one named output gives. Most cases set inputs, call nodePrep and then evaluate
// through text() or colour(), which build the result place and, for colours, a fresh context.
// Mismatched pairs of output and record are put into a context by hand, because the helpers expect
// success. The last case evaluates nothing and reads the defaults straight from the inputs.
class TextColorNodes : public NodeLibTest {
protected:
    // The result starts as "old", so an eval that returns true without writing is caught by the
    // caller's comparison.
    std::string text(ks::impl::NodeEvalFn fn, const ks::Node& n, const char* output) {
        hl::String s("old");
        EXPECT_TRUE(eval(fn, n, output, &s)) << output;
        return s.buf();
    }
    // The context is local, so two calls share nothing but the node; a difference between their
    // answers can come only from the hash.
    ks::Rgba colour(const ks::Node& n, uint64_t hash) {
        ks::EvalCtx ctx;
        ctx.hashValue = hash;
        ks::Rgba c;
        EXPECT_TRUE(eval(colorEval, n, "outColor", &c, &ctx));
        return c;
    }
};

TEST_F(TextColorNodes, StringAndDirHandTheirTextOn) {
    ks::Node s = make("string", "s");
    ks::Node d = make("dir", "d");
    ASSERT_TRUE(s.input("value").setString("hello"));
    ASSERT_TRUE(d.input("dir").setString("textures/wood"));
    ASSERT_TRUE(s.nodePrep());
    ASSERT_TRUE(d.nodePrep());
    EXPECT_EQ(text(stringEval, s, "outValue"), "hello");
    EXPECT_EQ(text(dirEval, d, "outDir"), "textures/wood");
    // One body: stringEval answers the dir record too.
    EXPECT_EQ(text(stringEval, d, "outDir"), "textures/wood");
    // A connected text is evaluated.
    ks::Node s2 = make("string", "s2");
    ASSERT_TRUE(s2.input("value").connect(s.output("outValue")));
    ASSERT_TRUE(s2.nodePrep());
    // s2 is not prepared again after this change, yet it must answer "changed". A connected text
    // is therefore pulled from its source during the eval and not kept from s2's own nodePrep.
    ASSERT_TRUE(s.input("value").setString("changed"));
    ASSERT_TRUE(s.nodePrep());
    EXPECT_EQ(text(stringEval, s2, "outValue"), "changed");
    // Another output: false, nothing written.
    hl::String out("kept");
    ks::EvalCtx ctx;
    // The output belongs to d while the record belongs to s, so the output matches none that the
    // record knows.
    ctx.setOutput(d.output("outDir").impl());
    ctx.setData(s.data());
    EXPECT_FALSE(stringEval(&ctx, &out));
    EXPECT_EQ(std::string(out.buf()), "kept");
}

TEST_F(TextColorNodes, PathJoinsDirAndFilePlusExt) {
    const struct {
        const char* dir;
        const char* file;
        const char* ext;
        const char* joinedFile;
    } rows[] = {
        {"textures", "wood", ".png", "wood.png"},
        {"textures", "wood", "*", "wood*"},
        {"", "wood", ".png", "wood.png"},
        {"/data/maps/", "wood", ".exr", "wood.exr"},
    };
    // Each row checks the three parts as they were typed and then the joined path. "wood" and "*"
    // give "wood*": the extension is appended as plain text, with no dot added and no pattern
    // expanded.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ext);
        ks::Node n = make("inputImagePath", "");
        ASSERT_TRUE(n.input("dir").setString(row.dir));
        ASSERT_TRUE(n.input("file").setString(row.file));
        ASSERT_TRUE(n.input("ext").setString(row.ext));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(text(pathEval, n, "outDir"), row.dir);
        EXPECT_EQ(text(pathEval, n, "outFile"), row.file);
        EXPECT_EQ(text(pathEval, n, "outExt"), row.ext);
        const std::string joined = text(pathEval, n, "outPath");
        // File and extension are already one piece here, so only one separator question is left,
        // and hl::Path::join settles it, also for the directory that ends in a slash.
        EXPECT_EQ(joined, hl::Path::join(hl::String(row.dir), hl::String(row.joinedFile)).buf());
        // Stated apart from join: an empty directory must give the bare "wood.png" without a
        // leading separator.
        if (!*row.dir) {
            EXPECT_EQ(joined, row.joinedFile);
        }
    }
    ks::Node other = make("string", "other");
    ks::Node n = make("outputPath", "p");
    ASSERT_TRUE(n.nodePrep());
    ks::EvalCtx ctx;
    // Here the output comes from a string node and the record from an outputPath node, so pathEval
    // has to refuse.
    ctx.setOutput(other.output("outValue").impl());
    ctx.setData(n.data());
    hl::String out;
    EXPECT_FALSE(pathEval(&ctx, &out));
}

TEST_F(TextColorNodes, ColorVariationPerInstance) {
    ks::Node n = make("color", "c");
    const ks::Rgba base{0.2, 0.5, 0.8, 0.6};
    ASSERT_TRUE(n.input("color").setRgba(base));
    ASSERT_TRUE(n.nodePrep());
    // With variation at its default the base colour must come back exactly, whatever the hash;
    // hence EXPECT_EQ and no tolerance.
    for (uint64_t hash : {1u, 2u, 77u}) {
        const ks::Rgba c = colour(n, hash);
        EXPECT_EQ(c.r, base.r);
        EXPECT_EQ(c.g, base.g);
        EXPECT_EQ(c.b, base.b);
        EXPECT_EQ(c.a, base.a);
    }
    ASSERT_TRUE(n.input("variation").setReal(0.5));
    ASSERT_TRUE(n.nodePrep());
    // Hash 1 is evaluated again after hash 2 to show that the colour depends on the hash and not
    // on how many evals came before.
    const ks::Rgba a = colour(n, 1), b = colour(n, 2), again = colour(n, 1);
    // The expected colour comes from the library's own function, so this pins the arguments
    // colorEval passes to it: base, amount and hash. Alpha is compared with the base because
    // variation must not touch it.
    const ks::Rgba expected = kn::applyColorVariation(base, 0.5, 1);
    EXPECT_EQ(a.r, expected.r);
    EXPECT_EQ(a.g, expected.g);
    EXPECT_EQ(a.b, expected.b);
    EXPECT_EQ(a.a, base.a);
    EXPECT_EQ(again.r, a.r);
    EXPECT_EQ(again.b, a.b);
    EXPECT_TRUE(a.r != b.r || a.g != b.g || a.b != b.b);
}

TEST_F(TextColorNodes, ColorOutputsLeaveAlphaOutOfMinMax) {
    ks::Node n = make("color", "c");
    // Alpha 0.1 is below every colour channel, so outMin would be 0.1 if alpha counted, and the
    // average would be 1.6 / 4 = 0.4 instead of 1.5 / 3 = 0.5. The inverses are 1 - 0.1 = 0.9 and
    // 1 - 0.8 = 0.2.
    ASSERT_TRUE(n.input("color").setRgba({0.2, 0.8, 0.5, 0.1}));
    ASSERT_TRUE(n.nodePrep());
    const struct {
        const char* output;
        double value;
    } rows[] = {{"outMin", 0.2},     {"outMax", 0.8},      {"outAverageInv", 0.5},
                {"outAverage", 0.5}, {"outAlphaInv", 0.9}, {"outGInv", 0.2}};
    for (const auto& row : rows) {
        double v = -1;
        ASSERT_TRUE(eval(colorEval, n, row.output, &v)) << row.output;
        EXPECT_DOUBLE_EQ(v, row.value) << row.output;
    }
}

// The colours the definitions give the colour nodes: a grey fills RGB and alpha stays 1.
TEST_F(TextColorNodes, ColourDefaultsOfTheDefinitions) {
    auto expectRgba = [](const ks::Input& in, double grey) {
        const ks::Rgba c = in.asRgba(false);
        EXPECT_EQ(c.r, grey) << in.path().buf();
        EXPECT_EQ(c.g, grey);
        EXPECT_EQ(c.b, grey);
        EXPECT_EQ(c.a, 1) << in.path().buf();
    };
    expectRgba(make("color", "c").input("color"), 0.5);
    expectRgba(make("rgbXform", "x").input("map"), 0.5);
    ks::Node blend = make("colorBlend", "b");
    // The colour lives in an array element, so an element has to be appended before there is an
    // input whose default can be read.
    expectRgba(blend.input("colors").appendElement().input("color"), 0);
    ks::Node ramp = make("colorRamp", "r");
    expectRgba(ramp.input("stops").appendElement().input("color"), 0);
}

}  // namespace
}  // namespace korvel_test
