#pragma once

#include "korvel/core/scene/eval_record.h"
#include "korvel_sdk/input.h"

// Per-hit reading of a lobe input: connected inputs are evaluated through the shading point's
// record, constants (or a point without a record) give the stored value.
namespace hl::korvel {

/// A scalar input: bound for scalar evaluation (no colour conversion, no normal decoding).
inline float evalScalarInput(EvalRecord* record, const korvel_sdk::Input& input) {
    if (!record || !input.connected()) return float(input.asReal(false));
    bindEvalInput(*record, input);
    record->ctx.setForScalar(true);
    record->ctx.setForNormal(false);
    return evalFloat(*record);
}

/// A scalar input clamped to [0, 1].
inline float evalFactorInput(EvalRecord* record, const korvel_sdk::Input& input) {
    const float v = evalScalarInput(record, input);
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN fails `v > 0`
}

/// A colour input as red, green and blue.
inline float3 evalColorInput(EvalRecord* record, const korvel_sdk::Input& input) {
    if (!record || !input.connected()) {
        const korvel_sdk::Rgba c = input.asRgba(false);
        return {float(c.r), float(c.g), float(c.b)};
    }
    bindEvalInput(*record, input);
    record->ctx.setForLinear(false);
    return evalRgb(*record);
}

}  // namespace hl::korvel
