#pragma once

#include <cstdint>
#include <vector>

#include "hl/string.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

/// A luminaire's intensity over directions, on a regular grid of vertical angles (rows) and
/// horizontal angles (columns), read from an IES or EULUMDAT file.
struct PhotometricProfile {
    /// The angle layouts.
    enum : int32_t {
        kRotational = 0,  // one column
        kQuadrant = 1,    // 0 to 90 degrees given
        kBilateral = 2,   // 0 to 180
        kFull = 3,        // 0 to 360
        kUnsupported = 4,
    };

    /// Loads a file: EULUMDAT when the path ends with "ldt" (case ignored), else IES. Messages
    /// are logged once per path. False (profile empty) when the file cannot be read or its
    /// layout is not supported.
    bool load(const hl::String& path);
    /// The intensity toward (theta, phi), radians, phi in [0, 2 pi): bilinear on the grid;
    /// 0 outside [thetaMin, thetaMax).
    float lookup(float theta, float phi) const;
    void clear();

    std::vector<float> values;  // column after column
    int32_t columnCount = 0;
    int32_t rowCount = 0;
    float columnScale = 0;  // the largest float below columnCount - 1
    float rowScale = 0;
    float thetaMin = 0, thetaMax = 0;
    int32_t symmetry = kUnsupported;
};

/// The node's photometric file resolved by its scene; empty unless it ends with ".ies" or
/// ".ldt" (case ignored).
hl::String resolvePhotometricPath(const korvel_sdk::Node& node);

/// The rotation of Euler angles a, b, c (radians) about x, y and z, multiplied in the order of
/// `order` ("xzy", "yxz", "yzx", "zxy", "zyx"; anything else "xyz"). A direction v becomes
/// out v (rows times v).
void eulerRotation(double out[3][3], double a, double b, double c, const char* order);

}  // namespace hl::korvel
