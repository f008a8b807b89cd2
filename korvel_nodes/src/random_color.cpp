// randomColor: one colour per shaded instance, drawn from a generator seeded with the
// context's hash, so it is the same at every point of the instance and in every render.
#include "hl/random.h"
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;
using hl::korvel_sdk::impl::TextureOutputs;

bool randomColorInit(interfaces::INode* node, void** userData) {
    return textureInit(node, userData);
}

bool randomColorPrep(interfaces::INode* node, void* userData) {
    return texturePrep(node, userData);
}

bool randomColorEval(EvalCtx* ctx, void* out) {
    const TextureOutputs* r = nodeInfoOf<TextureOutputs>(ctx);
    if (!r) return false;
    hl::PcgRng rng(ctx->hash());
    Rgba c;
    c.r = rng.uniformDouble();
    c.g = rng.uniformDouble();
    c.b = rng.uniformDouble();
    c.a = rng.uniformDouble();
    return writeTextureOutput(*r, ctx, c, out);
}

bool randomColorFree(interfaces::INode* node, void** userData) {
    return textureFree(node, userData);
}
