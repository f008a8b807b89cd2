#pragma once

#include <cmath>

#include "hl/math.h"

namespace hl::korvel {

/// Maps the unit square onto the unit disk with the concentric (area-preserving, low-distortion)
/// mapping: the square's centre goes to the disk's centre, its edges to the rim.
math::Vec2f concentricSampleDisk(math::Vec2f u);

/// The concentric mapping in the precision of T.
template <class T>
void concentricSampleDisk(T u0, T u1, T& x, T& y) {
    constexpr T kQuarterPi = T(0.78539816339744831);
    constexpr T kPi = T(3.14159265358979324);
    const T a = T(2) * u0 - T(1);
    const T b = T(2) * u1 - T(1);
    T r = 0, phi = 0;
    if (a > -b) {
        if (a > b) {
            r = a;
            phi = kQuarterPi * (b / a);
        } else {
            r = b;
            phi = kQuarterPi * (T(2) - a / b);
        }
    } else if (a < b) {
        r = -a;
        phi = kQuarterPi * (b / a) + kPi;
    } else if (b != T(0)) {
        r = -b;
        phi = kQuarterPi * (T(6) - a / b);
    }
    x = r * std::cos(phi);
    y = r * std::sin(phi);
}

}  // namespace hl::korvel
