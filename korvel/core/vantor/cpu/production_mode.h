#pragma once

#include <cstdint>

#include "korvel/core/runtime/timer.h"

namespace hl::korvel::vantor::cpu {

/// The CPU solver's sequence of modes: five navigation levels, eight warm-up iterations of one
/// sample per pixel, eight samples per iteration while the mean energy converges, then adaptive
/// sampling. Driver thread only; the render threads read it while an iteration runs.
struct ProductionMode {
    // The numbers are compared elsewhere (mode < 3, mode > 2).
    static constexpr int32_t NAVIGATION = 0;
    static constexpr int32_t PRODUCTION_WARMUP = 1;
    static constexpr int32_t PRODUCTION_ENERGY_CONVERGING = 2;
    static constexpr int32_t PRODUCTION_ADAPTATIVE = 4;

    int32_t mode = NAVIGATION;
    uint32_t iterations = 0;  ///< in the current mode; the navigation level while navigating
    uint32_t firstShownLevel = 0;
    uint32_t samplesPerPixel = 0;
    uint32_t passes = 0;
    uint16_t factorA = 1;
    uint16_t factorB = 1;
    float seconds = 0;  ///< iteration time since the adaptive gate last opened
    Timer timer;
    float energy = 0;
    float percentage = 0;
    uint32_t stableCount = 0;

    /// Back to navigation, shown from `level`.
    void reset(uint32_t level);
    /// After every iteration, before its image work.
    void advance();
    /// Compares the iteration's mean energy per pixel with the last one; four changes below
    /// 0.5 % in a row switch to adaptive sampling.
    void checkEnergy(float meanEnergy);
    /// Whether the image of this iteration is measured for `checkEnergy`: while the energy
    /// converges, from its second iteration on.
    bool measuresEnergy() const { return mode == PRODUCTION_ENERGY_CONVERGING && iterations != 0; }
    /// Whether the iteration's image is generated: in adaptive mode only once more than a
    /// second of iterations has passed.
    bool imageDue();
};

}  // namespace hl::korvel::vantor::cpu
