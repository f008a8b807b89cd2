#pragma once

#include "korvel/core/camera/camera.h"

namespace hl::korvel {

/// The ideal thin lens (or a pinhole) with a diaphragm-shaped aperture, natural and optical
/// (cat's-eye) vignetting, and an orthographic form for the "parallel" projection.
class CameraThinLens final : public Camera {
public:
    CameraThinLens() = default;

    void update(const korvel_sdk::Path& cameraPath, bool interactive, bool legacySolver) override;
    double3 rasterToSensorPoint(float2 raster) const override;
    double generateRayDouble(double3* origin, double3* direction, float* weight,
                             const float* wavelengths, float2 raster, const double2* lensSample,
                             uint32_t wavelengthIndex) const override;
    float generateRay(float3* origin, float3* direction, float* weight, const float* wavelengths,
                      float2 raster, float2 lensSample, uint32_t wavelengthIndex) const override;
    float4 rayWeight(float* weight, const float3* direction,
                     uint32_t wavelengthIndex) const override;
    double lensPdf() const override;
    double directionPdf(double, double, const double3* direction) const override;
    double filmDistance() const override;
    float lensFocalLength() const override;
    float magnification() const override;
    bool projectToFilm(double* distance, float2* film, const double3* lensPoint,
                       const double3* worldPoint) const override;
    bool projectToRaster(double* distance, float2* raster, const double3* lensPoint,
                         const double3* worldPoint) const override;
    bool projectCenterToFilm(double* distance, float2* film,
                             const double3* worldPoint) const override;
    bool projectCenterToRaster(double* distance, float2* raster,
                               const double3* worldPoint) const override;

    bool orthographic() const { return orthographic_; }
    float opticalVignetting() const { return opticalVignetting_; }

private:
    float naturalWeight(float cosine) const {
        const float c2 = cosine * cosine;
        return (1 - naturalVignetting_) / (c2 * c2) + naturalVignetting_;
    }

    float2 filmCorner_;
    float2 filmOrigin_;
    float2 pixelStep_;
    float opticalVignetting_ = 0;
    float barrelRadiusSq_ = 0;
    float barrelDistance_ = 0;
    float filmDistance_ = 0;
    float apertureRadius_ = 0;
    float lensFocalLength_ = 0;
    float focusFilmArea_ = 0;
    float magnification_ = 0;
    float inverseMagnification_ = 0;
    bool orthographic_ = false;
};

}  // namespace hl::korvel
