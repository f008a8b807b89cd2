#pragma once

namespace hl::korvel {

/// Real roots of c2 t² + c1 t + c0 = 0: 2 (roots[0] >= roots[1] when c2 > 0, equal for a zero
/// discriminant), 1 for a linear equation, 0 otherwise. Coefficients below 1e-24 count as 0.
int solveQuadratic(float roots[2], float c0, float c1, float c2);
/// The same in doubles, with 1e-75 as the zero threshold.
int solveQuadraticD(double roots[2], double c0, double c1, double c2);

}  // namespace hl::korvel
