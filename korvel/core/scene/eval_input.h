#pragma once

namespace hl::korvel_sdk::interfaces {
class IInput;
class IOutput;
}  // namespace hl::korvel_sdk::interfaces

namespace hl::korvel {

/// An input bound by plain pointers: the input, the output connected to it and that output's
/// node record. Taken once before a render; the render scene keeps all three alive until the
/// render ends, so binding it at a hit touches no shared object and counts no reference.
struct EvalInput {
    const korvel_sdk::interfaces::IInput* input = nullptr;
    const korvel_sdk::interfaces::IOutput* output = nullptr;
    const void* data = nullptr;
};

}  // namespace hl::korvel
