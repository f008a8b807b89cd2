#pragma once

#include "korvel/core/camera/camera.h"

namespace hl::korvel {

/// A camera with one symmetric biconvex spherical lens of real thickness. Its index of
/// refraction is solved so that the focus distance is sharp on the film; rays are traced from
/// the film through both surfaces, reflecting off the lens's cylindrical rim, with a two-term
/// Cauchy dispersion from the Abbe number when dispersion is on.
class CameraThickLens final : public Camera {
public:
    CameraThickLens() = default;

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
    /// The thick lens does not project world points: always false.
    bool projectToFilm(double* distance, float2* film, const double3* lensPoint,
                       const double3* worldPoint) const override;
    bool projectToRaster(double* distance, float2* raster, const double3* lensPoint,
                         const double3* worldPoint) const override;
    bool projectCenterToFilm(double* distance, float2* film,
                             const double3* worldPoint) const override;
    bool projectCenterToRaster(double* distance, float2* raster,
                               const double3* worldPoint) const override;

    /// The index of refraction at a wavelength in nanometres; the index at 589.3 nm without
    /// dispersion or for a wavelength of 0.
    float indexAt(float wavelength) const;
    /// The larger root of the lensmaker's equation of a symmetric biconvex lens of focal length
    /// g, thickness t and surface radius e, at least 1.01.
    static float solveIndex(double g, double t, double e);

    float ior() const { return ior_; }
    float rimRadius() const { return rimRadius_; }
    float apertureRadius() const { return apertureRadius_; }
    bool dispersion() const { return dispersion_; }

private:
    // Traces a ray from the film through the lens; false when it is lost.
    bool trace(double3* origin, double3* direction, float wavelength) const;
    double frontDistance(const double3& o, const double3& d) const;
    double rimDistance(const double3& o, const double3& d) const;

    float3 backCentre_;
    float3 frontCentre_;
    float radius_ = 0;
    float rimRadius_ = 0;
    float ior_ = 1.01f;
    float abbe_ = 0;
    bool thickerThanSphere_ = false;
    float3 filmCentre_;
    float3 aperturePlanePoint_;
    float lensFocalLength_ = 0;
    float imageDistance_ = 0;
    float filmDistanceInput_ = 0;
    float filmAreaScaled_ = 0;
    float apertureRadius_ = 0;
    float magnification_ = 0;
    bool dispersion_ = false;
};

}  // namespace hl::korvel
