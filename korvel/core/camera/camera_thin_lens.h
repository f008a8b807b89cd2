/*
 * Generates camera rays for a thin lens, a pinhole or an orthographic view from values computed
 * ahead of time by update. primaryRay is defined in the header so that it can be inlined, and the
 * virtual generateRay wraps it. The private fields are a cache of one camera state: update sets
 * them together, and rays are meaningful only after it has run.
 */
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

    /// generateRay without the virtual call, for the primary stage: every wavelength gets the
    /// one weight `weight`. False, with nothing written, when the lens barrel stops the ray.
    bool primaryRay(float3& origin, float3& direction, float& weight, float& pdf, float2 raster,
                    float2 lensSample) const;

    bool orthographic() const { return orthographic_; }
    float opticalVignetting() const { return opticalVignetting_; }

private:
    // Blends from 1 / cos^4 at strength 0, which undoes the natural falloff, to 1 at strength 1. A
    // cosine of 0.5 at strength 0.5 gives 0.5 * 16 + 0.5 = 8.5. The cosine must not be 0.
    float naturalWeight(float cosine) const {
        const float c2 = cosine * cosine;
        return (1 - naturalVignetting_) / (c2 * c2) + naturalVignetting_;
    }

    // These three are offsets on the focus plane, already multiplied by magnification_, so a
    // raster position needs one multiplication and one addition per axis. filmCorner_ leaves out
    // the sensor shift and filmOrigin_ includes it.
    float2 filmCorner_;
    float2 filmOrigin_;
    float2 pixelStep_;
    float opticalVignetting_ = 0;
    // Kept squared so that the test needs no root; infinite when optical vignetting is 0.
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

inline bool CameraThinLens::primaryRay(float3& origin, float3& direction, float& weight, float& pdf,
                                       float2 raster, float2 lensSample) const {
    using namespace camera_math;
    const CameraFrame& fr = frame_;
    // Parallel rays start on the film rectangle and share one direction, so the lens sample,
    // sensor shift and barrel play no part. raster.x = w / 2 gives a sideways offset of 0.
    if (orthographic_) {
        const float w = float(sensor.resolution.x), h = float(sensor.resolution.y);
        origin = fr.position + fr.right * (sensor.filmSize.x * (raster.x / w - 0.5f)) +
                 fr.up * (sensor.filmSize.y * (0.5f - raster.y / h));
        direction = fr.forward;
        weight = naturalWeight(1.0f);
        pdf = 1.0f / focusFilmArea_;
        return true;
    }
    const float fx = raster.x * pixelStep_.x + filmOrigin_.x;
    const float fy = raster.y * pixelStep_.y + filmOrigin_.y;
    float2 lensPoint;
    if (!pinhole) lensPoint = sampleDiaphragm(*diaphragm_, lensSample);
    const float3 o = fr.position + fr.right * lensPoint.x + fr.up * lensPoint.y;
    const float3 dir =
        normalize(fr.toFocus + fr.right * (fx - lensPoint.x) + fr.up * (fy - lensPoint.y));
    if (opticalVignetting_ > 0) {
        // The unshifted pixel's direction meets the opening of the lens barrel.
        float3 n = dir;
        // With a shifted sensor the test uses the direction the pixel would have without the
        // shift, which keeps the darkening centred on the raster. Without a shift dir is that
        // direction already.
        if (sensor.shift.x != 0 || sensor.shift.y != 0) {
            n = normalize(fr.toFocus +
                          fr.right * (raster.x * pixelStep_.x + filmCorner_.x - lensPoint.x) +
                          fr.up * (raster.y * pixelStep_.y + filmCorner_.y - lensPoint.y));
        }
        // q is the length along n that advances barrelDistance_ along the axis; a and b are the
        // ray's offsets there, counted from its lens point. Meeting the radius exactly also stops
        // the ray.
        const float q = barrelDistance_ / dot(fr.forward, n);
        const float a = dot(fr.up, n) * q + lensPoint.y;
        const float b = dot(fr.right, n) * q + lensPoint.x;
        if (a * a + b * b >= barrelRadiusSq_) return false;
    }
    origin = o;
    direction = dir;
    const float c = dot(fr.forward, dir);
    weight = naturalWeight(c);
    // The same conversion from area to solid angle as in directionPdf; the two have to stay in
    // step.
    const float dc = focusDistance_ / c;
    pdf = dc * dc / (c * focusFilmArea_);
    return true;
}

}  // namespace hl::korvel
