/*
 * Fills and reads the context passed along an evaluation: which input or output is being computed,
 * the owning node's record, and the geometric state. Setting an input also sets its output, and
 * setting an output derives the record pointer, so the three stay in step. Geometry is stored in
 * single precision and exposed as double. The scope objects swap a pointer on construction and put
 * it back on destruction, so nested evaluations must unwind in reverse order.
 */
#include "korvel_sdk/eval_ctx.h"

#include "input.h"
#include "node.h"
#include "output.h"

namespace hl::korvel_sdk {

namespace {

// The record of the node that owns the output, or null.
const void* dataOf(const interfaces::IOutput* output) {
    if (!output) return nullptr;
    // The static cast relies on the output being an impl::Output; no run-time check is made.
    const interfaces::INode* node = static_cast<const impl::Output*>(output)->node();
    return node ? node->data() : nullptr;
}

}  // namespace

bool CamCtx::getScreenUV(math::PosT<3, double> position, math::PosT<2, double>* uv) const {
    // With no callback or camera the call returns false and leaves uv untouched.
    if (!project || !camera) return false;
    math::PosT<3, double> copy = position;
    return project(camera, &copy, uv);
}

EvalCtx EvalCtx::make(const interfaces::IInput* input) {
    EvalCtx ctx;
    ctx.setInput(input);
    return ctx;
}

EvalCtx EvalCtx::make(const interfaces::IOutput* output) {
    EvalCtx ctx;
    ctx.setOutput(output);
    return ctx;
}

void EvalCtx::setInput(const interfaces::IInput* input) {
    inputPtr = input;
    setOutput(input ? input->output() : nullptr);
}

void EvalCtx::setOutput(const interfaces::IOutput* output) {
    outputPtr = output;
    dataPtr = dataOf(output);
}

const CamCtx& EvalCtx::camCtx() const {
    // One default-constructed context serves all callers that have none set, so the returned
    // reference is valid even when camCtxPtr is null.
    static const CamCtx shared;
    return camCtxPtr ? *camCtxPtr : shared;
}

const EnvCtx& EvalCtx::envCtx() const {
    static const EnvCtx shared;
    return envCtxPtr ? *envCtxPtr : shared;
}

const HitCtx& EvalCtx::hitCtx() const {
    static const HitCtx shared;
    return hitCtxPtr ? *hitCtxPtr : shared;
}

math::MatT<3, double> EvalCtx::tangentFrame() const {
    math::MatT<3, double> m;
    for (int i = 0; i < 9; ++i) m[i] = tangentFrameValue[i];
    return m;
}

void EvalCtx::setTangentFrame(const math::MatT<3, double>& m) {
    // Narrowed to float, so reading the frame back can differ from m in the low digits.
    for (int i = 0; i < 9; ++i) tangentFrameValue[i] = float(m[i]);
}

math::AabbT<double> EvalCtx::bbox() const {
    math::AabbT<double> box;
    for (int i = 0; i < 3; ++i) {
        box.min[i] = bboxValue.min[i];
        box.max[i] = bboxValue.max[i];
    }
    return box;
}

void EvalCtx::setBbox(const math::AabbT<double>& box) {
    for (int i = 0; i < 3; ++i) {
        bboxValue.min[i] = float(box.min[i]);
        bboxValue.max[i] = float(box.max[i]);
    }
}

math::PosT<3, double> EvalCtx::localPosition() const {
    return {localPositionValue.x, localPositionValue.y, localPositionValue.z};
}

void EvalCtx::setLocalPosition(const math::PosT<3, double>& p) {
    localPositionValue = {float(p.x), float(p.y), float(p.z)};
}

// A null context turns both constructor and destructor into no-ops.
EvalCtx::DataScope::DataScope(EvalCtx* context, const void* data) : ctx(context) {
    if (!ctx) return;
    saved = ctx->dataPtr;
    ctx->dataPtr = data;
}

EvalCtx::DataScope::~DataScope() {
    if (ctx) ctx->dataPtr = saved;
}

EvalCtx::EvalScope::EvalScope(EvalCtx* context, const interfaces::IOutput* output) : ctx(context) {
    if (!ctx) return;
    saved = ctx->outputPtr;
    ctx->setOutput(output);
}

EvalCtx::EvalScope::~EvalScope() {
    // Only the output was saved; going through setOutput derives the record pointer from it again.
    if (ctx) ctx->setOutput(saved);
}

}  // namespace hl::korvel_sdk
