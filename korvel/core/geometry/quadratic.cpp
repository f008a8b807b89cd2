/*
 * Solves quadratics for float and double callers through one template, so the two entry points
 * differ only in number type and zero threshold.
 */
#include "korvel/core/geometry/quadratic.h"

#include <cmath>

namespace hl::korvel {

namespace {

template <class T>
int solve(T roots[2], T c0, T c1, T c2, T epsilon) {
    if (std::fabs(c2) >= epsilon) {
        const T d = c1 * c1 - 4 * c2 * c0;
        if (d < 0) return 0;
        const T s = std::sqrt(d);
        const T k = T(0.5) / c2;
        // For c0 = 3, c1 = -4, c2 = 1: d = 4, s = 2, k = 0.5, so the roots are 3 and 1.
        roots[0] = (s - c1) * k;
        roots[1] = (-c1 - s) * k;
        return 2;
    }
    if (std::fabs(c1) >= epsilon) {
        roots[0] = -c0 / c1;
        return 1;
    }
    return 0;
}

}  // namespace

int solveQuadratic(float roots[2], float c0, float c1, float c2) {
    return solve<float>(roots, c0, c1, c2, 1e-24f);
}

int solveQuadraticD(double roots[2], double c0, double c1, double c2) {
    return solve<double>(roots, c0, c1, c2, 1e-75);
}

}  // namespace hl::korvel
