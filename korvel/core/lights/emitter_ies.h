#pragma once

#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/photometric_profile.h"
#include "korvel/core/lights/photometric_sampling.h"

namespace hl::korvel {

/// The emitter of photometric lights: a point light whose intensity follows a measured
/// distribution, in its light samples and in the light it emits along a direction. Light paths
/// draw their directions after the profile, in the frame of the light's own axes.
class EmitterIES : public Emitter {
public:
    explicit EmitterIES(const korvel_sdk::Node& lightNode);
    ~EmitterIES() override;

    /// Re-reads the node and the file; a file that does not load makes the light dark.
    void update();

    /// A point is never hit.
    bool setupShading(ShadingPoint&, RandomManager&, const float3&, const float3&, const Spectral8*,
                      const Spectral8*, unsigned, bool) const override {
        return false;
    }
    double sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                          double3& direction, const Frame& frame, double u0,
                          double u1) const override;
    void hitRadiance(Spectral8&, const ShadingPoint&, const float3&) const override {}
    void sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                        const LightSample& sample) const override;
    void emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                         const EmitterVertex& vertex, const double3& w) const override;
    double emissionPdf(const double3& localDir, const double3& point,
                       const Frame& frame) const override;
    /// The light's axes (its transform's columns, made orthonormal): the frame the profile's
    /// directions are drawn and weighed in.
    Frame emissionFrame(const float3& n, const Instance* instance) const override;

    /// The profile's value toward `dirToLight` (from the shading point to the light) for a light
    /// placed by `lightToWorld` (row-major, translation in the last column).
    float profileToward(const float3& dirToLight, const math::MatT<4, float>& lightToWorld) const;

    float iesPower = 0;
    float iesR = 1, iesG = 1, iesB = 1;
    float iesRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    PhotometricProfile profile;
    PhotometricSampler sampler;  // the profile's directions, built with it
};

}  // namespace hl::korvel
