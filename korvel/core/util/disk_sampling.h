#pragma once

#include "hl/math.h"

namespace hl::korvel {

/// Maps the unit square onto the unit disk with the concentric (area-preserving, low-distortion)
/// mapping: the square's centre goes to the disk's centre, its edges to the rim.
math::Vec2f concentricSampleDisk(math::Vec2f u);

}  // namespace hl::korvel
