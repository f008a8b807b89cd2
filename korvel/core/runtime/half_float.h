#pragma once

#include <cstdint>

namespace hl::korvel {

/// IEEE 754 binary16 bits of f, rounded to nearest even: overflow becomes infinity, a NaN stays
/// a NaN (its top mantissa bits kept, never an all-zero mantissa), subnormals are rounded.
uint16_t floatToHalf(float f);
/// The float of binary16 bits h, exactly.
float halfToFloat(uint16_t h);

}  // namespace hl::korvel
