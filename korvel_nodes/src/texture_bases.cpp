// The two abstract texture types: "texture" (the UV input and the sixteen standard outputs) and
// "texture3d" (the projection inputs). Their Init and Prep are also the first steps of every
// type built on them; the standard outputs are answered from one colour by one helper.
#include <algorithm>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;
using hl::korvel_sdk::impl::TextureOutputs;
using hl::korvel_sdk::impl::TextureState;

namespace hl::korvel_nodes {

bool writeTextureOutput(const TextureOutputs& t, const EvalCtx* ctx, const Rgba& c, void* out) {
    constexpr double kThird = 0.3333333333333333;
    if (t.outColor.is(ctx)) return writeResult(out, c);
    if (t.outAlpha.is(ctx) || t.outA.is(ctx)) return writeResult(out, c.a);
    if (t.outAverage.is(ctx)) return writeResult(out, (c.r + (c.g + c.b)) * kThird);
    if (t.outColorInv.is(ctx)) return writeResult(out, Rgba{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a});
    if (t.outAlphaInv.is(ctx) || t.outAInv.is(ctx)) return writeResult(out, 1 - c.a);
    if (t.outAverageInv.is(ctx)) {
        return writeResult(out, ((1 - c.r) + (1 - c.g) + (1 - c.b)) * kThird);
    }
    if (t.outR.is(ctx)) return writeResult(out, c.r);
    if (t.outG.is(ctx)) return writeResult(out, c.g);
    if (t.outB.is(ctx)) return writeResult(out, c.b);
    if (t.outRInv.is(ctx)) return writeResult(out, 1 - c.r);
    if (t.outGInv.is(ctx)) return writeResult(out, 1 - c.g);
    if (t.outBInv.is(ctx)) return writeResult(out, 1 - c.b);
    if (t.outMin.is(ctx)) return writeResult(out, std::min(c.r, std::min(c.g, c.b)));
    if (t.outMax.is(ctx)) return writeResult(out, std::max(c.r, std::max(c.g, c.b)));
    return false;
}

}  // namespace hl::korvel_nodes

bool textureInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<TextureOutputs>(node, userData);
}

bool texturePrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<TextureOutputs>(node, userData);
}

// The colour (u, v, 0, 1). A texture3d node's projection is already in the context's UVs.
bool textureEval(EvalCtx* ctx, void* out) {
    const TextureOutputs* r = nodeInfoOf<TextureOutputs>(ctx);
    if (!r) return false;
    const Vec2 uv = readInput(r->uvCoord, ctx);
    return writeTextureOutput(*r, ctx, Rgba{uv.x, uv.y, 0, 1}, out);
}

bool textureFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

bool texture3dInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<TextureState>(node, userData, textureInit);
}

bool texture3dPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<TextureState>(node, userData, texturePrep)) return false;
    static_cast<TextureState*>(userData)->prepProjection();
    return true;
}

bool texture3dEval(EvalCtx* ctx, void* out) { return textureEval(ctx, out); }

bool texture3dFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
