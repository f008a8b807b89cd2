// triplanar: three colour inputs, one per axis, each read at its own plane's UV and mixed by
// the orientation of the surface. The node runs its projection itself, once per call.
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;
using hl::korvel_sdk::impl::ProjectionResult;

bool triplanarInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<TriplanarNodeInfo>(node, userData, texture3dInit);
}

bool triplanarPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<TriplanarNodeInfo>(node, userData, texture3dPrep)) return false;
    auto& r = *static_cast<TriplanarNodeInfo*>(userData);
    r.xConnected = r.xAxis.input->connected();
    r.yConnected = r.yAxis.input->connected();
    r.zConnected = r.zAxis.input->connected();
    return true;
}

namespace {

// Reads an axis input with every UV set of the context at one plane's UV.
Rgba readAtPlane(const NodeInfoInput<Rgba>& axis, EvalCtx* ctx, hl::math::Vec2f* sets,
                 const hl::math::Vec2& uv) {
    for (uint32_t k = 0; k < EvalCtx::kScratchUVCount; ++k) sets[k] = {float(uv.x), float(uv.y)};
    return readInput(axis, ctx);
}

}  // namespace

bool triplanarEval(EvalCtx* ctx, void* out) {
    const TriplanarNodeInfo* rec = nodeInfoOf<TriplanarNodeInfo>(ctx);
    if (!rec) return false;
    const TriplanarNodeInfo& r = *rec;
    const ProjectionResult res = hl::korvel_sdk::impl::evalProjection(ctx, r.texture);

    // The axis textures read their UV from the context: point it at the planes' UVs.
    hl::math::Vec2f planes[EvalCtx::kScratchUVCount];
    const hl::math::Vec2f* savedSets = ctx->uvs();
    const uint8_t savedCount = ctx->uvCount;
    ctx->setUVs(planes);
    ctx->setNumUVs(uint8_t(EvalCtx::kScratchUVCount));
    const bool ownY = r.yConnected || !r.xConnected, ownZ = r.zConnected || !r.xConnected;
    const Rgba cx = readAtPlane(r.xAxis, ctx, planes, res.face[0]);
    const Rgba cy = readAtPlane(ownY ? r.yAxis : r.xAxis, ctx, planes, res.face[1]);
    const Rgba cz = readAtPlane(ownZ ? r.zAxis : r.xAxis, ctx, planes, res.face[2]);
    ctx->setUVs(savedSets);
    ctx->setNumUVs(savedCount);

    const Rgba& d = res.dominantAxis == 0 ? cx : (res.dominantAxis == 1 ? cy : cz);
    const double b = readInput(r.blend, ctx);
    // The weights are not normalised: between two axes the mix is brighter than either.
    const hl::math::Vec3& w = res.normalAbs;
    const auto mix = [&](double dc, double x, double y, double z) {
        return (1 - b) * dc + b * (w.x * x + w.y * y + w.z * z);
    };
    const Rgba c{mix(d.r, cx.r, cy.r, cz.r), mix(d.g, cx.g, cy.g, cz.g), mix(d.b, cx.b, cy.b, cz.b),
                 mix(d.a, cx.a, cy.a, cz.a)};
    if (r.outVector.is(ctx)) return writeResult(out, Vec3{c.r, c.g, c.b});
    if (r.outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - c.r, 1 - c.g, 1 - c.b});
    return writeTextureOutput(r.texture.texture, ctx, c, out);
}

bool triplanarFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
