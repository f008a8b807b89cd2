#pragma once

#include <cstdint>

#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/scene/eval_input.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/vector2d.h"

// The render core's side of evaluating connected node inputs at a shading point: one record
// that carries the SDK's evaluation context and a camera context, the bindings that say what is
// evaluated and where, and five evaluators. Every render thread keeps its own records.
namespace hl::korvel {

class Instance;
class Camera;

/// A shading point that `bindEvalCtxHit` left for the evaluations to write into the context,
/// each the part it reads; every pointer stays valid while the point is evaluated.
struct EvalHitPlace {
    const Instance* instance = nullptr;
    const UvSet* uvs = nullptr;
    const float3* localPosition = nullptr;
    const Frame* frame = nullptr;
    const Aabbf* bounds = nullptr;
    uint8_t pending = 0;  // the `EvalReads` groups not written yet
};

struct EvalRecord {
    korvel_sdk::EvalCtx ctx;
    void* reserved[2] = {nullptr, nullptr};
    korvel_sdk::CamCtx cam;
    EvalHitPlace waiting;
    uint8_t reads = kEvalReadsAll;  // what the bound input's network reads of a hit
};

/// The binding of the input as it is connected now; all null for a null input.
EvalInput evalInputOf(const korvel_sdk::Input& input);

/// Resets the whole record: a fresh context and a default camera context.
void initEvalRecord(EvalRecord& r);

/// Binds the input (its connected output and that node's record); nothing else changes.
void bindEvalInput(EvalRecord& r, const korvel_sdk::Input& input);
/// As above, from a binding taken before the render: a hit then fills only what its network
/// reads.
inline void bindEvalInput(EvalRecord& r, const EvalInput& input) {
    r.ctx.inputPtr = input.input;
    r.ctx.outputPtr = input.output;
    r.ctx.dataPtr = input.data;
    r.reads = input.reads;
}
/// A fresh record with the input, the hash of "hash" and the UV set.
void bindEvalInputHashed(EvalRecord& r, const korvel_sdk::Input& input, const UvSet* uvs);
/// A fresh record for the input at an instance: its transform, path and key.
void setupEvalCtx(EvalRecord& r, const Instance& instance, const korvel_sdk::Input& input,
                  const UvSet* uvs, bool forScalar);
/// A fresh record that evaluates an output directly (no input).
void bindEvalOutput(EvalRecord& r, const korvel_sdk::Output& output);
/// A fresh record for mesh displacement: path, frame and bounds, for a normal.
void bindEvalInputMesh(EvalRecord& r, const korvel_sdk::Path& path, const korvel_sdk::Input& input,
                       const UvSet* uvs, const Frame& frame, const Aabbf& bounds);
/// A fresh record for a point of a path (grass).
void bindEvalInputAt(EvalRecord& r, const korvel_sdk::Path& path, const korvel_sdk::Input& input,
                     const UvSet* uvs, const float3& localPosition, bool forScalar);
/// A fresh record for a path (scatter placement).
void bindEvalInputPath(EvalRecord& r, const korvel_sdk::Path& path, const korvel_sdk::Input& input,
                       const UvSet* uvs, bool forScalar);
/// Where a shading point is, without touching the bound input. Once per shading point, so it
/// only notes the place: each evaluation writes the part its network reads that no earlier one
/// wrote (a copy writes all of it), and most shading points evaluate nothing. The arguments
/// must stay where they are, unchanged, for as long as the point is evaluated; a later change
/// of the frame goes through `setEvalCtxFrame`.
inline void bindEvalCtxHit(EvalRecord& r, const Instance& instance, const UvSet* uvs,
                           const float3& localPosition, const Frame& frame, const Aabbf& bounds) {
    r.waiting = {&instance, uvs, &localPosition, &frame, &bounds, kEvalReadsAll};
}
void bindEvalCtxHit(EvalRecord&, const Instance&, const UvSet*, const float3&&, const Frame&,
                    const Aabbf&) = delete;  // the record keeps the address
void bindEvalCtxHit(EvalRecord&, const Instance&, const UvSet*, const float3&, const Frame&&,
                    const Aabbf&) = delete;
/// Writes what is still unwritten of the shading point that `bindEvalCtxHit` noted into the
/// context, of the groups in `reads` (nothing when none waits).
void completeEvalCtxHit(EvalRecord& r, uint8_t reads = kEvalReadsAll);
void setEvalCtxFrame(EvalRecord& r, const Frame& frame);
/// The whole source record, then the copy's UV set and local position.
void copyEvalRecord(const EvalRecord& source, EvalRecord& target, const UvSet* uvs,
                    const float3& localPosition);
/// As copyEvalRecord, and the frame too.
void copyEvalCtxForDisplacement(const EvalRecord& source, EvalRecord& target, const UvSet* uvs,
                                const float3& localPosition, const Frame& frame);

/// The camera context from the render camera (distance to the focus point, focal length,
/// film, resolution, frame and the screen projection); `ctx` then points at it.
void fillCamCtx(EvalRecord& r, const Camera& camera);

// The bound input evaluated with connections on; the default when nothing is bound.
/// Clamped to [0, 1]; NaN gives 0. Default 0.
float evalFactor(EvalRecord& r);
float evalFloat(EvalRecord& r);
double evalReal(EvalRecord& r);
float3 evalVec3(EvalRecord& r);
/// Red, green and blue; alpha is dropped.
float3 evalRgb(EvalRecord& r);

}  // namespace hl::korvel
