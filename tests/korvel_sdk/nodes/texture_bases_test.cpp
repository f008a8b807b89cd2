// The texture bases and the sixteen standard outputs, where a texture's UV comes from,
// defaultUVs, namedUV and randomColor.
#include <cmath>
#include <cstring>

#include "hl/random.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

using hl::math::VecT;

// Checks how texture nodes get their UV and what they make of it: the standard outputs, the
// projection step around an eval, the UV set nodes, the per-instance random colour and a failing
// init. The fixture holds one context and sixteen UV sets; the context points at that array, so
// tests change what a node sees by refilling it or by reporting fewer sets. Helpers pass the
// context on to the eval functions. Where the projection matters, the test goes through the
// output's asRgba and puts a probe in place of the node's eval function.
class TextureBases : public NodeLibTest {
protected:
    // Sixteen UV sets: set k is (k + 0.25, -k - 0.5).
    void fillSets(uint8_t count = 16) {
        // All sixteen entries are written whatever the count is. After fillSets(4) entry 4 still
        // holds 4.25, so a node that ignores the count shows up with that value instead of 0.
        // Quarters and halves are exact in float, which allows EXPECT_EQ against doubles.
        for (int k = 0; k < 16; ++k) sets[k] = {float(k) + 0.25f, -float(k) - 0.5f};
        ctx.setUVs(sets);
        ctx.setNumUVs(count);
    }
    // The caller states the expected return value because a failing eval may still write its
    // result. The seed of -7 tells a written 0 from an untouched one.
    ks::Vec2 vec2(ks::impl::NodeEvalFn fn, const ks::Node& n, const char* output, bool expect) {
        ks::Vec2 v{-7, -7};
        EXPECT_EQ(eval(fn, n, output, &v, &ctx), expect) << output;
        return v;
    }
    VecT<2, float> sets[16];
    ks::EvalCtx ctx;
};

TEST_F(TextureBases, SixteenOutputsOfTheUv) {
    // A color node's record starts with the texture part, which textureEval reads.
    ks::Node n = make("color", "c");
    // The fixture's context is not passed in this test, so the UV is the input's own value. It
    // becomes the colour (u, v, 0, 1).
    ASSERT_TRUE(n.input("uvCoord").setVec2({0.2, 0.6}));
    ASSERT_TRUE(n.nodePrep());
    ks::Rgba c;
    ASSERT_TRUE(eval(textureEval, n, "outColor", &c));
    EXPECT_EQ(c.r, 0.2);
    EXPECT_EQ(c.g, 0.6);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 1);
    // texture3dEval answers from the same record. The inverse covers alpha as well: 1 - 1 = 0.
    ASSERT_TRUE(eval(texture3dEval, n, "outColorInv", &c));
    EXPECT_DOUBLE_EQ(c.r, 0.8);
    EXPECT_DOUBLE_EQ(c.g, 0.4);
    EXPECT_EQ(c.b, 1);
    EXPECT_EQ(c.a, 0);
    const struct {
        const char* output;
        double value;
    } rows[] = {
        {"outAlpha", 1}, {"outAlphaInv", 0}, {"outAverage", 0.8 / 3}, {"outAverageInv", 2.2 / 3},
        {"outMin", 0},   {"outMax", 0.6},    {"outR", 0.2},           {"outG", 0.6},
        {"outB", 0},     {"outA", 1},        {"outRInv", 0.8},        {"outGInv", 0.4},
        {"outBInv", 1},  {"outAInv", 0},
    };
    // Alpha is 1 here, yet outMax is 0.6 and the average is (0.2 + 0.6 + 0) / 3, so both use the
    // three colour channels only. The inverse average is 1 - 0.8 / 3 = 2.2 / 3.
    for (const auto& row : rows) {
        double v = -1;
        ASSERT_TRUE(eval(textureEval, n, row.output, &v)) << row.output;
        EXPECT_DOUBLE_EQ(v, row.value) << row.output;
    }
    // No place for the result, or another node's output: false.
    ks::Node other = make("color", "other");
    double v = -1;
    EXPECT_FALSE(eval(textureEval, n, "outR", static_cast<double*>(nullptr)));
    ks::EvalCtx foreign;
    // The other node has the same type and an output of the same name, so a match by name would
    // wrongly succeed; the output has to be the record's own.
    foreign.setOutput(other.output("outR").impl());
    foreign.setData(n.data());
    EXPECT_FALSE(textureEval(&foreign, &v));
    EXPECT_FALSE(textureEval(nullptr, &v));
}

// An unconnected uvCoord takes UV set 0, wrapped into [0, 1) except on texform and raraTexform;
// a connected one takes its source's answer, also where the context has UV sets.
TEST_F(TextureBases, WhereTheUvComesFrom) {
    // One value lies above the range and one below. Wrapping takes 1.25 to 0.25 and -0.25 to 0.75,
    // which dropping the whole part alone would not do for the negative one.
    sets[0] = {1.25f, -0.25f};
    ctx.setUVs(sets);
    ctx.setNumUVs(16);
    ks::Node tex = make("color", "tex");
    ks::Node tf = make("texform", "tf");
    ks::Node rt = make("raraTexform", "rt");
    // The loop copies the node handles; preparing a copy prepares the node that the rows evaluate
    // later.
    for (ks::Node n : {tex, tf, rt}) ASSERT_TRUE(n.nodePrep());
    const struct {
        const ks::Node* node;
        ks::impl::NodeEvalFn fn;
        double u, v;
    } rows[] = {{&tex, textureEval, 0.25, 0.75},
                {&tf, texformEval, 1.25, -0.25},
                {&rt, raraTexformEval, 1.25, -0.25}};
    for (const auto& row : rows) {
        ks::Rgba c;
        ASSERT_TRUE(eval(row.fn, *row.node, "outColor", &c, &ctx));
        EXPECT_EQ(c.r, row.u) << row.node->type().buf();
        EXPECT_EQ(c.g, row.v) << row.node->type().buf();
    }
    // Through a texform that tiles twice without wrapping.
    ASSERT_TRUE(tf.input("repeat").setVec2({2, 2}));
    ASSERT_TRUE(tf.input("wrapU").setBool(false));
    ASSERT_TRUE(tf.input("wrapV").setBool(false));
    // The texform doubles (1.25, -0.25) to (2.5, -0.5). The texture must hand that on as it is;
    // wrapping it again would give (0.5, 0.5).
    ASSERT_TRUE(tex.input("uvCoord").connect(tf.output("outUV")));
    ASSERT_TRUE(tf.nodePrep());
    ASSERT_TRUE(tex.nodePrep());
    ks::Rgba c;
    ASSERT_TRUE(eval(textureEval, tex, "outColor", &c, &ctx));
    EXPECT_EQ(c.r, 2.5);
    EXPECT_EQ(c.g, -0.5);
}

// Records what an Eval saw of the context's UV sets.
struct UvProbe {
    // The members are static because the probe is installed as a plain function, which has no
    // object to keep its findings in.
    static inline VecT<2, float> seen[16];
    static inline uint64_t count = 0;
    static inline const VecT<2, float>* pointer = nullptr;
    // The values are copied, not just the pointer, since the context is expected to point back at
    // its own sets once the call is over. The k < 16 test keeps the copy inside seen whatever
    // count the context reports.
    static bool eval(ks::EvalCtx* ctx, void*) {
        pointer = ctx->uvs();
        count = ctx->numUVs();
        for (uint64_t k = 0; k < count && k < 16; ++k) seen[k] = ctx->uvs()[k];
        return true;
    }
};

TEST_F(TextureBases, ProjectionReplacesEveryUvSetDuringEval) {
    fillSets();
    ctx.localPositionValue = {0.3f, 0.7f, 0.0f};
    ctx.bboxValue = {{-1, -1, -1}, {1, 1, 1}};
    ks::Node n = make("checker", "chk");
    auto* impl = static_cast<ks::impl::Node*>(n.impl());
    for (const char* projection : {"surface", "planar"}) {
        SCOPED_TRACE(projection);
        ASSERT_TRUE(n.input("projection").setString(projection));
        ASSERT_TRUE(n.nodePrep());
        // Replaced after nodePrep, so the node has its prepared projection but ends in the probe.
        impl->evalFn = UvProbe::eval;
        // Cleared before each pass, so the surface comparison cannot pass on a pointer left from
        // an earlier call.
        UvProbe::pointer = nullptr;
        // The call goes through the output and not straight to an eval function, because the UV
        // sets are exchanged around the eval. The colour itself is of no interest; the probe
        // writes none.
        n.output("outColor").asRgba(&ctx);
        const bool surface = std::strcmp(projection, "surface") == 0;
        if (surface) {
            EXPECT_EQ(UvProbe::pointer, sets);
        } else {
            EXPECT_NE(UvProbe::pointer, sets);
            ASSERT_EQ(UvProbe::count, 16u);
            // One projected UV must fill all sixteen sets, so a node that reads set 5 sees the
            // same projection as one that reads set 0.
            for (int k = 1; k < 16; ++k) {
                EXPECT_EQ(UvProbe::seen[k].x, UvProbe::seen[0].x);
                EXPECT_EQ(UvProbe::seen[k].y, UvProbe::seen[0].y);
            }
            EXPECT_NE(UvProbe::seen[0].x, sets[0].x);
        }
        // Whichever projection ran, the context must have the caller's array back afterwards, or
        // the next node would read projected UVs.
        EXPECT_EQ(ctx.uvs(), sets);
    }
}

TEST_F(TextureBases, DefaultUvsHandSetsOnUnreduced) {
    ks::Node n = make("defaultUVs", "uvs");
    // Without any sets the answer is still true, with zeros; namedUV returns false in that case.
    ks::Vec2 v = vec2(defaultUVsEval, n, "uv3", true);  // no sets
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    fillSets();
    v = vec2(defaultUVsEval, n, "uv3", true);
    EXPECT_EQ(v.x, 3.25);
    EXPECT_EQ(v.y, -3.5);
    v = vec2(defaultUVsEval, n, "uv15", true);
    EXPECT_EQ(v.x, 15.25);
    fillSets(4);  // a context with four sets: uv4 and above are absent
    v = vec2(defaultUVsEval, n, "uv3", true);
    EXPECT_EQ(v.x, 3.25);
    v = vec2(defaultUVsEval, n, "uv4", true);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
}

TEST_F(TextureBases, NamedUvFollowsTheShadedTransform) {
    ks::Node n = make("namedUV", "named");
    ks::Node xf = make("xform", "xf");
    ks::Node unknown = make("xform", "other");
    // The test fills the channel map in the node's record by hand, so the lookup is checked apart
    // from whatever fills it.
    auto* r = static_cast<kn::NamedUVNodeInfo*>(static_cast<ks::impl::Node*>(n.impl())->userData);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->uvChannels.empty());
    // The key is the address of the transform's implementation as an integer, and the value is the
    // UV set to use.
    r->uvChannels.set(uint64_t(reinterpret_cast<uintptr_t>(xf.impl())), 2);
    // A near miss: the key lies 8 past the address that will be looked up. Only an exact match may
    // count, otherwise the answer would come from set 9 and not from set 0.
    r->uvChannels.set(uint64_t(reinterpret_cast<uintptr_t>(unknown.impl())) + 8, 9);

    ctx.xform = xf.impl();
    // The transform is mapped but there are no sets. Eval returns false and still overwrites the
    // seed with zeros.
    ks::Vec2 v = vec2(namedUVEval, n, "uv", false);  // no sets
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    fillSets();
    v = vec2(namedUVEval, n, "uv", true);
    EXPECT_EQ(v.x, 2.25);
    EXPECT_EQ(v.y, -2.5);
    // A transform without an entry falls back to set 0, and so does a null transform below.
    ctx.xform = unknown.impl();
    v = vec2(namedUVEval, n, "uv", true);
    EXPECT_EQ(v.x, 0.25);
    ctx.xform = nullptr;
    v = vec2(namedUVEval, n, "uv", true);
    EXPECT_EQ(v.x, 0.25);
    ctx.xform = xf.impl();
    // Two sets mean indices 0 and 1. A mapped set that is absent gives false and zero; it does not
    // fall back to set 0 as a missing entry does.
    fillSets(2);  // set 2 is absent
    v = vec2(namedUVEval, n, "uv", false);
    EXPECT_EQ(v.x, 0);
}

TEST_F(TextureBases, RandomColorIsOnePerInstance) {
    ks::Node n = make("randomColor", "rc");
    ASSERT_TRUE(n.nodePrep());
    auto colour = [&](uint64_t hash) {
        ctx.hashValue = hash;
        ks::Rgba c;
        EXPECT_TRUE(eval(randomColorEval, n, "outColor", &c, &ctx));
        return c;
    };
    const ks::Rgba a = colour(11), b = colour(12), again = colour(11);
    EXPECT_EQ(a.r, again.r);
    EXPECT_EQ(a.a, again.a);
    EXPECT_NE(a.r, b.r);
    // A generator seeded with the hash must give the same four numbers, drawn in the order r, g,
    // b, a. Another order or an extra draw would change the colour of every instance.
    hl::PcgRng rng(11);
    EXPECT_EQ(a.r, rng.uniformDouble());
    EXPECT_EQ(a.g, rng.uniformDouble());
    EXPECT_EQ(a.b, rng.uniformDouble());
    EXPECT_EQ(a.a, rng.uniformDouble());
    ctx.hashValue = 11;
    double alpha = -1, outA = -1, outAInv = -1;
    ASSERT_TRUE(eval(randomColorEval, n, "outAlpha", &alpha, &ctx));
    ASSERT_TRUE(eval(randomColorEval, n, "outA", &outA, &ctx));
    ASSERT_TRUE(eval(randomColorEval, n, "outAInv", &outAInv, &ctx));
    EXPECT_EQ(alpha, a.a);
    EXPECT_EQ(outA, alpha);
    EXPECT_EQ(outAInv, 1 - outA);
}

TEST_F(TextureBases, Texture3dInitNamesAMissingXform) {
    ks::Node n = make("checker", "chk");
    // The missing input makes init stop partway, which shows what a half-built record looks like.
    ASSERT_TRUE(n.removeInput("xform"));
    void* data = nullptr;
    {
        LogCapture log;
        EXPECT_FALSE(texture3dInit(n.impl(), &data));
        const std::string text = log.text();
        EXPECT_NE(text.find("Input 'xform' not found on node 'chk'."), std::string::npos) << text;
        EXPECT_NE(text.find("nodeInit() failed for xform"), std::string::npos) << text;
    }
    // A failed init still hands its record out, so the caller has to release it with
    // texture3dFree, which also clears the pointer.
    ASSERT_NE(data, nullptr);
    const auto& r = *static_cast<ks::impl::TextureState*>(data);
    EXPECT_NE(r.texture.outAInv.output, nullptr);  // the standard outputs came first
    // Members are filled in order: space comes before the xform and is set, while the xform input
    // that failed stays null.
    EXPECT_NE(r.space.input, nullptr);
    EXPECT_EQ(r.xform.input, nullptr);
    EXPECT_TRUE(texture3dFree(n.impl(), &data));
    EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace korvel_test
