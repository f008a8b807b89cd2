#pragma once

#include <cstdint>

namespace hl::korvel_sdk::interfaces {
class IInput;
class IOutput;
}  // namespace hl::korvel_sdk::interfaces

namespace hl::korvel {

/// What of a shading point an evaluation may read from its context: one bit per group of
/// fields that the render core writes there at a hit.
enum EvalReads : uint8_t {
    kEvalReadsObject = 1,     ///< `xform` and `hash`: the node above the leaf and the key
    kEvalReadsTransform = 2,  ///< the object's world transform
    kEvalReadsUvs = 4,        ///< the UV sets
    kEvalReadsPosition = 8,   ///< the local position
    kEvalReadsFrame = 16,     ///< the tangent frame
    kEvalReadsBounds = 32,    ///< the object's bounding box
    kEvalReadsAll = 63,
};

/// An input bound by plain pointers: the input, the output connected to it and that output's
/// node record. Taken once before a render; the render scene keeps all three alive until the
/// render ends, so binding it at a hit touches no shared object and counts no reference.
/// `reads` is what the network behind the input reads of a shading point (all of it unless its
/// node types are known to read less), so a hit fills only that.
struct EvalInput {
    const korvel_sdk::interfaces::IInput* input = nullptr;
    const korvel_sdk::interfaces::IOutput* output = nullptr;
    const void* data = nullptr;
    uint8_t reads = kEvalReadsAll;
};

}  // namespace hl::korvel
