/*
 * Handles full contribution lists: a 17th append counts an assertion and returns null, with the
 * count left at 16.
 */
#include "korvel/core/materials/shading_records.h"

#include "korvel/core/runtime/assertions.h"

namespace hl::korvel {

Contribution* MaterialEvaluate::full() {
    countAssertion("materialEvaluate.numContributions() < 16");
    return nullptr;
}

BidirContribution* BidirEvaluate::append() {
    if (count >= kCapacity) {
        countAssertion("bidirEvaluate.numContributions() < 16");
        return nullptr;
    }
    BidirContribution* c = &contributions[count++];
    // Only this field is reset; the caller must set the others, which may hold stale values.
    c->directionDensities = 0;
    return c;
}

}  // namespace hl::korvel
