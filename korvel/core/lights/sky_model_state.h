#pragma once

#include <cmath>
#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

struct Spectrum;
struct WavelengthSet;

/// The published daylight-model tables, one array per channel (320, 360, ..., 720 nm).
/// Sky configuration: albedo x 540 + (turbidity - 1) x 54 + control point x 9 + coefficient;
/// sky radiance: albedo x 60 + (turbidity - 1) x 6 + control point; solar radiance:
/// ((turbidity - 1) x 45 + piece) x 4 + j (coefficient of x^(3 - j)); limb darkening: the
/// coefficient of cos^i.
struct SkyModelData {
    static constexpr int kChannels = 11;
    static constexpr int kConfigCount = 1080;
    static constexpr int kRadianceCount = 120;
    static constexpr int kSolarCount = 1800;
    static constexpr int kLimbCount = 6;

    const double* configs[kChannels];
    const double* radiances[kChannels];
    const double* solar[kChannels];
    const double* limbDarkening[kChannels];
};

/// The tables built into this program.
const SkyModelData* builtInSkyModelData();
/// The tables the sky model reads: the built-in ones unless replaced; never null.
const SkyModelData* skyModelData();
/// Replaces the tables the model reads (tests); null restores the built-in ones. Call only
/// while no sky is evaluated.
void useSkyModelData(const SkyModelData* data);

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

    /// Cooks the state for a sun at `elevation` (radians) over a ground of `albedo` in a sky
    /// of `turbidity` (1..10); `sunSizeRatio` scales the solar disc.
    static void init(SkyModelState& state, double elevation, double turbidity, double albedo,
                     double sunSizeRatio);
    /// Sky radiance of one state at zenith angle `theta`, angle `gamma` from the sun and
    /// `wavelength` (nm); 0 outside 320-720 nm and never negative.
    static double skyRadiance(const SkyModelState& state, double theta, double gamma,
                              double wavelength);
    /// Solar-disc radiance for the eight wavelengths of a path, each with the state of its bin
    /// in `states` (256 of them), at `elevation` (radians) and angle `gamma` from the sun's
    /// centre.
    static void solarRadiance(const SkyModelState* states, Spectral8& out,
                              const Spectral8& wavelengths, const int32_t bins[8], double elevation,
                              double gamma);
};

/// Elevation of the sun from its zenith cosine, not below the horizon.
float sunElevation(float sunCosZenith);

/// Rebuilds the 256 states for a sun at `elevation`: one `turbidity` and, per sample, the
/// ground albedo of `albedo` (null: 0.2 everywhere). False (states empty) when allocation
/// fails.
bool cookSkyStates(Vector<SkyModelState>& states, float elevation, double turbidity,
                   const Spectrum* albedo, float sunSizeRatio);

/// The solar disc seen from `direction` by an environment without a lower dome: zero below
/// the horizon, else the sun of `states` toward `sunDirection` scaled by `scale`.
void clearSkySunRadiance(const Vector<SkyModelState>& states, Spectral8& out,
                         const WavelengthSet& wavelengths, const float3& direction,
                         const float sunDirection[3], float scale);

/// `c` limited to [-1, 1], with magnitudes beyond the last float below 1 taken as exactly 1.
double limitUnit(float c);
/// acos of `limitUnit(c)`.
inline double clampedAcos(float c) { return std::acos(limitUnit(c)); }

}  // namespace hl::korvel
