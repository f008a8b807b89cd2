#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/math.h"

namespace hl::korvel_sdk {

/// Oriented box around the points of a Vec3f or Pos3f buffer (its stride and offset honoured).
/// Up to maxExactPoints points get the minimum-volume box of their convex hull; more points get
/// the box of a covariance (Gaussian) fit grown to contain them all. The frame's rows 0-2 are
/// the box's unit axes (a right-handed frame), row 3 its centre; `extent` holds the half-lengths.
/// An empty buffer or another element type logs an error and gives the identity box with zero
/// extents.
HL_API math::Obb computeObb(BufRef points, int64_t maxExactPoints);

}  // namespace hl::korvel_sdk
