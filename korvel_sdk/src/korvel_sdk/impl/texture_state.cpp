/*
 * Binds the projection inputs of a texture node, reads them into plain values and modes, and
 * evaluates a texture at projected coordinates. bind must come before refresh and cacheOutputs,
 * which do nothing while an input is unbound. evalProjected works from that cached state: it
 * computes one projected coordinate, fills the context's scratch UVs with it, runs the callback
 * and restores the UV pointer.
 */
#include "texture_state.h"

#include "hl/log.h"
#include "input.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/projection.h"
#include "node.h"
#include "output.h"

namespace hl::korvel_sdk::impl {

namespace {

// Drops what an earlier binding left before looking the input up; bound() later tests the pointer
// stored here.
template <class T>
void bindEntry(Node* node, NodeInfoInput<T>& e) {
    e.value = T{};
    e.isConstant = false;
    e.input = node_info::findInputEntry(node, e.name, NodeInfoInput<T>::kType, e.isUvCoord);
}

// Dereferences the input, so callers check bound() first. A UV input never counts as constant,
// even when unconnected.
template <class T>
void refreshEntry(NodeInfoInput<T>& e) {
    e.isConstant = !e.isUvCoord && !e.input->connected();
    NodeInfoValue<T>::read(e.input, e.value, false, nullptr);
}

// The screen projection of the evaluation context's camera, in the projection's signature.
bool screenUv(const void* camera, const math::Vec3& world, math::Vec2& uv) {
    math::Pos2 out;
    if (!static_cast<const CamCtx*>(camera)->getScreenUV({world.x, world.y, world.z}, &out)) {
        return false;
    }
    uv = {out.x, out.y};
    return true;
}

}  // namespace

void TextureState::bind(Node* node) {
    bindEntry(node, projection);
    bindEntry(node, space);
    bindEntry(node, xform);
}

void TextureState::refresh() {
    if (!bound()) return;
    refreshEntry(projection);
    refreshEntry(space);
    refreshEntry(xform);
    // Comes last because the modes are parsed from the texts just read.
    prepProjection();
}

void TextureState::prepProjection() {
    spaceMode = int32_t(projectionSpaceFromString(prepInput(space)));
    projectionMode = int32_t(projectionModeFromString(prepInput(projection)));
}

void TextureState::cacheOutputs(Node* node) {
    if (!bound()) return;
    if (node->hasOutput(hl::String("outRes"), AttrType::Vec2)) {
        Vec2 res;
        auto* out = static_cast<Output*>(node->output(hl::String("outRes")));
        // A failed read gives 0 by 0, and a failed aspect read 1; an output the node lacks leaves
        // the cached value as it was.
        if (!out->asVec2(&res, nullptr)) res = Vec2{};
        outRes[0] = res.x;
        outRes[1] = res.y;
    }
    if (node->hasOutput(hl::String("outAspect"), AttrType::Real)) {
        auto* out = static_cast<Output*>(node->output(hl::String("outAspect")));
        if (!out->asReal(&outAspect, nullptr)) outAspect = 1.0;
    }
}

ProjectionResult evalProjection(EvalCtx* ctx, const TextureState& state) {
    ProjectionPoint pt;
    pt.transform = ctx->transform();
    pt.position = {ctx->localPositionValue.x, ctx->localPositionValue.y, ctx->localPositionValue.z};
    const math::MatT<3, float>& frame = ctx->tangentFrameValue;
    pt.normal = {frame[6], frame[7], frame[8]};
    pt.boundsMin = ctx->bboxValue.min;
    pt.boundsMax = ctx->bboxValue.max;
    pt.uv = ctx->numUVs() ? ctx->uvs() : nullptr;
    const CamCtx& cam = ctx->camCtx();
    // screenUv casts this pointer back to CamCtx, so the two must be set as a pair.
    pt.camera = &cam;
    pt.screenUv = screenUv;
    pt.imageSize = {cam.frameSize[0], cam.frameSize[1]};
    ProjectionSettings settings;
    settings.xform = state.xform.value;
    // A connected transform may vary over the surface.
    Mat4 evaluated;
    if (!state.xform.isConstant && state.xform.input &&
        state.xform.input->asMat4(evaluated, true, ctx)) {
        settings.xform = evaluated;
    }
    settings.mode = ProjectionMode(state.projectionMode);
    settings.space = ProjectionSpace(state.spaceMode);
    settings.aspectDivisor = state.outAspect;
    return evalProjection(pt, settings);
}

bool TextureState::evalProjected(EvalCtx* ctx, bool (*eval)(EvalCtx*, void*), void* result) const {
    // Mode 0, a missing binding or a null context runs the callback on the UVs as they are.
    if (projectionMode == 0 || !bound() || !ctx) return eval(ctx, result);
    const ProjectionResult res = evalProjection(ctx, *this);

    // Every slot: once the scratch array is current the context reports 16 UV sets.
    math::Vec2f* scratch = ctx->scratchUVs();
    for (uint64_t k = 0; k < EvalCtx::kScratchUVCount; ++k) {
        scratch[k] = {float(res.uv.x), float(res.uv.y)};
    }
    // Kept here rather than in the context's stash, so a caller's stash survives.
    const math::Vec2f* saved = ctx->uvs();
    // The pointer has to be saved before this switch, or setUVs would put the scratch array back.
    ctx->useScratchUVs();
    const bool ok = eval(ctx, result);
    ctx->setUVs(saved);
    return ok;
}

}  // namespace hl::korvel_sdk::impl
