/*
 * Checks the context object that evaluation passes to a node's eval function: its defaults, usage
 * flags, storage of doubles as floats, UV scratch and stash, and the output and data record it
 * names. The earlier tests set a value through one accessor and read it back through another or
 * through the public field behind it. The last one builds a small graph, since the data pointer is
 * derived from the node that owns the current output, and then checks that the scope objects put
 * things back.
 */
#include "korvel_sdk/eval_ctx.h"

#include "graph_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::CamCtx;
using hl::korvel_sdk::EvalCtx;
namespace math = hl::math;

TEST(EvalCtx, DefaultsAndSharedCamera) {
    EvalCtx ctx;
    EXPECT_EQ(ctx.transform(), math::Mat4::identity());
    EXPECT_EQ(ctx.tangentFrame(), math::Mat3::identity());
    EXPECT_EQ(ctx.bbox(), math::Aabb{});
    EXPECT_EQ(ctx.numUVs(), 0u);
    EXPECT_EQ(ctx.uvs(), nullptr);
    EXPECT_EQ(ctx.hash(), 0u);
    EXPECT_EQ(ctx.data(), nullptr);
    EXPECT_EQ(ctx.output(), nullptr);
    const CamCtx& cam = ctx.camCtx();
    EXPECT_EQ(&cam, &EvalCtx().camCtx());  // one shared default
    EXPECT_EQ(cam.distance, 8.0f);
    EXPECT_EQ(cam.cameraValue, 42.0f);
    EXPECT_EQ(cam.frame, math::Mat4f::identity());
    EXPECT_EQ(ctx.envCtx().value, 0u);
    EXPECT_EQ(ctx.hitCtx().value, 0u);
    // With no projection set, getScreenUV() must return false and leave its result alone, so uv
    // starts with values the call could not produce by clearing it.
    hl::math::Pos2 uv{3, 4};
    EXPECT_FALSE(cam.getScreenUV({1, 2, 3}, &uv));
    EXPECT_EQ(uv, (hl::math::Pos2{3, 4}));

    CamCtx own;
    own.distance = 2.0f;
    ctx.camCtxPtr = &own;
    EXPECT_EQ(ctx.camCtx().distance, 2.0f);
}

// The camera arrives as an untyped pointer, here to a double. Returning it as the second
// coordinate shows that both arguments got through: world x 4 and tag 0.75 give {2, 0.75}.
bool projectHalf(void* camera, const hl::math::Pos3* world, hl::math::Pos2* uv) {
    *uv = {world->x * 0.5, *static_cast<double*>(camera)};
    return true;
}

TEST(EvalCtx, ScreenProjectionCallsTheCamera) {
    CamCtx cam;
    double tag = 0.75;
    cam.project = projectHalf;
    hl::math::Pos2 uv;
    EXPECT_FALSE(cam.getScreenUV({4, 0, 0}, &uv));  // no camera object
    cam.camera = &tag;
    EXPECT_TRUE(cam.getScreenUV({4, 0, 0}, &uv));
    EXPECT_EQ(uv, (hl::math::Pos2{2, 0.75}));
}

TEST(EvalCtx, Flags) {
    EvalCtx ctx;
    // The linear flag has no state of its own: setting it turns on scalar and normal, and reading
    // it gives 1 while either is on. Hence it stays 1 with normal cleared, drops to 0 once scalar
    // goes too, and returns with normal alone.
    ctx.setForLinear(true);
    EXPECT_EQ(ctx.isForScalar(), 1);
    EXPECT_EQ(ctx.isForNormal(), 1);
    EXPECT_EQ(ctx.isForLinear(), 1);
    ctx.setForNormal(false);
    EXPECT_EQ(ctx.isForNormal(), 0);
    EXPECT_EQ(ctx.isForLinear(), 1);  // the scalar flag remains
    ctx.setForScalar(false);
    EXPECT_EQ(ctx.isForLinear(), 0);
    ctx.setForNormal(true);
    EXPECT_EQ(ctx.isForLinear(), 1);
    EXPECT_EQ(ctx.isForScalar(), 0);
}

TEST(EvalCtx, ConversionsBetweenDoubleAndFloat) {
    EvalCtx ctx;
    // The numbers in this test have exact float forms, so the trip from double to float and back
    // can be compared for equality. A value such as 0.1 would come back changed.
    ctx.setTangentFrame(math::Mat3{{0.5, 1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(ctx.tangentFrameValue[0], 0.5f);
    EXPECT_EQ(ctx.tangentFrame()[8], 8.0);
    ctx.setBbox({{-1, -2, -3}, {1, 2, 3}});
    EXPECT_EQ(ctx.bbox(), (math::Aabb{{-1, -2, -3}, {1, 2, 3}}));
    ctx.setLocalPosition({0.25, 0.5, 0.75});
    EXPECT_EQ(ctx.localPosition(), (math::Pos3{0.25, 0.5, 0.75}));
}

TEST(EvalCtx, ScratchAndStash) {
    EvalCtx ctx;
    const math::Vec2f surface[2] = {{0.1f, 0.2f}, {0.3f, 0.4f}};
    ctx.setUVs(surface);
    ctx.setNumUVs(2);
    EXPECT_EQ(ctx.numUVs(), 2u);

    ctx.stashUVs();
    EXPECT_EQ(ctx.uvs(), ctx.scratchUVs());
    EXPECT_EQ(ctx.numUVs(), 16u);  // whatever the stored count
    ctx.setUV0(0.5, 0.25);
    EXPECT_EQ(ctx.scratchUVs()[0], (math::Vec2f{0.5f, 0.25f}));
    ctx.stashUVs();  // one level deep: the stash now holds the scratch array
    ctx.unstashUVs();
    EXPECT_EQ(ctx.uvs(), ctx.scratchUVs());
    EXPECT_EQ(ctx.stashedUvs, nullptr);

    // The nested stash overwrote the saved pointer to surface, so it has to be set again before
    // one stash and unstash can return it. The stored count of 2 was never lost and needs no
    // second call.
    ctx.setUVs(surface);
    ctx.stashUVs();
    ctx.unstashUVs();
    EXPECT_EQ(ctx.uvs(), surface);
    EXPECT_EQ(ctx.numUVs(), 2u);

    // A copy keeps the source's pointers: its UV pointer still names the source's scratch.
    ctx.useScratchUVs();
    EvalCtx copy = ctx;
    EXPECT_EQ(copy.uvs(), ctx.scratchUVs());
    // The count of 16 applies only while the pointer names the context's own scratch array. The
    // copy points to ctx's array instead, so it reports the stored 2, and that pointer is good
    // only as long as ctx lives.
    EXPECT_EQ(copy.numUVs(), 2u);
    EXPECT_EQ(ctx.numUVs(), 16u);
}

TEST(EvalCtx, MakeAndScopesFollowConnections) {
    Graph g;
    Node* src = g.add("src");
    Node* dst = g.add("dst");
    int srcRecord = 1, other = 2;
    src->userData = &srcRecord;
    Output* out = makeOutput(src, "out", AttrType::Real);
    Input* in = makeInput(dst, "x", AttrType::Real);

    EvalCtx loose = EvalCtx::make(in);  // unconnected
    EXPECT_EQ(loose.input(), in);
    EXPECT_EQ(loose.output(), nullptr);
    EXPECT_EQ(loose.data(), nullptr);

    ASSERT_TRUE(in->connect(out));
    EvalCtx ctx = EvalCtx::make(in);
    EXPECT_EQ(ctx.output(), out);
    EXPECT_EQ(ctx.data(), &srcRecord);
    EXPECT_EQ(EvalCtx::make(static_cast<const hl::korvel_sdk::interfaces::IOutput*>(out)).data(),
              &srcRecord);
    ctx.setInput(nullptr);
    EXPECT_EQ(ctx.output(), nullptr);
    EXPECT_EQ(ctx.data(), nullptr);

    ctx.setOutput(out);
    {
        EvalCtx::DataScope scope(&ctx, &other);
        EXPECT_EQ(ctx.data(), &other);
    }
    EXPECT_EQ(ctx.data(), &srcRecord);
    {
        EvalCtx::EvalScope scope(&ctx, nullptr);
        EXPECT_EQ(ctx.output(), nullptr);
        EXPECT_EQ(ctx.data(), nullptr);
        ctx.setData(&other);  // not restored: the scope recomputes from the output
    }
    EXPECT_EQ(ctx.output(), out);
    EXPECT_EQ(ctx.data(), &srcRecord);
    EvalCtx::DataScope none(nullptr, &other);  // a null context is left alone
    in->disconnect();
    // srcRecord is a local variable, so the node lets go of it before g, declared first and
    // therefore destroyed last, releases the nodes.
    src->userData = nullptr;
}

}  // namespace
}  // namespace korvel_test
