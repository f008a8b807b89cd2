#include "korvel/core/runtime/half_float.h"

#include <bit>

namespace hl::korvel {

uint16_t floatToHalf(float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t a = bits & 0x7fffffffu;

    if (a >= 0x7f800000u) {  // infinity or NaN
        if (a == 0x7f800000u) return sign | 0x7c00u;
        const uint16_t m = static_cast<uint16_t>((a & 0x7fffffu) >> 13);
        return sign | 0x7c00u | m | (m == 0 ? 1u : 0u);
    }
    if (a >= 0x47800000u) return sign | 0x7c00u;  // 65536 and above: infinity
    if (a < 0x38800000u) {                        // below the smallest normal half, 2^-14
        if (a <= 0x33000000u) return sign;        // at most half the smallest subnormal
        const uint32_t exponent = a >> 23;
        const uint32_t mantissa = (a & 0x7fffffu) | 0x800000u;
        const uint32_t shift = 126 - exponent;  // 14 to 24
        uint32_t h = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (h & 1))) ++h;  // may carry into the normals
        return sign | static_cast<uint16_t>(h);
    }
    // Normal: rebias the exponent from 127 to 15; a carry out of the mantissa steps the exponent
    // and may reach infinity, which is the correct rounding.
    uint32_t h = (a - 0x38000000u) >> 13;
    const uint32_t rest = a & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1))) ++h;
    return sign | static_cast<uint16_t>(h);
}

float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    if (exponent == 0x1fu) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    if (exponent != 0)
        return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0) return std::bit_cast<float>(sign);
    // Subnormal: normalise into a float, whose range holds every half.
    uint32_t e = 113;
    while (!(mantissa & 0x400u)) {
        mantissa <<= 1;
        --e;
    }
    return std::bit_cast<float>(sign | (e << 23) | ((mantissa & 0x3ffu) << 13));
}

}  // namespace hl::korvel
