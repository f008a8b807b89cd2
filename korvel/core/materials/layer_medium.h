#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/geometry/frame.h"
#include "korvel_sdk/vector2d.h"

// The thin medium between the coat and the base of a layered material: Beer-Lambert
// transmittance at eight wavelengths, the Schlick approximation of the Henyey-Greenstein phase
// function with its sampling forms, and the slab's single-scattering factors. Directions are in
// the shading frame; z > 0 is the side the path came from.
namespace hl::korvel {

class RandomManager;

/// The medium state of one shading point of a layered material.
struct LayerMedium {
    Spectral8 singleScatter;  ///< slabSingleScatter8 for the current pair of directions
    float3 upDirection;       ///< the two candidates of a split phase sample
    float3 downDirection;
    float upPdf = 0;  ///< 0 when the candidate is not in its half-space
    float downPdf = 0;
    float downFraction = 0;  ///< phase mass below the horizon for the chosen azimuth
    // Kept by the legacy layer material for a scattered path; untouched here.
    double scatterWeight = 0;
    double3 scatterDirection;
    Spectral8 scatterSingleScatter;
    uint8_t scattered = 0;
    Spectral8 straightTransmittance;  ///< unscattered crossing along the entry direction
    float passProbability = 0;        ///< of crossing without scattering along the entry
    float scatterChoice = 0;          ///< scatter when scatterChoice >= passProbability
    float exitChoice = 0;
    // The two base directions the layer walk prepared; the largest float when there is none.
    float passProbabilityFirst = 3.4028235e38f;
    float passProbabilitySecond = 3.4028235e38f;
    float lengthFirst = 3.4028235e38f;
    float lengthSecond = 3.4028235e38f;
    Spectral8 scatterColor;
    Spectral8 absorption;  ///< per unit thickness
    float thickness = 0;
    float maxLength = 0;  ///< 10.555 thickness: caps grazing paths
    float meanAbsorption = 0;
    float albedo = 0;
    float anisotropy = 0;

    /// Fills the split candidates around frame.normal (the axis) for the Schlick parameter k,
    /// azimuth (cosPhi, sinPhi), downward fraction t and the first uniform u1.
    void setPhaseSplit(const Frame& frame, float k, double cosPhi, double sinPhi, double t,
                       double u1);
};

/// The result of one step through the slab.
struct MediumStep {
    Spectral8 weight;
    float3 direction;
    float probability = 0;  ///< density or probability of the chosen event
    uint8_t scattered = 0;  ///< 1 scattered, 0 straight crossing
};

/// out[i] = exp(-distance * sigma[i]), clamped to about [1.2e-38, 2.4e38] so that a huge depth
/// never gives 0 and a negative one never infinity. Returns out.
Spectral8& transmittance8(Spectral8& out, const Spectral8& sigma, float distance);

/// Merges the smoothness of two scattering events (-1 = absent): the larger, softened toward 1,
/// scales the smaller. Inline: every path vertex merges its smoothness.
inline float combineOptionalFactors(float a, float b) {
    if (a == -1) return b;
    if (b == -1) return a;
    if (a > b) return std::max(1 - (1 - a) * (1 - a), 0.5f) * b;
    return std::max(1 - (1 - b) * (1 - b), 0.5f) * a;
}

/// The smoothness of a scattering event in the medium of anisotropy g: forward scattering keeps
/// a path sharp.
inline float phaseSmoothness(float g) { return g >= 0 ? std::min(g * g * g * g, 0.995f) : 0.0f; }

/// The factor a sheet's scatter from a direction of height axisZ into one of height outZ takes
/// (a sampled or connected direction): |outZ| s(outZ) s(axisZ), with s the scale that makes the
/// phase function of anisotropy g send on all it takes from any direction
/// (`sheetScatterScale`, faces that reflect nothing), 2|outZ| for an even one. The scatter is
/// then a two-sided diffuser, the same seen from either end, that keeps all the light of a lamp
/// as of a view.
float sheetSpread(double outZ, double axisZ, float g);
/// The share of a sheet's scatter from a direction of height axisZ that turns back (the
/// `downFraction` of `SchlickPhase::sampleSheetSplit`).
float sheetBackShare(double axisZ, float g);

/// Schlick's phase function p(c) = (1 - k^2) / (4 pi (1 - k c)^2) with k remapped from a
/// Henyey-Greenstein anisotropy g.
struct SchlickPhase {
    /// g in [-1, 1] to k in [-0.95, 0.995).
    static float remapAnisotropy(float g);
    /// A direction around `axis` (positive g favours it) from the uniform pair; returns p(c).
    static float sample(float3& out, const float3& axis, float g, const float2& u);
    /// The density of `dir` scattered from `axis`.
    static float pdf(const float3& axis, const float3& dir, float g);
    /// Both split candidates around the axis (its z positive) with a shared azimuth and u.x.
    static void sampleSplit(LayerMedium& medium, const double3& axis, float g, const double2& u);
    /// Both split candidates of a sheet's scatter around the axis (its z positive), drawn in
    /// proportion to the phase function times the sheet's spread (`sheetSpread`), a density of
    /// its own, so that a scatter's weight is 1: a candidate's pdf is that product and
    /// downFraction the product's share below the horizon. The phase function alone left each
    /// scatter a weight of 0 to 2.5, whose second moment hardly fell over a deep path. A
    /// candidate not found in its tries keeps a pdf of 0.
    static void sampleSheetSplit(LayerMedium& medium, const double3& axis, float g,
                                 const double2& u);
    /// A direction above the horizon only: `pdf` receives p(c); returns p(c) / (1 - t), or 0
    /// when the direction is not above z = 1e-6.
    static double sampleUpward(double& pdf, double3& out, const double3& axis, float g,
                               const double2& u);
    /// The density sampleUpward draws `dir` with: p(c) / (1 - t) for the azimuth of `dir`
    /// about `axis`, 0 when `dir` is not above z = 1e-6. Connections evaluate it so that they
    /// and the sampled way up describe the same scatter.
    static double upwardPdf(const double3& axis, const double3& dir, float g);
};

/// SchlickPhase::sample in double precision; returns the density.
double sampleDirectionAround(double3& out, const double3& axis, float g, const double2& u);

/// out[i] = min(1, exp(-opticalDepth[i]) m color[i]), m = 2 for different cosines, else 1.
void slabSingleScatter8(Spectral8& out, const Spectral8& opticalDepth, const Spectral8& color,
                        double cosIn, double cosOut);
/// out[i] = min(1, (exp(-a[i]) + 1 / (|p.z| + q.z)) col[i]).
void slabSingleScatterPair8(Spectral8& out, const Spectral8& a, const Spectral8& col,
                            const float3& p, const float3& q);
/// out[i] = min(1, (exp(-a[i]) + 1 / (c1 + c2)) col[i]).
void slabSingleScatterPair8Cos(Spectral8& out, const Spectral8& a, const Spectral8& col, float c1,
                               float c2);
/// slabSingleScatter8 with the cosines q.z, p.z.
void slabSingleScatterDirs8(Spectral8& out, const Spectral8& a, const Spectral8& col,
                            const float3& p, const float3& q);

/// The parts of a hit's slab factors that no direction changes: exp(-a) per wavelength and the
/// single-scatter colour for equal and for different cosines. Set once per hit, they spare every
/// later factor of the hit its eight exponentials.
struct SlabColors {
    double decay[8];
    Spectral8 single[2];  ///< slabSingleScatter8 for equal (0) and for different (1) cosines

    void set(const Spectral8& opticalDepth, const Spectral8& color);
    /// slabSingleScatter8 for the cosines cosIn and cosOut.
    const Spectral8& singleFor(double cosIn, double cosOut) const {
        return single[std::fabs(cosIn - cosOut) > 1e-16 ? 1 : 0];
    }
    /// slabSingleScatterPair8Cos of the colour `col` for the cosines c1 and c2.
    void pair(Spectral8& out, const Spectral8& col, float c1, float c2) const;
};

/// The probability of crossing the slab along `direction` without scattering; `length` always
/// receives the capped path length. `scatters`: the material's medium scatters at all.
float mediumPassProbability(float& length, const LayerMedium& medium, const float3& direction,
                            bool scatters);

/// One step through the slab from the base along `direction`, following the walk's decision
/// held in `medium`. A scatter is drawn above the horizon only (`SchlickPhase::sampleUpward`);
/// false when it still does not leave upward. `colors`, when given, holds the hit's slab colours
/// of `medium`.
bool stepThroughMedium(MediumStep& out, RandomManager& rng, const LayerMedium& medium,
                       const float3& direction, const SlabColors* colors = nullptr);

}  // namespace hl::korvel
