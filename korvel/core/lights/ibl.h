#pragma once

#include <cstdint>

#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/lights/ibl_spherical_map.h"
#include "korvel/core/textures/texture_cache.h"

namespace hl::korvel {

class Camera;

/// The image light's emitter: the dome's image as a light the renderer can sample. Loaded and
/// prepared on the scene's thread; its lookups only read and run on any number of threads.
class IblEmitter : public Emitter {
public:
    /// How the image is laid over what the camera sees.
    enum Projection : uint8_t { kSpherical = 0, kScreenFit = 1, kScreen = 2 };

    IblEmitter();

    /// Loads the image of the environment node `environmentNode`, or of `imageOverride` when
    /// that is a path node, through `cache`. False, with one logged error, when no image could
    /// be loaded (an empty path logs nothing).
    bool loadImage(TextureCache& cache, const korvel_sdk::Node& environmentNode,
                   const korvel_sdk::Node& imageOverride);
    /// Reads "projection" and fits the image to the camera's film (background role only).
    void setProjection(const Camera* camera);
    /// Radiance of the image along `direction` (or at `filmPosition` for a screen projection
    /// seen by the background); returns the direction's cell, -1 when nothing is shown.
    int32_t radianceAt(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                       const float2& filmPosition, EnumTypeIllumination role) const;
    /// The texel at (u, v), kept inside `cell`: what the importance map saw of the cell.
    float3 texelInCell(const float2& uv, uint32_t cell) const;
    /// Bilinear lookup; columns wrap around, rows are clamped.
    float3 texelBilinear(const float2& uv) const;
    /// The closest texel, without a cell.
    float3 texelNearest(const float2& uv) const;
    /// Spectral radiance of an image colour.
    void spectralRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                          const float3& rgb) const;

    void prepare() override;
    double sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                          double3& direction, const Frame& frame, double u0,
                          double u1) const override;
    bool isColorConnected() const override { return false; }
    void hitRadiance(Spectral8& out, const ShadingPoint& sp, const float3& rayDir) const override;
    void sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                        const LightSample& sample) const override;
    void emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                         const EmitterVertex& vertex, const double3& w) const override;
    double emissionPdf(const double3& localDir, const double3& point,
                       const Frame& frame) const override;

    korvel_sdk::Node imageNode;
    bool imageChanged = false;
    bool hemispherical = false;
    uint8_t projection = kSpherical;
    float scale = 0;  ///< luminance x multiplier
    float screenOffset[2] = {0, 0};
    float screenStep[2] = {0, 0};
    const IblSphericalMap* map = nullptr;  ///< set by the environment's prepare
    TextureImageRef image;
    bool bilinear = true;
};

/// An environment showing an image around the scene: a latitude-longitude map for every role,
/// or stretched over the film for the background.
class Ibl : public Environment {
public:
    Ibl();
    ~Ibl() override;

    /// Reads the environment node `environmentNode` (and the image override `imageOverride`)
    /// for `role`; rebuilds the importance map when a new image was loaded.
    void update(TextureCache& cache, const korvel_sdk::Node& environmentNode,
                const korvel_sdk::Node& imageOverride, EnumTypeIllumination role);

    bool isAnalytic() const override { return false; }
    void prepare(Scene& scene) override;
    bool imageLight(IblSphericalMap*& mapOut, Emitter*& emitterOut) const override;
    int32_t radiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     const float2& filmPosition, EnumTypeIllumination role) const override;
    float pdf(const EnvironmentPdfQuery& query) const override;
    void sunRadiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     float scale) const override;

    korvel_sdk::Node imageNode;
    IblSphericalMap map;
    IblEmitter emitter;
};

}  // namespace hl::korvel
