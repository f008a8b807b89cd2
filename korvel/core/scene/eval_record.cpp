/*
 * Prepares the record through which a material input is evaluated at a shading point, and reads
 * the input's value from it. The bind and setup functions reset the record and write the context
 * at once, while a record may instead carry a noted place in `waiting`, whose pending bits say
 * which field groups are not yet written. The evaluation functions go through evalBound, which
 * first has completeEvalCtxHit write the pending groups that the bound network reads. Because
 * binding starts with a reset, anything else put in the record has to come after it.
 */
#include "korvel/core/scene/eval_record.h"

#include <cmath>

#include "hl/string.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/scene/eval_reads.h"
#include "korvel/core/scene/instance.h"
#include "korvel_sdk/interfaces/i_path.h"

namespace hl::korvel {

namespace {

using korvel_sdk::Input;

// The node above the path's leaf, borrowed from the path: a handle would count references on a
// node that every render thread shares, at every hit.
const korvel_sdk::interfaces::INode* xformOf(const korvel_sdk::Path& path) {
    return path.isNull() ? nullptr : path->parent(0);
}

void setUvs(EvalRecord& r, const UvSet* uvs) {
    // The count is 16 even when there is no UV set; the null pointer below is what tells the two
    // cases apart.
    r.ctx.setNumUVs(16);
    r.ctx.setUVs(uvs ? reinterpret_cast<const math::VecT<2, float>*>(uvs->uv) : nullptr);
}

// Rows tangent, bitangent, normal: the node functions read the normal from row 2.
void setFrame(EvalRecord& r, const Frame& f) {
    // With a normal of (0, 0, 1), row 2 becomes 0, 0, 1. Changing this order would hand node
    // functions a tangent where they expect the normal.
    const float3* rows[3] = {&f.tangent, &f.bitangent, &f.normal};
    for (int i = 0; i < 3; ++i) {
        r.ctx.tangentFrameValue(i, 0) = rows[i]->x;
        r.ctx.tangentFrameValue(i, 1) = rows[i]->y;
        r.ctx.tangentFrameValue(i, 2) = rows[i]->z;
    }
}

void setLocalPosition(EvalRecord& r, const float3& p) {
    r.ctx.localPositionValue = {p.x, p.y, p.z};
}

// Where a path places the evaluated object.
void setPath(EvalRecord& r, const korvel_sdk::Path& path) {
    r.ctx.xform = xformOf(path);
    r.ctx.hashValue = path.hash();
    r.ctx.setTransform(path.transform(0, ~0ULL));
}

// The screen position of a world point for the node functions: raster over resolution.
bool camScreenUV(void* camera, const math::PosT<3, double>* world, math::PosT<2, double>* uv) {
    const auto* cam = static_cast<const Camera*>(camera);
    // The camera works on the point in single precision.
    const double3 p = {double(float(world->x)), double(float(world->y)), double(float(world->z))};
    double distance = 0;
    float2 raster;
    const uint2 res = cam->sensor.resolution;
    // A zero resolution is ruled out before projecting, since the divisions below need both sides
    // nonzero. On failure the caller gets false and a UV of (0, 0).
    if (res.x == 0 || res.y == 0 || !cam->projectCenterToRaster(&distance, &raster, &p)) {
        uv->x = uv->y = 0;
        return false;
    }
    // At a resolution of 1920 by 1080, raster (960, 270) gives UV (0.5, 0.25).
    uv->x = double(raster.x / float(res.x));
    uv->y = double(raster.y / float(res.y));
    return true;
}

// The bound input read through its interface, `neutral` when unreadable: the same answer as the
// SDK handle's reader, without a handle's reference count on an input every thread shares.
template <class T>
T evalBound(EvalRecord& r,
            bool (korvel_sdk::interfaces::IInput::*reader)(T&, bool, korvel_sdk::EvalCtx*) const,
            T neutral) {
    const korvel_sdk::interfaces::IInput* input = r.ctx.input();
    if (!input) return neutral;
    // Last moment to fill the context before the network runs. Groups outside r.reads stay
    // pending, so a simple texture does not pay for a frame or bounds it does not look at.
    if (r.waiting.pending & r.reads) completeEvalCtxHit(r, r.reads);
    T value = neutral;
    // The neutral value is returned again on failure, so whatever a failing reader left in `value`
    // is dropped.
    return (input->*reader)(value, true, &r.ctx) ? value : neutral;
}

}  // namespace

EvalInput evalInputOf(const Input& input) {
    // The temporary context serves only to resolve the handle into its three plain pointers. The
    // walk over the network in evalReadsOf is done here once, so that hits need only test its
    // bits.
    const korvel_sdk::EvalCtx ctx = korvel_sdk::EvalCtx::make(input.impl());
    return {ctx.inputPtr, ctx.outputPtr, ctx.dataPtr, evalReadsOf(input)};
}

void initEvalRecord(EvalRecord& r) {
    r.ctx = korvel_sdk::EvalCtx();
    r.reserved[0] = r.reserved[1] = nullptr;
    r.cam = korvel_sdk::CamCtx();
    // Drops the place noted for an earlier hit; otherwise a later evaluation could write that
    // hit's fields over the new binding.
    r.waiting = EvalHitPlace{};
    r.reads = kEvalReadsAll;
}

// A handle's network is not looked at: its evaluation may read anything.
void bindEvalInput(EvalRecord& r, const Input& input) {
    r.ctx.setInput(input.impl());
    r.reads = kEvalReadsAll;
}

void bindEvalInputHashed(EvalRecord& r, const Input& input, const UvSet* uvs) {
    initEvalRecord(r);
    bindEvalInput(r, input);
    // A constant hash stands in for an object's key, so evaluations bound this way all share one
    // hash and nothing varies from object to object.
    r.ctx.hashValue = hl::String::hash("hash");
    setUvs(r, uvs);
}

void setupEvalCtx(EvalRecord& r, const Instance& instance, const Input& input, const UvSet* uvs,
                  bool forScalar) {
    initEvalRecord(r);
    bindEvalInput(r, input);
    // Takes the node, key and transform stored on the instance, where setPath works them out from
    // a path.
    r.ctx.xform = instance.xform;
    r.ctx.hashValue = instance.key;
    r.ctx.setForScalar(forScalar);
    r.ctx.transformValue = instance.evalTransform;
    setUvs(r, uvs);
}

// Binds an output in place of an input. UVs, path and transform are not set here and keep the
// values of a fresh context.
void bindEvalOutput(EvalRecord& r, const korvel_sdk::Output& output) {
    initEvalRecord(r);
    r.ctx.inputPtr = nullptr;
    r.ctx.setOutput(output.impl());
}

void bindEvalInputMesh(EvalRecord& r, const korvel_sdk::Path& path, const Input& input,
                       const UvSet* uvs, const Frame& frame, const Aabbf& bounds) {
    initEvalRecord(r);
    bindEvalInput(r, input);
    setPath(r, path);
    // Marks the evaluation as one for a normal; this binder also supplies the frame and bounds,
    // but no local position.
    r.ctx.setForNormal(true);
    setUvs(r, uvs);
    setFrame(r, frame);
    r.ctx.bboxValue = bounds;
}

void bindEvalInputAt(EvalRecord& r, const korvel_sdk::Path& path, const Input& input,
                     const UvSet* uvs, const float3& localPosition, bool forScalar) {
    // The position must follow this call, which resets the whole context.
    bindEvalInputPath(r, path, input, uvs, forScalar);
    setLocalPosition(r, localPosition);
}

void bindEvalInputPath(EvalRecord& r, const korvel_sdk::Path& path, const Input& input,
                       const UvSet* uvs, bool forScalar) {
    initEvalRecord(r);
    bindEvalInput(r, input);
    setPath(r, path);
    r.ctx.setForScalar(forScalar);
    setUvs(r, uvs);
}

// Writes the groups that are both pending and asked for, and clears their bits so that each is
// written once per noted place. With pending 13 (object, UVs, position) and reads 5 (object, UVs),
// both of those are written and 8 (position) stays pending. The place holds pointers, so what they
// point to must stay valid and unchanged until its groups are written or dropped.
void completeEvalCtxHit(EvalRecord& r, uint8_t reads) {
    EvalHitPlace& w = r.waiting;
    const uint8_t now = w.pending & reads;
    if (!now) return;
    w.pending &= uint8_t(~now);
    if (now & kEvalReadsObject) {
        r.ctx.xform = w.instance->xform;
        r.ctx.hashValue = w.instance->key;
    }
    if (now & kEvalReadsTransform) r.ctx.transformValue = w.instance->evalTransform;
    if (now & kEvalReadsUvs) setUvs(r, w.uvs);
    if (now & kEvalReadsPosition) setLocalPosition(r, *w.localPosition);
    if (now & kEvalReadsFrame) setFrame(r, *w.frame);
    if (now & kEvalReadsBounds) r.ctx.bboxValue = *w.bounds;
}

// The rest of the place is written now, as it stands: a caller may reuse what it noted.
void setEvalCtxFrame(EvalRecord& r, const Frame& frame) {
    // The noted frame is being replaced, so its bit is cleared first and the call below does not
    // read it.
    r.waiting.pending &= uint8_t(~kEvalReadsFrame);
    completeEvalCtxHit(r);
    setFrame(r, frame);
}

void copyEvalRecord(const EvalRecord& source, EvalRecord& target, const UvSet* uvs,
                    const float3& localPosition) {
    target = source;
    // The copy takes over the source's pending bits. Left pending, they would make the first
    // evaluation of the copy write the hit's UVs and position over the ones set below. The source
    // keeps its own bits.
    completeEvalCtxHit(target);  // before the copy's own UV set and position
    setUvs(target, uvs);
    setLocalPosition(target, localPosition);
}

void copyEvalCtxForDisplacement(const EvalRecord& source, EvalRecord& target, const UvSet* uvs,
                                const float3& localPosition, const Frame& frame) {
    copyEvalRecord(source, target, uvs, localPosition);
    setFrame(target, frame);
}

void fillCamCtx(EvalRecord& r, const Camera& camera) {
    korvel_sdk::CamCtx& c = r.cam;
    // The context takes a non-const pointer; camScreenUV, which receives it back as void*, casts
    // it to const Camera again.
    c.camera = const_cast<Camera*>(&camera);
    const float3 position = camera.position();
    const float3 focus = camera.focusPoint();
    const float dx = position.x - focus.x, dy = position.y - focus.y, dz = position.z - focus.z;
    c.distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    c.cameraValue = camera.lensFocalLength();
    const float2 film = camera.filmSize();
    c.frameSize[0] = film.x;
    c.frameSize[1] = film.y;
    c.resolution[0] = camera.sensor.resolution.x;
    c.resolution[1] = camera.sensor.resolution.y;
    // Rows: right, up, forward, then the position.
    c.frame = math::MatT<4, float>::identity();
    // Without a camera frame the axes stay those of the identity, and the position row below is
    // still written.
    if (const CameraFrame* f = camera.frame()) {
        const float3 rows[3] = {f->right, f->up, f->forward};
        for (int i = 0; i < 3; ++i) {
            c.frame(i, 0) = rows[i].x;
            c.frame(i, 1) = rows[i].y;
            c.frame(i, 2) = rows[i].z;
            c.frame(i, 3) = 0;
        }
    }
    c.frame(3, 0) = position.x;
    c.frame(3, 1) = position.y;
    c.frame(3, 2) = position.z;
    c.frame(3, 3) = 1;
    c.project = camScreenUV;
    // Points into this same record, so the record has to outlive the evaluations that use the
    // context. initEvalRecord clears both the pointer and the camera data, so this function is
    // called after binding, not before.
    r.ctx.camCtxPtr = &c;
}

float evalFactor(EvalRecord& r) {
    const float v = evalFloat(r);
    // Clamps to the range 0 to 1: -0.2 gives 0, 0.4 stays and 1.7 gives 1. An unreadable input
    // also gives 0, through the neutral value of evalReal.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN fails `v > 0`
}

float evalFloat(EvalRecord& r) { return float(evalReal(r)); }

double evalReal(EvalRecord& r) {
    return evalBound(r, &korvel_sdk::interfaces::IInput::asReal, 0.0);
}

float3 evalVec3(EvalRecord& r) {
    const korvel_sdk::Vec3 v =
        evalBound(r, &korvel_sdk::interfaces::IInput::asVec3, korvel_sdk::Vec3{});
    return {float(v.x), float(v.y), float(v.z)};
}

float3 evalRgb(EvalRecord& r) {
    // An unreadable input gives opaque black; the alpha is dropped in the result either way.
    const korvel_sdk::Rgba c =
        evalBound(r, &korvel_sdk::interfaces::IInput::asRgba, korvel_sdk::Rgba{0, 0, 0, 1});
    return {float(c.r), float(c.g), float(c.b)};
}

}  // namespace hl::korvel
