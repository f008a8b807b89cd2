#pragma once

#include "hl/export.h"
#include "hl/math.h"

// Double-precision matrix and quaternion helpers. Matrices keep the layout of hl/math.h: the
// X, Y and Z axes in components 0-3, 4-7 and 8-11 and the translation in 12-14, so a point
// maps as p' = p * M (the same numbers a column-major reader writes as M . p).
namespace hl::math {

/// Determinant by cofactor expansion.
HL_API double determinant(const Mat4& m);

/// Adjugate over determinant. A determinant of magnitude below 1e-12 is replaced by +1e-12, so a
/// singular matrix gives a very large but finite result (the zero matrix gives zeros).
HL_API Mat4 inverse(const Mat4& m);

/// M with its three axes recombined by N (axis j of the result = sum_k N[j*3+k] * axis k of M);
/// the translation stays. In row-vector order N applies first, hence N * M.
HL_API Mat4 operator*(const Mat3& n, const Mat4& m);

/// Unit quaternion of a rotation matrix (largest-term method).
HL_API Quat toQuat(const Mat3& r);

/// Rotation matrix of the quaternion, normalised first.
HL_API Mat3 toMat3(const Quat& q);

/// v rotated by q; q is used as given (not normalised).
HL_API Vec3 rotate(const Quat& q, const Vec3& v);

/// translation + R(rotation) * (scale * p): scale, then rotate, then translate.
HL_API Vec3 transformPoint(const Xform& xf, const Vec3& p);

/// Per-axis length of the three axes, each negated when the product of the axis's four
/// components is negative, all times component 15.
HL_API Vec3 scaleOf(const Mat4& m);

/// The three axes divided by `scaleOf`; the identity when any scale is below 1e-12 in magnitude.
HL_API Mat3 rotationOf(const Mat4& m);

/// Translation, rotation and scale of the matrix.
HL_API Xform decompose(const Mat4& m);

/// Two-argument arc tangent in -pi..pi; (0, 0) gives 0 and a negative zero y counts as >= 0.
HL_API double atan2(double y, double x);

}  // namespace hl::math
