#pragma once

#include <cstdint>
#include <memory>

#include "korvel/core/camera/camera_math.h"
#include "korvel/core/tonemap/tonemapping_set.h"
#include "korvel_sdk/film.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

/// Exposure at ISO 100: 100 N^2 s / 2^ev, with s the shutter denominator and N the f-number.
double isoForExposure(double shutter, double fStop, double ev);
/// sqrt(iso / 100 * 2^ev / s).
double fStopForExposure(double shutter, double iso, double ev);
/// iso / 100 * 2^ev / N^2.
double shutterForExposure(double fStop, double iso, double ev);

/// Connects a camera's film plane to the pixels of the output image: film size after fit, lens
/// shift on the film, render window, film-to-raster mapping, the ISO in effect, and the
/// tonemapping operators with the active one. Written by `update` on the render-update thread;
/// read concurrently by render threads.
class Sensor {
public:
    Sensor();
    virtual ~Sensor();
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    /// Reads the camera with its lens, sensor and region nodes and recomputes every field.
    /// `orthographic` divides the sensor by the camera's zoom.
    bool update(korvel_sdk::Node camera, bool interactive, bool orthographic);
    /// Re-reads only the tonemapping node linked to the sensor node and reselects the operator.
    void updateTonemapping(korvel_sdk::Node sensorNode);
    /// Film point (metres, film centre at the origin) to raster position; true inside the
    /// render window. The raster position is written either way.
    bool filmToRaster(float2 film, float2* raster) const;

    float iso = 0;
    float sharpness = 0;
    float2 shift;
    float blowUpScale = 1;
    float2 sensorSize;
    float2 filmSize;
    float pixelAspect = 1;
    float regionFraction = 1;
    uint2 windowOrigin;
    uint2 windowSize;
    uint2 resolution;
    float2 windowMin;
    float2 windowMax;
    float2 pixelsPerMetre;
    float2 rasterCentre;
    korvel_sdk::FilmFit filmFit = korvel_sdk::FilmFit::Horizontal;
    Tonemapping* activeTonemapping = nullptr;
    std::unique_ptr<TonemappingSet> operators;
};

}  // namespace hl::korvel
