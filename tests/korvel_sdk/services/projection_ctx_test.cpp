// Texture projection from an evaluation context and a node's texture state.
#include "../scene/graph_defs.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/impl/texture_state.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::EvalCtx;

// The upstream transform: a uniform scale of 2, or a failed evaluation.
bool g_failTransform = false;
bool scaleTwo(EvalCtx*, void* result) {
    if (g_failTransform) return false;
    Mat4 m = Mat4::identity();
    m[0] = m[5] = m[10] = 2.0;
    *static_cast<Mat4*>(result) = m;
    return true;
}

class ProjectionFromState : public GraphScene {};

TEST_F(ProjectionFromState, ConnectedTransformIsEvaluatedAtTheContext) {
    ASSERT_TRUE(defined);
    gimpl::Node* tex = make("texture", "tex");
    tex->createInput(str("projection"), AttrType::String);
    tex->createInput(str("space"), AttrType::String);
    tex->createInput(str("xform"), AttrType::Mat4);
    in(tex, "projection")->setString(str("planar"));
    in(tex, "space")->setString(str("object"));
    in(tex, "xform")->setMat4(Mat4::identity());
    gimpl::TextureState state;
    state.bind(tex);
    ASSERT_TRUE(state.bound());

    EvalCtx ctx;
    ctx.setLocalPosition({0.5, 0.5, 0.0});

    // Constant: the cached identity gives planar (x + 0.5, 0.5 - y).
    state.refresh();
    hl::korvel_sdk::impl::ProjectionResult r = gimpl::evalProjection(&ctx, state);
    EXPECT_DOUBLE_EQ(r.uv.x, 1.0);
    EXPECT_DOUBLE_EQ(r.uv.y, 0.0);
    EXPECT_EQ(r.face[0], r.uv);  // not cubic: every face gives the final pair

    // Connected: the upstream scale halves the position.
    gimpl::Node* source = make("node", "scaler");
    auto* out = static_cast<gimpl::Output*>(source->createOutput(str("out"), AttrType::Mat4));
    source->evalFn = scaleTwo;
    ASSERT_TRUE(in(tex, "xform")->connect(out));
    state.refresh();
    EXPECT_FALSE(state.xform.isConstant);
    r = gimpl::evalProjection(&ctx, state);
    EXPECT_DOUBLE_EQ(r.uv.x, 0.75);
    EXPECT_DOUBLE_EQ(r.uv.y, 0.25);

    // A failed evaluation falls back to the cached matrix.
    g_failTransform = true;
    r = gimpl::evalProjection(&ctx, state);
    g_failTransform = false;
    EXPECT_DOUBLE_EQ(r.uv.x, 1.0);
    EXPECT_DOUBLE_EQ(r.uv.y, 0.0);
}

}  // namespace
}  // namespace korvel_test
