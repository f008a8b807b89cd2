/*
 * Turns the camera and lens nodes into the values and frame that a lens model builds on, and moves
 * that frame for navigation. A model's update calls readLens and readPlacement, then applyZoom or
 * applyLongLens, then buildFrame; the zoom step comes first because it changes both the position
 * and the focus distance. The helpers are static and hand their results back, so the model has to
 * store them in the protected members. The accessors read those members, and the navigation
 * methods rewrite frame_ in place.
 */
#include "korvel/core/camera/camera.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/runtime/rotation.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/matrix.h"

namespace hl::korvel {

using namespace camera_math;

namespace {

constexpr float3 kWorldYaw{0, 1, 0};

// Exposure time must stay finite: a shutter speed is at least 1e-6.
double shutterFloor(double shutter) { return shutter > 1e-6 ? shutter : 1e-6; }

}  // namespace

Camera::~Camera() = default;

Camera::LensReading Camera::readLens(const korvel_sdk::Path& cameraPath) {
    LensReading r;
    r.camera = cameraPath.leaf();
    r.lens = r.camera.input("lens").asNode();
    const korvel_sdk::Input aperture = r.lens.input("aperture");
    // Aperture, focal length and focus distance come from the first lens step.
    const korvel_sdk::Input step = r.lens.input("steps").input(uint64_t(0));
    const korvel_sdk::Input vignetting = r.lens.input("vignetting");

    r.naturalVignetting =
        std::clamp(float(vignetting.input("natural").asReal() * 0.01), 0.0f, 1.0f);
    r.opticalVignetting =
        std::clamp(float(vignetting.input("optical").asReal() * 0.01), 0.0f, 4.0f);
    r.fStop = std::max(step.input("fStop").asReal(), 0.01);
    r.exposureMode = r.camera.input("exposureMode").asString();
    r.ev = float(r.camera.input("ev").asReal());
    r.shutter = shutterFloor(r.camera.input("shutter").asReal());
    r.focalLength = step.input("focalLen").asReal() * 0.001;
    r.blades = uint32_t(aperture.input("blades").asUInt());
    r.shape = aperture.input("shape").asString();
    r.rotation = float(aperture.input("rotation").asReal()) * 0.017453293f;

    // The ev input is an exposure value at ISO 100.
    if (r.exposureMode == "aperture") {
        // The f-number and ev decide here, and the shutter read above is overwritten. The floor is
        // applied again because the derived speed can be too small as well.
        r.shutter = shutterFloor(shutterForExposure(r.fStop, 100, r.ev));
    } else if (r.exposureMode == "shutter") {
        r.fStop = fStopForExposure(r.shutter, 100, r.ev);
    }

    const float d = float(step.input("focusDist").asReal());
    // A NaN distance fails the comparison and also becomes 0.001.
    r.focusDistance = d > 0.001f ? d : 0.001f;
    r.pinhole = r.camera.input("pinhole").asBool();
    // The clamp rules out a division by zero; zoom 2 gives 0.5.
    r.zoomInverse = float(1.0 / std::clamp(r.camera.input("zoom").asReal(), 1e-5, 1e5));
    const double roll = r.camera.input("roll").asReal();
    // Rounding down brings negative angles into range: -90 / 360 rounds to -1, which gives 270.
    r.roll = float(roll - 360.0 * std::floor(roll / 360.0));
    r.projection = r.camera.input("projection").asString().toLower(true);
    return r;
}

Camera::Placement Camera::readPlacement(const korvel_sdk::Path& cameraPath) {
    const korvel_sdk::Mat4 m = cameraPath.transform();
    // The first three rows are the axes and the fourth the translation. The axes keep the
    // transform's scale, so they are normalized where they are used.
    auto row = [&m](int i) { return float3{float(m(i, 0)), float(m(i, 1)), float(m(i, 2))}; };
    Placement p{row(0), row(1), row(2), row(3), 0.017453292f};
    // A mirrored transform turns the roll the other way.
    const double det = hl::math::determinant(m);
    // A NaN determinant takes the negative factor too.
    if (!(det >= 0)) p.rollFactor = -0.017453292f;
    return p;
}

void Camera::applyZoom(Placement* place, float* focusDistance, float zoomInverse) {
    if (std::fabs(1.0f - zoomInverse) < 1e-5f) return;
    const float3 zn = normalize(place->z);
    const float d = *focusDistance;
    // place->p0 + zn * d is the focus point, which stays fixed. With d 4 and zoomInverse 0.5 the
    // camera moves 2 forward and the new distance is 2.
    place->p0 = place->p0 + zn * d - zn * (d * zoomInverse);
    *focusDistance = d * zoomInverse;
}

void Camera::applyLongLens(Placement* place, float* focusDistance, double* focalLength,
                           float zoomInverse, const Sensor& sensor) {
    const float3 zn = normalize(place->z);
    const double w = sensor.resolution.x, h = sensor.resolution.y;
    const double aspect = std::max(w, 1e-4) / std::max(h, 1e-4);
    const double half = 0.5 * (aspect <= 1 ? sensor.filmSize.x : sensor.filmSize.y);
    const double d = *focusDistance;
    // Half the extent of the focus plane seen through the original lens. With half 0.012, focal
    // length 0.05, d 2 and no zoom it is 0.48; the distance becomes about 55 and the focal length
    // about 1.375, and 0.012 / 1.375 * 55 is 0.48 again.
    const double t = std::tan(std::atan(half / *focalLength)) * d * zoomInverse;
    // 13127.892 is the square of 114.57701, the factor that also scales the focal length, so the
    // two cancel in the extent.
    const double distance = std::sqrt(t * t * 13127.892 * double(dot(zn, zn)));
    *focalLength = half * 114.57701;
    place->p0 = place->p0 + zn * float(d) - zn * float(distance);
    *focusDistance = float(distance);
}

CameraFrame Camera::buildFrame(Placement place, float roll, bool vertical, float* focusDistance) {
    if (std::fabs(roll) >= 1e-5f) {
        const float angle = roll * place.rollFactor;
        const float s = std::sin(angle), c = std::cos(angle);
        // x is not read again after this, so turning y is enough.
        place.y = place.y * c - place.x * s;
    }
    CameraFrame f;
    f.position = place.p0;
    f.toFocus = normalize(place.z) * *focusDistance;
    f.focusPoint = place.p0 + f.toFocus;
    float3 upHint = -normalize(place.y);
    *focusDistance = length(f.toFocus);
    // Dividing by the measured length, not the requested distance, keeps forward at unit length
    // after rounding.
    f.forward = f.toFocus * (1.0f / *focusDistance);
    if (vertical) {
        const float flat = std::sqrt(f.forward.x * f.forward.x + f.forward.y * f.forward.y);
        f.forward = {f.forward.x / flat, f.forward.y / flat, 0};
        upHint = {0, 0, 1};
    }
    // A hint parallel to forward would make the cross product zero and leave right undefined.
    // World y replaces it, or world z when forward itself runs along y.
    if (std::fabs(double(dot(upHint, f.forward))) > 0.999999999) {
        upHint = std::fabs(double(f.forward.y)) > 0.999999999 ? float3{0, 0, 1} : float3{0, 1, 0};
    }
    f.right = normalize(cross(f.forward, upHint));
    f.up = cross(f.right, f.forward);
    return f;
}

std::unique_ptr<Diaphragm> Camera::makeDiaphragm(const LensReading& lens, float radius) {
    if (lens.shape == "circular" || lens.blades <= 2) {
        return std::make_unique<CircularDiaphragm>(radius);
    }
    return std::make_unique<StraightPolygonalDiaphragm>(radius, lens.blades, lens.rotation);
}

float2 Camera::rasterToFilm(float2 raster) const {
    // The film is mirrored in x: raster x 0 lands at plus half the width. With 1920 pixels on
    // 0.036 and no shift, x 480 gives (0.5 - 0.25) * 0.036 = 0.009.
    const float w = float(sensor.resolution.x), h = float(sensor.resolution.y);
    return {(0.5f - raster.x / w) * sensor.filmSize.x - sensor.shift.x,
            (raster.y / h - 0.5f) * sensor.filmSize.y - sensor.shift.y};
}

double Camera::lensArea() const { return 1.0 / lensPdf(); }
float3 Camera::position() const { return frame_.position; }
float3 Camera::focusPoint() const { return frame_.focusPoint; }
float2 Camera::filmSize() const { return sensor.filmSize; }
double Camera::filmArea() const { return double(sensor.filmSize.x) * sensor.filmSize.y; }
float Camera::exposureTime() const { return exposureTime_; }
float Camera::iso() const { return sensor.iso; }
float3 Camera::forward() const { return frame_.forward; }
float Camera::fStop() const { return fStop_; }
hl::String Camera::exposureMode() const { return exposureMode_; }
float Camera::ev() const { return ev_; }
// Null until an update has made one. The camera keeps ownership, so the pointer is dead once
// diaphragm_ is replaced.
Diaphragm* Camera::diaphragm() const { return diaphragm_.get(); }
float Camera::naturalVignetting() const { return naturalVignetting_; }
const CameraFrame* Camera::frame() const { return &frame_; }

float Camera::dolly(float distance) {
    // Both points shift equally, so toFocus and focusDistance_ still hold.
    frame_.position = frame_.position + frame_.forward * distance;
    frame_.focusPoint = frame_.focusPoint + frame_.forward * distance;
    return frame_.focusPoint.x;
}

float Camera::pan(float2 offset) {
    const float3 move = frame_.right * offset.x - frame_.up * offset.y;
    frame_.position = frame_.position + move;
    frame_.focusPoint = frame_.focusPoint + move;
    return frame_.focusPoint.x;
}

float Camera::pitch(float angle) {
    frame_.up = rotateAroundAxis(frame_.up, frame_.right, angle);
    frame_.forward = rotateAroundAxis(frame_.forward, frame_.right, angle);
    // The focus point is rebuilt from the distance that update stored, so the turn pivots on the
    // camera position.
    frame_.toFocus = frame_.forward * focusDistance_;
    frame_.focusPoint = frame_.position + frame_.toFocus;
    return frame_.focusPoint.x;
}

float Camera::yaw(float angle) {
    // Normalizing after each turn keeps rounding errors from adding up over many small steps.
    frame_.right = normalize(rotateAroundAxis(frame_.right, kWorldYaw, angle));
    frame_.up = normalize(rotateAroundAxis(frame_.up, kWorldYaw, angle));
    frame_.forward = normalize(rotateAroundAxis(frame_.forward, kWorldYaw, angle));
    frame_.toFocus = frame_.forward * focusDistance_;
    frame_.focusPoint = frame_.position + frame_.toFocus;
    return frame_.focusPoint.x;
}

float Camera::orbitYaw(float angle) {
    // The position turns about the world origin. It has to move before the call to yaw, which
    // derives the focus point from it.
    frame_.position = rotateAroundAxis(frame_.position, kWorldYaw, angle);
    return yaw(angle);
}

float Camera::orbitPitch(float angle) {
    // pitch leaves right unchanged, so both rotations use the same axis.
    frame_.position = rotateAroundAxis(frame_.position, frame_.right, angle);
    return pitch(angle);
}

bool Camera::filmToRaster(float2* raster, float2 film) const {
    return sensor.filmToRaster(film, raster);
}

}  // namespace hl::korvel
