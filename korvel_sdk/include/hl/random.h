#pragma once

#include <cstdint>

#include "hl/export.h"

namespace hl {

/// PCG32 generator (XSH RR output over a 64-bit LCG), after M. E. O'Neill's published
/// description. A plain value: each thread keeps its own; the same seeds give the same sequence.
struct HL_API PcgRng {
    static constexpr uint64_t DefaultState = 0x853c49e6748fea9bULL;
    static constexpr uint64_t DefaultSequence = 0xda3e39cb94b95bdbULL;

    uint64_t state = 0;
    uint64_t inc = 1;  ///< always odd

    PcgRng() { seed(DefaultState, DefaultSequence); }
    explicit PcgRng(uint64_t sequence) { seed(DefaultState, sequence); }
    /// Note the order: the sequence first, then the state.
    PcgRng(uint64_t sequence, uint64_t initState) { seed(initState, sequence); }

    /// Next 32-bit output.
    uint32_t uniformUInt() {
        const uint64_t old = state;
        step();
        const uint32_t x = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
        const uint32_t r = static_cast<uint32_t>(old >> 59);
        return (x >> r) | (x << ((0u - r) & 31u));
    }

    /// Skips `steps` outputs, as that many calls of `uniformUInt` would, in log2(steps) steps:
    /// the state is a linear congruential sequence, whose powers compose.
    void advance(uint64_t steps) {
        uint64_t mult = 1, plus = 0, stepMult = Multiplier, stepPlus = inc;
        for (; steps != 0; steps >>= 1) {
            if (steps & 1) {
                mult *= stepMult;
                plus = plus * stepMult + stepPlus;
            }
            stepPlus *= stepMult + 1;
            stepMult *= stepMult;
        }
        state = state * mult + plus;
    }

    /// Uniform in [0, bound) by rejection. A bound of 0 gives 0 after one draw.
    uint32_t uniformUInt(uint32_t bound) {
        if (bound == 0) {
            uniformUInt();
            return 0;
        }
        const uint32_t threshold = (0u - bound) % bound;
        for (;;) {
            const uint32_t r = uniformUInt();
            if (r >= threshold) return r % bound;
        }
    }

    /// Uniform in [0, 1); the largest result is 1 - 2^-24.
    float uniformFloat() {
        // 0x2F7FFFFF: the largest float below 2^-32, so 0xFFFFFFFF never rounds up to 1.
        return static_cast<float>(uniformUInt()) * 2.3283063e-10f;
    }

    /// Uniform in [0, 1); the largest result is 1 - 2^-52.
    double uniformDouble() {
        // 0x3DF00000000FFFFF, slightly above 2^-32.
        return static_cast<double>(uniformUInt()) * 2.328306437080797e-10;
    }

private:
    static constexpr uint64_t Multiplier = 0x5851f42d4c957f2dULL;

    void step() { state = state * Multiplier + inc; }
    void seed(uint64_t initState, uint64_t sequence) {
        inc = (sequence << 1) | 1u;
        state = 0;
        step();
        state += initState;
        step();
    }
};

}  // namespace hl
