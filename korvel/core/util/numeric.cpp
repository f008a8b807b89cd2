#include "korvel/core/util/numeric.h"

#include <algorithm>
#include <cmath>

namespace hl::korvel {

float Rng::nextGaussian(hl::PcgRng& rng, float mean, float sigma) {
    // output * 2^-32 is exact in double, so x and y stay within [-1, 1).
    const float x = float(2.0 * (double(rng.uniformUInt()) * 0x1p-32) - 1.0);
    const float y = float(2.0 * (double(rng.uniformUInt()) * 0x1p-32) - 1.0);
    const float s = x * x + y * y;
    // At the centre the polar form divides 0 by 0.
    if (s == 0.0f) return mean;
    return mean + sigma * x * std::sqrt(std::max(-2.0f * std::log(s) / s, 0.0f));
}

float effectiveRoughness(float a, float b) {
    if (!(a < b) && !(b < a)) return a;
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    const float x = (hi - lo) * 0.25f + 0.5f;
    return (1.0f - x) * lo + x * hi;
}

}  // namespace hl::korvel
