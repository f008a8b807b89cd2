/*
 * Builds the per-path shading records in one aligned buffer and empties the rings that pass path
 * numbers between stages.
 */
#include "korvel/core/vantor/cpu/path_state.h"

#include <cstring>
#include <new>

namespace hl::korvel::vantor::cpu {

bool PathPool::allocateShadingRecords(uint32_t shadingPointSize) {
    const uint64_t stride = shadingRecordStride(shadingPointSize);
    if (!shadingRecords.create(stride * kPathStateCount)) {
        shadingRecordBytes = 0;
        return false;
    }
    shadingRecordBytes = stride;
    for (uint32_t i = 0; i < kPathStateCount; ++i) {
        auto* r = new (shadingRecords.data + i * stride) ShadingRecord;
        r->evaluationCount = 0;
        r->sampleCount = 0;
    }
    return true;
}

void PathPool::resetRings() {
    std::memset(heads, 0, sizeof(heads));
    // The queues keep their old numbers; with a count of zero `takeBatch` never reads them.
    std::memset(counts, 0, sizeof(counts));
    nextNew = 0;
}

}  // namespace hl::korvel::vantor::cpu
