#pragma once

#include "hl/bufref.h"
#include "hl/math.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/output.h"

namespace hl::korvel {

/// The output's buffer as pairs of doubles ("Vec2d"). A buffer of 16-byte elements of 8-byte
/// components is viewed as it is (retyped); pairs of floats are converted into `converted`,
/// which the view then points at and which must outlive it. Any other element type gives an
/// empty view and one warning: its bytes are not pairs of doubles.
hl::BufRef outputAsVec2dBuffer(const korvel_sdk::Output& output, korvel_sdk::EvalCtx* ctx,
                               Vector<math::Vec2d>& converted);

/// Storage of count widened pairs held by owner; null when it cannot be had.
using Vec2dStorage = math::Vec2d* (*)(void* owner, uint64_t count);

/// The same view of a buffer read from the output (or, with fromInput, the input) named name;
/// widened float pairs go to the storage that storage(owner, count) gives.
hl::BufRef bufferAsVec2dBuffer(hl::BufRef buf, const hl::String& name, bool fromInput,
                               Vec2dStorage storage, void* owner);

}  // namespace hl::korvel
