#pragma once

#include "hl/math.h"

// What the transform rows show of a matrix: position, Euler angles (radians, the rows are
// Rx * Ry * Rz in row-vector order) and per-axis scale, and the matrix built back from them.
namespace hl::gui {

/// The three elemental rotations multiplied in the named order ("xzy", "yxz", "yzx", "zxy",
/// "zyx"); null and anything else is "xyz". Each axis takes its own angle.
math::MatT<3, double> eulerRotation(double x, double y, double z, const char* order);

/// The row lengths, the x one negative when the determinant is.
math::VecT<3, double> scaleOf(const math::MatT<3, double>& m);

/// Split so that `composeXform` gives the matrix back for non-zero scales; a scale below 1e-12
/// in magnitude gives the rotation (0, 0, 0). The 4x4 scales are multiplied by m33.
bool decomposeXform(const math::MatT<3, double>& m, math::VecT<3, double>& rot,
                    math::VecT<3, double>& scale);
bool decomposeXform(const math::MatT<4, double>& m, math::PosT<3, double>& pos,
                    math::VecT<3, double>& rot, math::VecT<3, double>& scale);

math::MatT<3, double> composeXform(const math::VecT<3, double>& rot,
                                   const math::VecT<3, double>& scale);
/// Fourth column (0, 0, 0, 1).
math::MatT<4, double> composeXform(const math::PosT<3, double>& pos,
                                   const math::VecT<3, double>& rot,
                                   const math::VecT<3, double>& scale);

}  // namespace hl::gui
