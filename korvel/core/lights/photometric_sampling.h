#pragma once

#include <cstdint>
#include <vector>

#include "korvel/core/lights/photometric_profile.h"

namespace hl::korvel {

/// Directions drawn after a profile's intensity: a piecewise-constant density over a regular
/// grid of (theta, phi) cells in the profile's frame, each cell uniform in solid angle, so the
/// density per steradian is exact and intensity / density stays bounded. Built once per load.
struct PhotometricSampler {
    /// Rebuilds from `profile`; empty (and `valid()` false) when the profile holds no light.
    void build(const PhotometricProfile& profile);
    void clear();
    bool valid() const { return total > 0; }

    /// A unit direction in the profile's frame (z the axis, phi from +x toward +y) for the
    /// uniforms u0, u1 in [0, 1); returns its density per steradian.
    double sample(double u0, double u1, double dir[3]) const;
    /// The density per steradian with which `sample` draws the direction (need not be unit).
    double pdf(const double dir[3]) const;

    int32_t rows = 0, columns = 0;
    double total = 0;                // sum of the cell weights
    std::vector<double> rowCdf;      // rows + 1 entries, 0 to total
    std::vector<double> columnCdf;   // per row, columns + 1 entries, 0 to the row's weight
    std::vector<double> cellWeight;  // rows x columns
};

}  // namespace hl::korvel
