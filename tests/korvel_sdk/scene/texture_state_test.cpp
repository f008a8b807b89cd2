#include "korvel_sdk/impl/texture_state.h"

#include "graph_defs.h"
#include "korvel_sdk/eval_ctx.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::EvalCtx;
using hl::math::Vec2f;

// Records the first UV pair and the pointer that the Eval function sees.
struct Seen {
    Vec2f uv;
    const Vec2f* ptr = nullptr;
};
bool recordUv(EvalCtx* ctx, void* out) {
    auto* seen = static_cast<Seen*>(out);
    seen->ptr = ctx->uvs();
    seen->uv = ctx->uvs() ? ctx->uvs()[0] : Vec2f{-1, -1};
    return true;
}

gimpl::Node* texture3d(GraphScene& g, const char* name, bool withSpace) {
    gimpl::Node* t = g.make("texture", name);
    t->createInput(hl::String("projection"), AttrType::String);
    if (withSpace) t->createInput(hl::String("space"), AttrType::String);
    t->createInput(hl::String("xform"), AttrType::Mat4);
    static_cast<gimpl::Input*>(t->findInput(hl::String("xform")))->setMat4(Mat4::identity());
    return t;
}

class TextureState : public GraphScene {};

TEST_F(TextureState, ModesFromTextInAnyCase) {
    ASSERT_TRUE(defined);
    gimpl::Node* t = texture3d(*this, "tex", true);
    gimpl::TextureState state;
    state.bind(t);
    ASSERT_TRUE(state.bound());
    in(t, "projection")->setString(str("SPHERICAL"));
    in(t, "space")->setString(str("uniform"));
    state.refresh();
    EXPECT_EQ(state.projectionMode, 3);
    EXPECT_EQ(state.spaceMode, 1);
    in(t, "space")->setString(str("whatever"));
    in(t, "projection")->setString(str("screenfit"));
    state.refresh();
    EXPECT_EQ(state.spaceMode, 1);
    EXPECT_EQ(state.projectionMode, 6);
    in(t, "space")->setString(str("World"));
    in(t, "projection")->setString(str("surface"));
    state.refresh();
    EXPECT_EQ(state.spaceMode, 2);
    EXPECT_EQ(state.projectionMode, 0);
    EXPECT_STREQ(state.outputs.names[15].buf(), "outAInv");
}

TEST_F(TextureState, ProjectionReplacesTheUvsForEvalOnly) {
    ASSERT_TRUE(defined);
    gimpl::Node* t = texture3d(*this, "tex", true);
    gimpl::TextureState state;
    state.bind(t);
    in(t, "projection")->setString(str("surface"));
    in(t, "space")->setString(str("object"));
    state.refresh();

    const Vec2f surface[1] = {{0.25f, 0.75f}};
    EvalCtx ctx;
    ctx.setUVs(surface);
    ctx.setNumUVs(1);
    ctx.setLocalPosition({0.1, 0.2, 0.0});
    Seen seen;
    ASSERT_TRUE(state.evalProjected(&ctx, recordUv, &seen));
    EXPECT_EQ(seen.ptr, surface);  // surface: unchanged

    in(t, "projection")->setString(str("planar"));
    state.refresh();
    const Vec2f outer[1] = {{9, 9}};
    ctx.setUVs(outer);
    ctx.stashUVs();  // a caller's own stash
    ctx.setUVs(surface);
    ASSERT_TRUE(state.evalProjected(&ctx, recordUv, &seen));
    EXPECT_EQ(seen.ptr, ctx.scratchUVs());
    EXPECT_FLOAT_EQ(seen.uv.x, 0.6f);  // planar: (x + 0.5, 0.5 - y)
    EXPECT_FLOAT_EQ(seen.uv.y, 0.3f);
    EXPECT_EQ(ctx.uvs(), surface);  // restored
    ctx.unstashUVs();
    EXPECT_EQ(ctx.uvs(), outer);  // the caller's stash survived
}

TEST_F(TextureState, MissingInputLogsAndNeverProjects) {
    ASSERT_TRUE(defined);
    gimpl::Node* t = texture3d(*this, "flat", false);
    gimpl::TextureState state;
    {
        LogCapture log;
        state.bind(t);
        EXPECT_NE(log.text().find("Input 'space' not found on node 'flat'."), std::string::npos);
    }
    EXPECT_FALSE(state.bound());
    in(t, "projection")->setString(str("cubic"));
    state.refresh();
    const Vec2f surface[1] = {{0.5f, 0.5f}};
    EvalCtx ctx;
    ctx.setUVs(surface);
    ctx.setNumUVs(1);
    Seen seen;
    state.evalProjected(&ctx, recordUv, &seen);
    EXPECT_EQ(seen.ptr, surface);
}

}  // namespace
}  // namespace korvel_test
