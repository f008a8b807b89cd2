/*
 * Validates a mesh's face lists in one pass over the counts and one over the indices, stopping at
 * the first fault.
 */
#include "korvel_sdk/usd/topology.h"

#include <string>

namespace hl::korvel_sdk::usd {

bool validateTopology(std::span<const int32_t> faceVertexIndices,
                      std::span<const int32_t> faceVertexCounts, size_t pointCount,
                      std::string* reason) {
    auto fail = [reason](std::string text) {
        if (reason) *reason = std::move(text);
        return false;
    };
    // Summed in 64 bits, since many large 32-bit counts could overflow an int32_t. Counts {4, 3}
    // need exactly 7 indices; two empty lists pass.
    int64_t sum = 0;
    for (size_t i = 0; i < faceVertexCounts.size(); ++i) {
        if (faceVertexCounts[i] < 0) {
            return fail("Found negative vertex count " + std::to_string(faceVertexCounts[i]) +
                        " at face " + std::to_string(i) + ".");
        }
        sum += faceVertexCounts[i];
    }
    if (sum != int64_t(faceVertexIndices.size())) {
        return fail("Face vertex counts sum to " + std::to_string(sum) + " but there are " +
                    std::to_string(faceVertexIndices.size()) + " face vertex indices.");
    }
    for (size_t i = 0; i < faceVertexIndices.size(); ++i) {
        const int32_t index = faceVertexIndices[i];
        // The sign is tested before the cast, because -1 as size_t would be a huge number. With 8
        // points, index 7 passes and 8 fails.
        if (index < 0 || size_t(index) >= pointCount) {
            return fail("Face vertex index " + std::to_string(index) + " at position " +
                        std::to_string(i) + " is out of range [0, " + std::to_string(pointCount) +
                        ").");
        }
    }
    return true;
}

}  // namespace hl::korvel_sdk::usd
