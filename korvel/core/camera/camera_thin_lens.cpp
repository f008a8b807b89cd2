/*
 * Maps raster positions and lens samples to rays through an ideal thin lens, and world points back
 * to the film. update turns the scene's settings into a frame and film values already scaled to
 * the focus plane; the other methods only read that state, so update has to run first. A film
 * offset times magnification_ is an offset on the plane in focus, and inverseMagnification_ takes
 * it back. generateRay goes through primaryRay, while generateRayDouble repeats the perspective
 * geometry in double, so a change to one belongs in both.
 */
#include "korvel/core/camera/camera_thin_lens.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace hl::korvel {

using namespace camera_math;

namespace {

// Here it widens the float frame vectors, so that the sums and products that follow run in double.
template <class V>
V as(const float3& v) {
    return {v.x, v.y, v.z};
}

}  // namespace

void CameraThinLens::update(const korvel_sdk::Path& path, bool interactive, bool legacySolver) {
    const LensReading lens = readLens(path);
    cameraPath = path;
    naturalVignetting_ = lens.naturalVignetting;
    double f = lens.focalLength;
    float d = lens.focusDistance;
    const bool parallel = lens.projection == "parallel";
    // A parallel projection takes one of two forms: a lens adjusted by applyLongLens under the
    // legacy solver, or truly parallel rays. The two flags are never both true.
    const bool longLens = parallel && legacySolver;
    orthographic_ = parallel && !legacySolver;
    if (orthographic_) {
        f = 1000000.0;
        d = 1;
    }

    Placement place = readPlacement(path);
    sensor.update(lens.camera, interactive, orthographic_);
    // The helpers and buildFrame take d by address, and applyLongLens also f, so whatever is
    // derived from these two has to come after the calls.
    if (longLens) {
        applyLongLens(&place, &d, &f, lens.zoomInverse, sensor);
    } else if (!orthographic_) {
        applyZoom(&place, &d, lens.zoomInverse);
    }
    frame_ = buildFrame(place, lens.roll, lens.projection == "vertical", &d);
    focusDistance_ = d;

    // Film and lens values that do not depend on the sample.
    const double n = lens.fStop;
    exposureTime_ = float(1.0 / lens.shutter);
    fStop_ = float(n);
    // f acts as the distance from lens to film, and the thin-lens equation gives the focal length
    // that focuses d there: f = 0.05 and d = 1 give 1 / (1 + 20) = 0.0476.
    const double focal = 1.0 / (1.0 / d + 1.0 / f);
    lensFocalLength_ = float(focal);
    apertureRadius_ = float(focal / n * 0.5);
    filmDistance_ = float(f);
    // Reduces to -d / f, negative because the image is inverted. With f = 0.05 and d = 1 it is
    // -20, and the inverse, -f / d, is -0.05.
    const float g = float(1.0 - (d + f) / f);
    magnification_ = g;
    inverseMagnification_ = float(1.0 - (d + f) / d);
    const float W = sensor.filmSize.x, H = sensor.filmSize.y;
    const float jx = sensor.shift.x, jy = sensor.shift.y;
    const float w = float(sensor.resolution.x), h = float(sensor.resolution.y);
    // g enters twice, so its sign cancels and the area is positive: a 0.036 by 0.024 film at g =
    // -20 and a fraction of 1 covers 0.72 * 0.48 = 0.3456 of the focus plane.
    focusFilmArea_ = g * sensor.regionFraction * H * (g * W);
    // Since g is negative, raster (0, 0) falls at the top left of the focus plane and the steps
    // run right and down: W = 0.036 and g = -20 take x from -0.36 to 0.36.
    filmCorner_ = {0.5f * W * g, -0.5f * H * g};
    filmOrigin_ = {(0.5f * W - jx) * g, (-0.5f * H - jy) * g};
    pixelStep_ = {-W / w * g, H / h * g};

    // The cat's-eye opening: sized from the ray towards the film corner, 1.001 times the
    // aperture radius, moved away or widened by the optical vignetting.
    const float no = orthographic_ ? 0.0f : lens.opticalVignetting;
    opticalVignetting_ = no;
    const float k = float((focal / n) * (focal / n) * 0.25050026);
    const CameraFrame& fr = frame_;
    const float3 toCorner =
        normalize(fr.toFocus + fr.right * filmCorner_.x + fr.up * filmCorner_.y);
    const float c = dot(fr.forward, toCorner);
    const float rn = dot(fr.right, toCorner), un = dot(fr.up, toCorner);
    // The axial distance at which a ray from the lens centre to the corner is sqrt(k) off the
    // axis. A strength above 1 lengthens it; one below 1 enlarges the squared radius instead, so
    // 0.5 doubles that. At 0 the radius is infinite, which avoids a division by zero.
    barrelDistance_ = std::sqrt(k * c * c / (rn * rn + un * un)) * std::max(no, 1.0f);
    barrelRadiusSq_ = no == 0 ? std::numeric_limits<float>::infinity() : k / std::min(no, 1.0f);

    diaphragm_ = makeDiaphragm(lens, float(f / n * 0.5));
    lensNode = lens.lens;
    pinhole = lens.pinhole;
    exposureMode_ = lens.exposureMode;
    ev_ = lens.ev;
    valid = true;
}

double3 CameraThinLens::rasterToSensorPoint(float2 raster) const {
    const float2 film = rasterToFilm(raster);
    return as<double3>(frame_.position) + as<double3>(frame_.up) * double(film.y) +
           as<double3>(frame_.right) * double(film.x) -
           as<double3>(frame_.forward) * double(filmDistance_);
}

float CameraThinLens::generateRay(float3* origin, float3* direction, float* weight, const float*,
                                  float2 raster, float2 lensSample, uint32_t) const {
    float w = 0, pdf = 0;
    // A density of 0 reports a stopped ray, and weight is then left as it was. Otherwise weight
    // needs room for eight values.
    if (!primaryRay(*origin, *direction, w, pdf, raster, lensSample)) return 0;
    std::fill(weight, weight + 8, w);
    return pdf;
}

double CameraThinLens::generateRayDouble(double3* origin, double3* direction, float* weight,
                                         const float*, float2 raster, const double2* lensSample,
                                         uint32_t) const {
    const double3 p = as<double3>(frame_.position), fwd = as<double3>(frame_.forward);
    const double3 right = as<double3>(frame_.right), up = as<double3>(frame_.up);
    const double3 toFocus = as<double3>(frame_.toFocus);
    const float2 film = rasterToFilm(raster);
    const double g = magnification_;
    double2 lensPoint;
    // A pinhole never reads lensSample; its ray starts at the lens centre, which relies on
    // lensPoint being zero by default.
    if (!pinhole) diaphragm_->sampleDouble(&lensPoint, *lensSample);
    const double3 o = p + right * lensPoint.x + up * lensPoint.y;
    const double3 dir =
        normalize(toFocus + right * (film.x * g - lensPoint.x) + up * (film.y * g - lensPoint.y));
    const double c = dot(fwd, dir);
    // Unlike in primaryRay, the outputs are written before the barrel test, so a return of 0 still
    // leaves a ray and weights behind.
    std::fill(weight, weight + 8, naturalWeight(float(c)));
    *origin = o;
    *direction = dir;
    if (opticalVignetting_ > 0) {
        double3 n = dir;
        if (sensor.shift.x != 0 || sensor.shift.y != 0) {
            n = normalize(toFocus +
                          right * (double(raster.x * pixelStep_.x + filmCorner_.x) - lensPoint.x) +
                          up * (double(raster.y * pixelStep_.y + filmCorner_.y) - lensPoint.y));
        }
        const double q = barrelDistance_ / dot(fwd, n);
        const double a = dot(up, n) * q + lensPoint.y;
        const double b = dot(right, n) * q + lensPoint.x;
        if (a * a + b * b >= barrelRadiusSq_) return 0;
    }
    // Turns the uniform density over the focus area into one per solid angle: dc is the distance
    // to the focus plane along the ray, and the tilt adds 1 / c. At c = 0.5 the result is eight
    // times that on the axis.
    const double dc = focusDistance_ / c;
    return dc * dc / (c * focusFilmArea_);
}

float4 CameraThinLens::rayWeight(float* weight, const float3* direction, uint32_t) const {
    const float w = naturalWeight(dot(frame_.forward, *direction));
    std::fill(weight, weight + 8, w);
    return {w, w, w, w};
}

double CameraThinLens::lensPdf() const { return diaphragm_ ? diaphragm_->pdf() : 0.0; }

// Has to match the density of generateRayDouble. The direction must have unit length, and the
// barrel is not tested here.
double CameraThinLens::directionPdf(double, double, const double3* direction) const {
    const double c = dot(as<double3>(frame_.forward), *direction);
    const double dc = focusDistance_ / c;
    return dc * dc / (c * focusFilmArea_);
}

double CameraThinLens::filmDistance() const { return filmDistance_; }
float CameraThinLens::lensFocalLength() const { return lensFocalLength_; }
float CameraThinLens::magnification() const { return magnification_; }

bool CameraThinLens::projectToFilm(double* distance, float2* film, const double3* lensPoint,
                                   const double3* worldPoint) const {
    const double3 v = *lensPoint - *worldPoint;
    *distance = length(v);
    if (*distance < DBL_MIN) return false;
    const double3 n = v * (1.0 / *distance);
    const double3 fwd = as<double3>(frame_.forward);
    const double c = dot(n, fwd);
    // n runs from the world point to the lens, so a point in front of the camera has a negative c.
    // Points behind the lens or in its plane are refused, which also keeps the division by c
    // finite; distance is already written by then.
    if (c > -1e-12) return false;
    // Where the line through the lens point crosses the focus plane, measured from the lens
    // centre.
    const double3 q = *worldPoint - as<double3>(frame_.position);
    const double t = dot(as<double3>(frame_.toFocus) - q, fwd) / c;
    const double3 e = q + n * t;
    *film = {float(dot(as<double3>(frame_.right), e) * inverseMagnification_),
             float(dot(as<double3>(frame_.up), e) * inverseMagnification_)};
    return true;
}

bool CameraThinLens::projectToRaster(double* distance, float2* raster, const double3* lensPoint,
                                     const double3* worldPoint) const {
    float2 film;
    if (!projectToFilm(distance, &film, lensPoint, worldPoint)) return false;
    return sensor.filmToRaster(film, raster);
}

bool CameraThinLens::projectCenterToFilm(double* distance, float2* film,
                                         const double3* worldPoint) const {
    const double3 p = as<double3>(frame_.position);
    return projectToFilm(distance, film, &p, worldPoint);
}

bool CameraThinLens::projectCenterToRaster(double* distance, float2* raster,
                                           const double3* worldPoint) const {
    const double3 p = as<double3>(frame_.position);
    return projectToRaster(distance, raster, &p, worldPoint);
}

}  // namespace hl::korvel
