#pragma once

#include <cstdint>

#include "korvel/core/ksi/half3.h"

namespace hl::korvel {

/// Adds `value`, first rounded to binary16, to the half sum `sum`, the result rounded to
/// nearest even: the same bits as floatToHalf(halfToFloat(sum) + halfToFloat(floatToHalf(v)))
/// per component. Uses the processor's half conversions where it has them.
void addToHalves(half3& sum, const float value[3]);
/// Both sums in one call: the same bits as addToHalves on each.
void addToHalves(half3& sumA, const float a[3], half3& sumB, const float b[3]);

}  // namespace hl::korvel
