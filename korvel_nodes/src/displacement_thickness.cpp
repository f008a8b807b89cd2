// The displacement map (a vector along the shading normal scaled by the map's red channel) and
// the thickness map (a factor onto a range given in micrometres).
#include <algorithm>
#include <cmath>

#include "normal_texture_helpers.h"

using namespace hl::korvel_nodes;

bool displacementMapInit(interfaces::INode* node, void** userData) {
    if (!initNodeInfo<DisplacementMapNodeInfo>(node, userData, fileTextureInit)) return false;
    auto* r = static_cast<DisplacementMapNodeInfo*>(*userData);
    // Until Prep has run, Eval takes the map as unconnected and the height as relative to the
    // bounding box.
    r->mapConnected = r->isAbsolute = false;
    return true;
}

bool displacementMapPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<DisplacementMapNodeInfo>(node, userData, fileTexturePrep)) return false;
    auto& r = *static_cast<DisplacementMapNodeInfo*>(userData);
    r.mapConnected = r.map.input->connected();
    r.isAbsolute = prepInput(r.mode).compareNoCase("absolute") == 0;
    return true;
}

bool displacementMapEval(EvalCtx* ctx, void* out) {
    const DisplacementMapNodeInfo* rec = nodeInfoOf<DisplacementMapNodeInfo>(ctx);
    if (!rec) return false;
    const DisplacementMapNodeInfo& r = *rec;
    // Any other output shows the map itself: the file texture answers for an unconnected map, and
    // a connected one is written as an opaque colour.
    if (!r.outNormal.is(ctx) && !r.outDisplacement.is(ctx)) {
        if (!r.mapConnected) return fileTextureEval(ctx, out);
        const Vec3 m = readInput(r.map, ctx);
        return writeMapOutput(r.fileTexture.texture.texture, ctx, Rgba{m.x, m.y, m.z, 1}, out);
    }
    if (!out) return false;
    const Vec3 m = readMapVector(ctx, &r, r.map, r.mapConnected, r.fileTexture.outVector);
    // A zero map returns before height and offset are read, so an offset alone moves nothing
    // there.
    if (isZeroVector(m)) {
        return writeResult(out, m);
    }
    const double h = readInput(r.height, ctx);
    // The formula's limit: no height, no movement (the mesh adds the result to its points).
    if (std::fabs(h) < 1e-12) return writeResult(out, Vec3{0, 0, 0});
    const double o = readInput(r.offset, ctx);
    const Vec3 n = row(readInput(r.tangentFrame, ctx), 2);
    // Absolute mode takes the height as it stands and does not consult the bounding box.
    if (r.isAbsolute) return writeResult(out, n * ((m.x + o) * h));
    const hl::math::AabbT<double> box = ctx->bbox();
    const double ex = box.max.x - box.min.x, ey = box.max.y - box.min.y,
                 ez = box.max.z - box.min.z;
    // One thirtieth of the summed extents is a tenth of their mean. A box of 3 by 6 by 21 sums to
    // 30, so scale equals h; with h 2, a red value of 0.5 and no offset, the result is n times 1.
    const double scale = ((ey + ez) + ex) * 0.03333333333333333 * h;
    return writeResult(out, n * ((m.x + o) * scale));
}

bool displacementMapFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

bool thicknessMapInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<ThicknessMapNodeInfo>(node, userData, texture3dInit);
}

bool thicknessMapPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<ThicknessMapNodeInfo>(node, userData, texture3dPrep);
}

namespace {

// Micrometres unless connected (a connected source gives millimetres already); an unbound
// entry counts as unconnected.
double millimetres(const NodeInfoInput<double>& e, EvalCtx* ctx) {
    // A typed 250 becomes 0.25, while a connected 0.25 passes unchanged.
    const double v = readInput(e, ctx);
    return (e.input && e.input->connected()) ? v : v * 0.001;
}

}  // namespace

bool thicknessMapEval(EvalCtx* ctx, void* out) {
    const ThicknessMapNodeInfo* rec = nodeInfoOf<ThicknessMapNodeInfo>(ctx);
    if (!rec || !rec->outThickness.is(ctx)) return false;
    const double a = millimetres(rec->map, ctx);
    const double lo = millimetres(rec->min, ctx);
    const double hi = millimetres(rec->max, ctx);
    // Ordering the ends lets min and max be given either way round: 0.8 and 0.2 become L 0.2 and U
    // 0.8, and a factor of 0.25 then yields 0.35. The factor is not clamped, so one outside 0 to 1
    // leaves the range.
    const double L = std::min(hi, lo), U = std::max(hi, lo);
    return writeResult(out, (U - L) * a + L);
}

bool thicknessMapFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
