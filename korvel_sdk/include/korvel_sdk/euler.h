#pragma once

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// Rx(a), Ry(b), Rz(c) multiplied in the named order ("xzy", "yxz", "yzx", "zxy", "zyx";
/// anything else "xyz"); row vectors, the leftmost factor acts first.
HL_API hl::math::MatT<3, double> eulerToMat3(double a, double b, double c, const hl::String& order);

}  // namespace hl::korvel_sdk::impl
