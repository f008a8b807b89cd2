// color: a constant colour texture, its hue and value shifted per shaded instance when it has
// a variation.
#include <cmath>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

bool colorInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<ColorNodeInfo>(node, userData, textureInit);
}

// A connected variation is asked once without a context: 0 there switches the variation off
// for the render.
bool colorPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<ColorNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<ColorNodeInfo*>(userData);
    r->variationActive = std::fabs(prepInput(r->variation)) >= 1e-12;
    return true;
}

bool colorEval(EvalCtx* ctx, void* out) {
    const ColorNodeInfo* r = nodeInfoOf<ColorNodeInfo>(ctx);
    if (!r) return false;
    Rgba c = readInput(r->color, ctx);
    if (r->variationActive) c = applyColorVariation(c, readInput(r->variation, ctx), ctx->hash());
    return writeTextureOutput(r->texture, ctx, c, out);
}

bool colorFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
