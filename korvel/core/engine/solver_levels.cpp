/*
 * Converts between samples per pixel and levels with a shifted logarithm; the shift keeps it
 * finite at zero samples, which give about level 0.46.
 */
#include "korvel/core/engine/solver_levels.h"

#include <cmath>

namespace hl::korvel {

double levelFromSamples(double samples) {
    return 9.017027644840859 * std::log(0.065520147662814 * samples + 1.0517644668592305);
}

// Algebraic inverse of `levelFromSamples`, so the constants of both must change together.
double samplesFromLevel(double level) {
    return 15.262480865371288 * (std::exp(0.11090129024636576 * level) - 1.0517644668592305);
}

uint32_t samplesAtLevel(int32_t level) {
    if (level < 0) return 0xFFFFFFFFu;
    if (level == 0) return 0;
    if (level > 100) level = 100;
    // Rounded up on the double value: level 2 gives 3.000000000000017, hence 4.
    return static_cast<uint32_t>(std::ceil(samplesFromLevel(level)));
}

}  // namespace hl::korvel
