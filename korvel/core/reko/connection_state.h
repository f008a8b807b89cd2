#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/reko/visited_list.h"

namespace hl::korvel::reko {

/// The state of one shadow segment while its transparent boundaries are crossed: the
/// transmittance so far, the interior entries of the crossed boundaries, the segment's private
/// interior list and the medium the segment started in. One per render thread, reused.
struct ConnectionState {
    static constexpr uint32_t kMaxCrossings = 512;

    /// Ready for a new segment from `start`: full transmittance, no crossings, the list copied
    /// from the subpath's. False when the copy cannot be had.
    bool begin(const VisitedList& pathInterior, const MediumRecord& start) {
        transmittance = Spectral8::splat(1.0f);
        crossingCount = 0;
        base = start;
        return interior.assign(pathInterior);
    }
    /// Notes a crossed boundary's interior entry; false when there is no room left (the
    /// segment then counts as blocked).
    bool addCrossing(uint32_t entry) {
        if (crossingCount >= kMaxCrossings) return false;
        crossings[crossingCount++] = entry;
        return true;
    }

    Spectral8 transmittance = Spectral8::splat(1.0f);
    uint32_t crossings[kMaxCrossings];
    uint32_t crossingCount = 0;
    VisitedList interior;
    MediumRecord base;
};

}  // namespace hl::korvel::reko
