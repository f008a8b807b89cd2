#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"

namespace hl::korvel_sdk::sdk {

/// Threads for a request given the processor count: 0 all, n > 0 n, n < 0 all but -n, never
/// fewer than 1.
HL_API uint64_t threadsFor(int64_t request, uint64_t processors);

/// The render resolution of a camera resolution at a render scale: each side scaled and rounded,
/// at least 32, then limited in area unless full.
HL_API hl::math::VecT<2, unsigned> scaledResolution(hl::math::VecT<2, double> resolution,
                                                    double scale, bool full);

}  // namespace hl::korvel_sdk::sdk
