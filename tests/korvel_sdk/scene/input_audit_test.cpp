/*
 * Covers edge cases of inputs and outputs: what an eval function finds in its context, how a UV
 * input picks up the shading point, how definitions arise on inputs without a type, and how an
 * impossible buffer size is turned down. The evaluation test works through a recording function
 * installed on the source node, while the others set a value or limit and read it back.
 */
#include "graph_test_util.h"
#include "korvel_sdk/eval_ctx.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::EvalCtx;

// What the Eval function saw of its context, and the caller's output at the time of the call.
struct Seen {
    const hl::korvel_sdk::interfaces::IOutput* output = nullptr;
    const void* data = nullptr;
    int calls = 0;
};
// evalFn is a plain function pointer and can carry no state, so the recorder writes here. The test
// clears it before each evaluation, which is why calls is 1 after the second one and not 2.
Seen g_seen;

bool evalRecording(EvalCtx* ctx, void* out) {
    g_seen.output = ctx->output();
    g_seen.data = ctx->data();
    ++g_seen.calls;
    *static_cast<double*>(out) = 0.5;
    return true;
}

TEST(OutputEvaluation, ContextNamesTheOutputAndIsPutBack) {
    Graph g;
    Node* src = g.add("src");
    src->evalFn = evalRecording;
    int record = 0;
    src->userData = &record;
    Output* out = makeOutput(src, "out", AttrType::Real);
    Node* dst = g.add("dst");
    Output* callerOut = makeOutput(dst, "out", AttrType::Real);
    Input* in = makeInput(dst, "x", AttrType::Real);
    ASSERT_TRUE(in->connect(out));

    EvalCtx ctx;
    // The caller's output is set first so that the test can tell putting it back from merely
    // clearing it. Reading in then evaluates src under the same context, which names out for the
    // length of the call.
    ctx.setOutput(callerOut);
    g_seen = {};
    double d = 0;
    ASSERT_TRUE(in->asReal(d, true, &ctx));
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(g_seen.output, out);
    EXPECT_EQ(g_seen.data, &record);
    EXPECT_EQ(ctx.output(), callerOut);
    EXPECT_EQ(ctx.data(), nullptr);  // the caller's node has no record

    // Without a context a default one serves.
    g_seen = {};
    d = 0;
    EXPECT_TRUE(out->asReal(&d, nullptr));
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(g_seen.output, out);
    EXPECT_EQ(g_seen.calls, 1);
    src->userData = nullptr;  // the record is the test's own
}

TEST(InputReaders, UvCoordTakesTheShadingPointsFirstPair) {
    Graph g;
    Node* plain = g.add("plain");
    Node* tf = g.add("tf", "texform");
    // The second pair is far from the first, so reading the wrong entry would show at once.
    const hl::math::VecT<2, float> uvs[2] = {{1.25f, -0.25f}, {9.0f, 9.0f}};
    EvalCtx ctx;
    ctx.setUVs(uvs);
    ctx.setNumUVs(2);
    struct Case {
        Node* node;
        const char* name;
        bool evaluate;
        EvalCtx* ctx;
        double u, v;
    };
    // On an ordinary node the pair is wrapped into the unit square by dropping the whole part:
    // 1.25 becomes 0.25, and -0.25 becomes 0.75. A node of type "texform" gets the pair unwrapped.
    // The remaining rows each take away one condition and fall back to the input's own value.
    const Case cases[] = {
        {plain, "uvCoord", true, &ctx, 0.25, 0.75},  {tf, "uvCoord", true, &ctx, 1.25, -0.25},
        {plain, "uvCoord", false, &ctx, 3.0, 4.0},    // no evaluation: the own value
        {plain, "uvCoord", true, nullptr, 3.0, 4.0},  // no shading point
        {plain, "other", true, &ctx, 3.0, 4.0},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k++);
        Input* in = static_cast<Input*>(c.node->findInputByName(hl::String(c.name)));
        // Rows share nodes, so an input made for one row is found again by the next, and the value
        // is set anew each time.
        if (!in) in = makeInput(c.node, c.name, AttrType::Vec2);
        ASSERT_TRUE(in->setVec2({3.0, 4.0}));
        hl::korvel_sdk::Vec2 out;
        EXPECT_TRUE(in->asVec2(out, c.evaluate, c.ctx));
        EXPECT_EQ(out.x, c.u);
        EXPECT_EQ(out.y, c.v);
    }
}

}  // namespace
}  // namespace korvel_test

namespace korvel_test {
namespace {

TEST(InputMetadata, FirstLimitOnANullInputTakesTheMembersType) {
    Graph g;
    Node* n = g.add("n");
    Input* r = makeInput(n, "r", AttrType::Null);
    // The definition takes its type from the value, here Real, while the input itself stays Null.
    // The maximum below does the same with a Vec3.
    EXPECT_TRUE(r->setDefaultValue(0.5));
    double d = 0;
    EXPECT_TRUE(r->defaultValue(d));
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(r->type(), AttrType::Null);

    Input* v = makeInput(n, "v", AttrType::Null);
    EXPECT_TRUE(v->setMaxValue(hl::korvel_sdk::Vec3(1, 2, 3)));
    hl::korvel_sdk::Vec3 m;
    EXPECT_TRUE(v->maxValue(m));
    EXPECT_EQ(m.z, 3.0);
}

}  // namespace
}  // namespace korvel_test

namespace korvel_test {
namespace {

TEST(InputMetadata, DefaultTextOfTypesWithoutOneAndWithoutDefinition) {
    Graph g;
    Node* n = g.add("n");
    Input* r = makeInput(n, "r", AttrType::Real);
    // With the definition removed, the text comes from the input's type alone, which for Real is a
    // zero.
    r->setAttrInfo(nullptr);
    EXPECT_EQ(r->defaultToString(), hl::String("0f"));
    EXPECT_EQ(makeInput(n, "b", AttrType::Buffer)->defaultToString(), hl::String("null"));
    EXPECT_EQ(makeInput(n, "o", AttrType::Object)->defaultToString(), hl::String("null"));
    EXPECT_EQ(makeInput(n, "m", AttrType::Node)->defaultToString(), hl::String("null"));
}

}  // namespace
}  // namespace korvel_test

namespace korvel_test {
namespace {

TEST(InputSetters, BufferCountWhoseSizeWrapsIsRefused) {
    Graph g;
    Node* n = g.add("n");
    Input* b = makeInput(n, "pts", AttrType::Buffer);
    float data[4] = {1, 2, 3, 4};
    hl::BufRef huge{};
    huge.ptr = data;
    huge.type = hl::DataType::Float;
    huge.count = uint64_t(1) << 62;  // × 4 bytes wraps to 0
    // The stride offers no protection either, as 2^62 × 8 also wraps to 0. The refusal has to come
    // before any copying, because data holds only four floats.
    huge.stride = 8;
    LogCapture log;
    EXPECT_FALSE(b->setBuffer(huge));
    EXPECT_NE(log.text().find("Out of memory setting n.pts."), std::string::npos);
    hl::BufRef now{};
    ASSERT_TRUE(b->asBuffer(now, false, nullptr));
    EXPECT_EQ(now.count, 0u);
}

}  // namespace
}  // namespace korvel_test
