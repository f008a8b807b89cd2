#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "hl/export.h"

namespace hl::korvel_sdk::usd {

/// Checks a polygon mesh's face lists: no negative vertex count, counts that sum to the number
/// of indices, every index in [0, pointCount). On failure `reason` (when given) names the first
/// fault found.
HL_API bool validateTopology(std::span<const int32_t> faceVertexIndices,
                             std::span<const int32_t> faceVertexCounts, size_t pointCount,
                             std::string* reason = nullptr);

}  // namespace hl::korvel_sdk::usd
