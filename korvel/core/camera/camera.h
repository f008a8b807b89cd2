#pragma once

#include <cstdint>
#include <memory>

#include "hl/string.h"
#include "korvel/core/camera/camera_math.h"
#include "korvel/core/camera/diaphragm.h"
#include "korvel/core/camera/sensor.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"

namespace hl::korvel {

/// The camera's frame: unit forward (the optical axis, into the scene), right and up vectors,
/// the lens centre and the point in focus on the axis, and that point seen from the lens centre.
/// Rays are aimed along `toFocus`: far from the origin the two points round to the same float
/// once the focus distance is below their spacing (8 units at 1e8), and their difference has no
/// direction left.
struct CameraFrame {
    float3 forward;
    float3 right;
    float3 up;
    float3 position;
    float3 focusPoint;
    float3 toFocus;
};

/// The render core's view of the scene camera. `update` and the navigation operations run while
/// no render thread uses the camera; everything else only reads and is called concurrently from
/// every render thread. Weights are arrays of eight floats, one per wavelength of a sample.
class Camera {
public:
    Camera() = default;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    virtual ~Camera();

    /// Rereads the camera, lens and sensor nodes; legacySolver asks for the long-lens emulation
    /// of the "parallel" projection.
    virtual void update(const korvel_sdk::Path& cameraPath, bool interactive,
                        bool legacySolver) = 0;
    /// Raster position (pixels) to film point (metres, film centre at the origin).
    virtual float2 rasterToFilm(float2 raster) const;
    /// The film point of the raster position in world space.
    virtual double3 rasterToSensorPoint(float2 raster) const = 0;
    /// generateRay in double precision.
    virtual double generateRayDouble(double3* origin, double3* direction, float* weight,
                                     const float* wavelengths, float2 raster,
                                     const double2* lensSample, uint32_t wavelengthIndex) const = 0;
    /// The primary ray of a raster position (pixel centres at +0.5) and a lens sample in
    /// [0, 1)^2; returns its density, below 1e-6 for no ray. Allocates nothing.
    virtual float generateRay(float3* origin, float3* direction, float* weight,
                              const float* wavelengths, float2 raster, float2 lensSample,
                              uint32_t wavelengthIndex) const = 0;
    /// Writes the eight weights of a ray direction and returns the first four.
    virtual float4 rayWeight(float* weight, const float3* direction,
                             uint32_t wavelengthIndex) const = 0;
    virtual double lensPdf() const = 0;
    virtual double lensArea() const;
    /// The density of a direction; the two leading values are the caller's and not read.
    virtual double directionPdf(double, double, const double3* direction) const = 0;
    virtual float3 position() const;
    virtual float3 focusPoint() const;
    virtual float2 filmSize() const;
    virtual double filmArea() const;
    virtual double filmDistance() const = 0;
    virtual float exposureTime() const;
    virtual float iso() const;
    virtual float3 forward() const;
    virtual float lensFocalLength() const = 0;
    virtual float fStop() const;
    virtual hl::String exposureMode() const;
    virtual float ev() const;
    virtual Diaphragm* diaphragm() const;
    virtual float magnification() const = 0;
    virtual float naturalVignetting() const;
    virtual const CameraFrame* frame() const;
    /// Navigation moves the frame only; the next update restores the nodes' view. The result is
    /// a coordinate of the new focus point.
    virtual float dolly(float distance);
    virtual float pan(float2 offset);
    virtual float pitch(float angle);
    virtual float yaw(float angle);
    virtual float orbitYaw(float angle);
    virtual float orbitPitch(float angle);
    /// Where the line from the world point through the lens point meets the film; false for a
    /// point at the lens point, behind the camera or in its lens plane.
    virtual bool projectToFilm(double* distance, float2* film, const double3* lensPoint,
                               const double3* worldPoint) const = 0;
    /// projectToFilm, then filmToRaster; false outside the render window too.
    virtual bool projectToRaster(double* distance, float2* raster, const double3* lensPoint,
                                 const double3* worldPoint) const = 0;
    virtual bool projectCenterToFilm(double* distance, float2* film,
                                     const double3* worldPoint) const = 0;
    virtual bool projectCenterToRaster(double* distance, float2* raster,
                                       const double3* worldPoint) const = 0;
    virtual bool filmToRaster(float2* raster, float2 film) const;

    korvel_sdk::Path cameraPath;
    korvel_sdk::Node lensNode;
    bool pinhole = false;
    bool valid = false;
    Sensor sensor;

protected:
    // What both lens models read from the camera and lens nodes, after the exposure coupling
    // and the clamps.
    struct LensReading {
        korvel_sdk::Node camera, lens;
        float naturalVignetting = 0;
        float opticalVignetting = 0;
        double fStop = 0;
        double shutter = 0;
        double focalLength = 0;  // metres
        hl::String exposureMode;
        float ev = 0;
        uint32_t blades = 0;
        hl::String shape;
        float rotation = 0;  // radians
        float focusDistance = 0;
        bool pinhole = false;
        float zoomInverse = 1;
        float roll = 0;         // degrees in [0, 360)
        hl::String projection;  // lower case
    };
    // The camera's world transform narrowed to floats: axes, position and the roll's sign.
    struct Placement {
        float3 x, y, z, p0;
        float rollFactor = 0;
    };

    static LensReading readLens(const korvel_sdk::Path& cameraPath);
    static Placement readPlacement(const korvel_sdk::Path& cameraPath);
    /// The perspective zoom: the camera moves along its axis towards the focus point.
    static void applyZoom(Placement* place, float* focusDistance, float zoomInverse);
    /// The parallel view emulated with a long lens of half-angle atan(1 / 114.57701) placed so
    /// that the focus plane shows the same extent.
    static void applyLongLens(Placement* place, float* focusDistance, double* focalLength,
                              float zoomInverse, const Sensor& sensor);
    /// Rolls the placement and builds the frame; `vertical` levels the view axis. Writes the
    /// final focus distance.
    static CameraFrame buildFrame(Placement place, float roll, bool vertical, float* focusDistance);
    /// A circular diaphragm for the "circular" shape or two blades or fewer, else straight
    /// blades.
    static std::unique_ptr<Diaphragm> makeDiaphragm(const LensReading& lens, float radius);

    std::unique_ptr<Diaphragm> diaphragm_;
    CameraFrame frame_;
    float focusDistance_ = 0;
    float exposureTime_ = 0;
    float fStop_ = 0;
    hl::String exposureMode_;
    float ev_ = 0;
    float naturalVignetting_ = 0;
};

}  // namespace hl::korvel
