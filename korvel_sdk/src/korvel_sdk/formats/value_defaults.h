#pragma once

#include "korvel_sdk/impl/input.h"

namespace hl::korvel_sdk::impl {

/// Whether a leaf input's constant value differs from its default (the definition's, else the
/// zero value): Bool to UInt and String exactly, Real with NaN and signed zeros counting as
/// equal, vectors and matrices by 1e-12 per component, Node when a node is set. False for Null,
/// Buffer, Array and Object, and when the value cannot be read.
bool differsFromDefault(const Input* input);

}  // namespace hl::korvel_sdk::impl
