#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// A plane that clips what lies on or behind it; never built nor hit: the compile turns each
/// instance into a record the space partition applies.
class ClipPlane : public AnalyticSurface {
public:
    /// Reads "opaque" when the node is new or changed; returns whether the shape is usable.
    bool update(const korvel_sdk::Node& from);

    uint8_t opaque = 0;
};

}  // namespace hl::korvel
