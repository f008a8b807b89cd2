#pragma once

#include <cstdint>
#include <vector>

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

/// A luminaire's intensity over directions, on the grid of the file's vertical angles (rows) and
/// horizontal angles (columns), read from an IES or EULUMDAT file. The angles need not be evenly
/// spaced; a file that stores part of the circle is looked up through its symmetry.
/// Exported: the photometric fuzz targets read files through it from the SDK library.
struct HL_API PhotometricProfile {
    /// The angle layouts: which part of the horizontal circle the columns hold.
    enum : int32_t {
        kRotational = 0,  // one column
        kQuadrant = 1,    // 0 to 90 degrees, mirrored into the other quadrants
        kBilateral = 2,   // 0 to 180, mirrored about the 0-180 plane
        kFull = 3,        // the whole circle; past the last column it wraps to the first
        kUnsupported = 4,
        kBilateral90 = 5,  // -90 to 90 (270 through 0 to 90), mirrored about the 90-270 plane
    };

    /// Loads a file: EULUMDAT when the path ends with "ldt" (case ignored), else IES. Messages
    /// are logged once per path. False (profile empty) when the file cannot be read or its
    /// layout is not supported.
    bool load(const hl::String& path);
    /// The intensity toward (theta, phi), radians, phi in [0, 2 pi): bilinear between the
    /// neighbouring angles; 0 outside [thetaMin, thetaMax).
    float lookup(float theta, float phi) const;
    void clear();

    std::vector<float> values;  // column after column
    std::vector<float> rowAngles;     // radians, increasing
    std::vector<float> columnAngles;  // radians, increasing, within the layout's span
    int32_t columnCount = 0;
    int32_t rowCount = 0;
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
