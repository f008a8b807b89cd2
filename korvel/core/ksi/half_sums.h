#pragma once

#include <cstdint>

#include "korvel/core/ksi/half3.h"

namespace hl::korvel {

/// Adds `value`, first rounded to binary16, to the half sum `sum`, the result rounded to
/// nearest even: the same bits as floatToHalf(halfToFloat(sum) + halfToFloat(floatToHalf(v)))
/// per component. Uses the processor's half conversions where it has them.
void addToHalves(half3& sum, const float value[3]);

}  // namespace hl::korvel
