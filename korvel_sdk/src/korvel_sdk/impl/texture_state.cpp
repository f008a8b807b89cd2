#include "texture_state.h"

#include "hl/log.h"
#include "input.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/projection.h"
#include "node.h"
#include "output.h"

namespace hl::korvel_sdk::impl {

namespace {

const char* const kOutputNames[TextureOutputs::kCount] = {
    "outColor", "outColorInv", "outAlpha", "outAlphaInv", "outAverage", "outAverageInv",
    "outMin",   "outMax",      "outR",     "outG",        "outB",       "outA",
    "outRInv",  "outGInv",     "outBInv",  "outAInv"};

void bindEntry(Node* node, TextureAttr& e, AttrType type) {
    e.input = nullptr;
    e.text = hl::String();
    e.matrix = Mat4();
    e.constant = false;
    e.isUvCoord = false;
    Input* in = node->findInput(e.name);
    if (!in) {
        hl::logError("Input '%s' not found on node '%s'.", e.name.buf(), node->id().buf());
        return;
    }
    if (in->type() != type) {
        hl::logError("Input '%s' is of type %s, not %s.", in->path().buf(), in->typeString().buf(),
                     type == AttrType::Mat4 ? "Mat4" : "String");
        return;
    }
    e.isUvCoord = in->name() == hl::String("uvCoord");
    e.input = in;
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

hl::String TextureAttr::currentText() const {
    if (constant || !input) return text;
    hl::String now;
    input->asString(now, true, nullptr);
    return now;
}

TextureOutputs::TextureOutputs() {
    for (int k = 0; k < kCount; ++k) names[k] = hl::String(kOutputNames[k]);
}

void TextureState::bind(Node* node) {
    bindEntry(node, projection, AttrType::String);
    bindEntry(node, space, AttrType::String);
    bindEntry(node, xform, AttrType::Mat4);
}

void TextureState::refresh() {
    if (!bound()) return;
    for (TextureAttr* e : {&projection, &space}) {
        e->constant = !e->isUvCoord && !e->input->connected();
        e->input->asString(e->text, false, nullptr);
    }
    xform.constant = !xform.isUvCoord && !xform.input->connected();
    xform.input->asMat4(xform.matrix, false, nullptr);
    prepProjection();
}

void TextureState::prepProjection() {
    spaceMode = int32_t(projectionSpaceFromString(space.currentText()));
    projectionMode = int32_t(projectionModeFromString(projection.currentText()));
}

void TextureState::cacheOutputs(Node* node) {
    if (!bound()) return;
    if (node->hasOutput(hl::String("outRes"), AttrType::Vec2)) {
        Vec2 res;
        auto* out = static_cast<Output*>(node->output(hl::String("outRes")));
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
    pt.camera = &cam;
    pt.screenUv = screenUv;
    pt.imageSize = {cam.frameSize[0], cam.frameSize[1]};
    ProjectionSettings settings;
    settings.xform = state.xform.matrix;
    // A connected transform may vary over the surface.
    Mat4 evaluated;
    if (!state.xform.constant && state.xform.input &&
        state.xform.input->asMat4(evaluated, true, ctx)) {
        settings.xform = evaluated;
    }
    settings.mode = ProjectionMode(state.projectionMode);
    settings.space = ProjectionSpace(state.spaceMode);
    settings.aspectDivisor = state.outAspect;
    return evalProjection(pt, settings);
}

bool TextureState::evalProjected(EvalCtx* ctx, bool (*eval)(EvalCtx*, void*), void* result) const {
    if (projectionMode == 0 || !bound() || !ctx) return eval(ctx, result);
    const ProjectionResult res = evalProjection(ctx, *this);

    // Every slot: once the scratch array is current the context reports 16 UV sets.
    math::Vec2f* scratch = ctx->scratchUVs();
    for (uint64_t k = 0; k < EvalCtx::kScratchUVCount; ++k) {
        scratch[k] = {float(res.uv.x), float(res.uv.y)};
    }
    // Kept here rather than in the context's stash, so a caller's stash survives.
    const math::Vec2f* saved = ctx->uvs();
    ctx->useScratchUVs();
    const bool ok = eval(ctx, result);
    ctx->setUVs(saved);
    return ok;
}

}  // namespace hl::korvel_sdk::impl
