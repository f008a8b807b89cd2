#include "korvel/core/vantor/cpu/work_division.h"

#include <bit>

namespace hl::korvel::vantor::cpu {

void WidthDivisor::set(uint32_t w) {
    if (w == 0 || w > 0x7FFFFFFFu) return;
    const uint32_t bits = uint32_t(std::bit_width(w / 2));      // L: 0 for w = 1
    const uint32_t roundUp = std::has_single_bit(w) ? 0u : 1u;  // n
    shift = uint8_t(roundUp | (bits << 1));
    width = w;
    const uint64_t scale = uint64_t(1) << (32 + bits + roundUp);  // at most 2^63
    magic = uint32_t(scale / w + 1);  // kept modulo 2^32: the 33rd bit is implicit
}

}  // namespace hl::korvel::vantor::cpu
