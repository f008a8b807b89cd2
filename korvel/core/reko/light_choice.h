#pragma once

#include <algorithm>
#include <cstdint>

namespace hl::korvel::reko {

/// The largest float below 1: what a light's sampling draw is clamped to.
constexpr float kBelowOne = 0.99999994f;

/// One of `count` choices picked by a uniform number, and the remainder of the draw for the
/// choice's own sampling.
struct LightChoice {
    uint32_t index = 0;
    float remainder = 0;
};

/// Choice floor(count u) with remainder count u - floor(count u) in single precision, clamped
/// below 1 when `clamp` is set. A u of 1 or more picks the last choice.
inline LightChoice chooseUniform(double u, uint32_t count, bool clamp) {
    const double x = count * u;
    double whole = x >= 0 ? static_cast<double>(static_cast<uint64_t>(x)) : 0.0;
    if (whole > count - 1.0) whole = count - 1.0;
    LightChoice c;
    c.index = static_cast<uint32_t>(whole);
    c.remainder = static_cast<float>(x - whole);
    if (clamp) c.remainder = std::min(c.remainder, kBelowOne);
    return c;
}

}  // namespace hl::korvel::reko
