#pragma once

namespace hl::korvel {

/// The daylight sky model's state for one spectral sample over its 11 channels.
struct SkyModelState {
    double configs[11][9];
    double radiances[11];
    double turbidity;
    double solarRadius;  // radians
    double invSinSolarRadius2;
    double skyCorrection[11];
    double sunCorrection[11];
    double albedo;
    double elevation;  // radians
};

}  // namespace hl::korvel
