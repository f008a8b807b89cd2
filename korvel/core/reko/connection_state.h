#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/reko/visited_list.h"

namespace hl::korvel::reko {

/// The state of one shadow segment while its transparent boundaries are crossed: the
/// transmittance so far, the media records of the crossed boundaries, the segment's private
/// interior list and the record of the medium outside every listed object. One per render
/// thread, reused.
struct ConnectionState {
    static constexpr uint32_t kMaxRecords = 512;

    /// Ready for a new segment: full transmittance, no crossings, the list copied from the
    /// subpath's. False when the copy cannot be had.
    bool begin(const VisitedList& pathInterior, const MediumRecord* base) {
        throughput = Spectral8::splat(1.0f);
        recordCount = 0;
        baseRecord = base;
        return visited.assign(pathInterior);
    }
    /// Room for the record of the next crossing; null when the room is used up (the segment
    /// then counts as blocked).
    MediumRecord* addRecord() {
        if (recordCount >= kMaxRecords) return nullptr;
        records[recordCount] = MediumRecord();
        return &records[recordCount++];
    }

    MediumRecord records[kMaxRecords];
    /// The extinction of the medium a crossing enters, for the record of the same index; the
    /// slot's address is that medium's identity on this segment.
    Spectral8 extinctions[kMaxRecords];
    uint32_t recordCount = 0;
    Spectral8 throughput = Spectral8::splat(1.0f);
    VisitedList visited;
    const MediumRecord* baseRecord = nullptr;
};

}  // namespace hl::korvel::reko
