/*
 * Tests how a texture node's "projection" and "space" texts become mode numbers, and how the
 * projection replaces the UVs that an Eval function sees. bind() attaches the state to the node's
 * inputs, refresh() reads the texts, and evalProjected() runs the function and then leaves the
 * context with its own UVs again. The first tests call these steps directly; the later ones reach
 * them through nodeInit(), nodePrep() and nodeEval(). In both, recordUv plays the Eval function
 * and reports what it was given through a Seen.
 */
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
    // The pointer shows whether the caller's array or the scratch array was passed, which the
    // values alone could not prove. The pair (-1, -1) marks a context without UVs.
    seen->ptr = ctx->uvs();
    seen->uv = ctx->uvs() ? ctx->uvs()[0] : Vec2f{-1, -1};
    return true;
}

// Adds the inputs that the state binds to a plain texture node. Passing false for withSpace leaves
// "space" out, which makes bind() fail. The identity transform keeps the position unchanged, so
// expected UVs can be worked out from it directly.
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
    // Mode 1 was already set by "uniform", so this holds whether an unknown name keeps the last
    // mode or falls back to 1.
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
    EXPECT_STREQ(state.texture.outAInv.name.buf(), "outAInv");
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
    // The order matters: outer is stashed before surface becomes current. evalProjected() must
    // bring surface back without using up or overwriting this stash, or the unstash at the end
    // would not return outer.
    ctx.stashUVs();  // a caller's own stash
    ctx.setUVs(surface);
    ASSERT_TRUE(state.evalProjected(&ctx, recordUv, &seen));
    EXPECT_EQ(seen.ptr, ctx.scratchUVs());
    // From the local position (0.1, 0.2, 0), u is 0.1 + 0.5 = 0.6 and v is 0.5 - 0.2 = 0.3. The
    // surface pair (0.25, 0.75) plays no part.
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
    // A projecting mode is requested on purpose: the unbound state has to ignore it and pass the
    // surface array through.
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

// Node types deriving from texture3d get their state at Init and use it in Prep and Eval.
class NodeTextureState : public GraphScene {
public:
    NodeTextureState() {
        LogCapture quiet;
        // The && keeps an earlier failure of the base fixture and skips the parsing then.
        // checker3d has no inputs of its own here and gets them from its base, texture3d.
        defined = defined && gimpl::parseKnd(scene, hl::String(R"({"texture3d": {"inputs": {
            "projection": {"type": "string", "value": "surface"},
            "space": {"type": "string", "value": "object"}, "xform": {"type": "mat4"}}},
          "checker3d": {"bases": ["texture3d"]}})"),
                                             nullptr);
    }
    gimpl::Node* checker(const char* name) {
        gimpl::Node* t = make("checker3d", name);
        if (!t) return nullptr;
        in(t, "xform")->setMat4(Mat4::identity());
        // Set by hand so that nodeEval() reports the UVs it passes on.
        t->evalFn = recordUv;
        return t;
    }
};

TEST_F(NodeTextureState, EvalProjectsOnlyForTexture3dNodes) {
    ASSERT_TRUE(defined);
    gimpl::Node* t = checker("tex");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->texture3d);  // bound when the node was created
    ASSERT_NE(t->textureState(), nullptr);
    EXPECT_TRUE(t->textureState()->bound());

    const Vec2f surface[1] = {{0.25f, 0.75f}};
    EvalCtx ctx;
    ctx.setUVs(surface);
    ctx.setNumUVs(1);
    ctx.setLocalPosition({0.1, 0.2, 0.0});
    Seen seen;
    ASSERT_TRUE(t->nodePrep());
    ASSERT_TRUE(t->nodeEval(&ctx, &seen, nullptr));
    EXPECT_EQ(seen.ptr, surface);  // "surface" leaves the UVs alone

    in(t, "projection")->setString(str("PLANAR"));
    // nodePrep() refreshes the state, so it must run after the text changes and before the next
    // nodeEval().
    ASSERT_TRUE(t->nodePrep());
    EXPECT_EQ(t->textureState()->projectionMode, 2);
    ASSERT_TRUE(t->nodeEval(&ctx, &seen, nullptr));
    EXPECT_EQ(seen.ptr, ctx.scratchUVs());
    EXPECT_FLOAT_EQ(seen.uv.x, 0.6f);
    EXPECT_FLOAT_EQ(seen.uv.y, 0.3f);
    EXPECT_EQ(ctx.uvs(), surface);  // restored after Eval

    // A node that only carries the same inputs is no texture3d node and never projects.
    gimpl::Node* plain = texture3d(*this, "plain", true);
    // The inputs were added after the node was created, so init runs again with them in place. It
    // still makes no state, because the type "texture" does not derive from texture3d.
    plain->nodeInit();
    plain->evalFn = recordUv;
    in(plain, "projection")->setString(str("planar"));
    EXPECT_FALSE(plain->texture3d);
    EXPECT_EQ(plain->textureState(), nullptr);
    ASSERT_TRUE(plain->nodePrep());
    ASSERT_TRUE(plain->nodeEval(&ctx, &seen, nullptr));
    EXPECT_EQ(seen.ptr, surface);
}

TEST_F(NodeTextureState, MissingInputAtInitSwitchesProjectionOff) {
    ASSERT_TRUE(defined);
    gimpl::Node* t = checker("flat");
    ASSERT_NE(t, nullptr);
    // The node was bound when it was created. Removing the input and running init again forces a
    // new bind, which fails, yet nodeInit() still returns true: the node stays usable and merely
    // loses its projection.
    ASSERT_TRUE(t->removeInput(hl::String("space")));
    {
        LogCapture log;
        EXPECT_TRUE(t->nodeInit());
        EXPECT_NE(log.text().find("Input 'space' not found on node 'flat'."), std::string::npos);
    }
    in(t, "projection")->setString(str("cubic"));
    ASSERT_TRUE(t->nodePrep());
    EXPECT_EQ(t->textureState()->projectionMode, 0);  // never refreshed while unbound
    const Vec2f surface[1] = {{0.5f, 0.5f}};
    EvalCtx ctx;
    ctx.setUVs(surface);
    ctx.setNumUVs(1);
    Seen seen;
    ASSERT_TRUE(t->nodeEval(&ctx, &seen, nullptr));
    EXPECT_EQ(seen.ptr, surface);
}

}  // namespace
}  // namespace korvel_test
