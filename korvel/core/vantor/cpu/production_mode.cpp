/*
 * Steps a render from navigation through warm-up and energy convergence to adaptive sampling. The
 * first two switches happen in advance, by iteration count; the last happens in checkEnergy, once
 * the measured energy has settled. A reset returns to navigation from any mode.
 */
#include "korvel/core/vantor/cpu/production_mode.h"

#include <limits>

#include "hl/string.h"
#include "korvel/core/runtime/dev_log.h"

namespace hl::korvel::vantor::cpu {

// Sample count, energy and factors keep their old values here; advance sets them afresh on leaving
// navigation.
void ProductionMode::reset(uint32_t level) {
    firstShownLevel = level;
    passes = 0;
    mode = NAVIGATION;
    iterations = 0;
    timer.start();
    seconds = 0;
}

void ProductionMode::advance() {
    ++iterations;
    seconds += timer.seconds();
    timer.start();
    switch (mode) {
        case NAVIGATION:
            if (iterations == 5) {
                mode = PRODUCTION_WARMUP;
                iterations = 0;
                samplesPerPixel = 0;
                passes = 0;
                factorA = factorB = 1;
                // Zero sends the next checkEnergy into its first-measurement branch, so nothing is
                // compared with an earlier render.
                energy = 0;
                percentage = std::numeric_limits<float>::max();
                stableCount = 0;
            }
            break;
        case PRODUCTION_WARMUP:
            ++passes;
            ++samplesPerPixel;
            // Eight one-sample passes leave samplesPerPixel at 8; iterations restarts at 0, so
            // measuresEnergy stays false until the next advance.
            if (iterations == 8) {
                logDev("START PRODUCTION_ENERGY_CONVERGING %d", int(passes));
                mode = PRODUCTION_ENERGY_CONVERGING;
                iterations = 0;
            }
            break;
        case PRODUCTION_ENERGY_CONVERGING:
            samplesPerPixel += 8;
            ++passes;
            break;
        case PRODUCTION_ADAPTATIVE:
            samplesPerPixel = 0;
            ++passes;
            break;
        default:
            break;
    }
}

void ProductionMode::checkEnergy(float meanEnergy) {
    if (!(energy >= 1e-24f)) {  // nothing measured yet (or a measurement that was not a number)
        logDev("%s", (hl::String("First Energy: ") + hl::String(meanEnergy)).buf());
        energy = meanEnergy;
        percentage = 100;
        stableCount = 0;
        return;
    }
    // Signed: a falling energy counts as a change below the limit.
    const float pct = (meanEnergy / energy - 1.0f) * 100.0f;
    const hl::String line = hl::String("Energy: ") + hl::String(energy) + " -> " +
                            hl::String(meanEnergy) + " | Percentage : " + hl::String(percentage) +
                            " -> " + hl::String(pct) + " %";
    logDevTs("%s", line.buf());
    energy = meanEnergy;
    percentage = pct;
    // Going from 2.0 to 2.008 gives about 0.4 and extends the stable run; 2.02 gives about 1.0 and
    // restarts it.
    if (pct >= 0.5f) {
        stableCount = 0;
        return;
    }
    if (++stableCount == 4) {
        mode = PRODUCTION_ADAPTATIVE;
        logDev("START PRODUCTION_ADAPTATIVE %d", int(passes));
        iterations = 0;
    }
}

bool ProductionMode::imageDue() {
    if (mode != PRODUCTION_ADAPTATIVE) return true;
    // Only this gate and reset clear seconds, so time gathered in the earlier modes counts towards
    // the first adaptive image.
    if (seconds <= 1.0f) return false;
    seconds = 0;
    return true;
}

}  // namespace hl::korvel::vantor::cpu
