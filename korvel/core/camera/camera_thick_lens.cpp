/*
 * Models a glass lens bounded by two spheres of equal radius and a cylindrical rim, and follows
 * each primary ray through it. update derives the index, focal length, film position and sphere
 * centres; the ray methods then read them without changing them. generateRay calls
 * generateRayDouble, which aims from a film point at a diaphragm point, lets trace carry the ray
 * through the glass, and computes weight and density from the direction that comes out. update has
 * to run before a ray is asked for, since there is no diaphragm until then.
 */
#include "korvel/core/camera/camera_thick_lens.h"

#include <algorithm>
#include <cmath>

#include "korvel_sdk/input.h"

namespace hl::korvel {

using namespace camera_math;

namespace {

// A ray that still meets the rim first after this many reflections is given up.
constexpr int kMaxRimReflections = 32;

double3 d3(const float3& v) { return {v.x, v.y, v.z}; }

// Distance along the ray to the sphere; the nearer crossing ahead, -1 for none.
double sphereDistance(const double3& centre, double radius, const double3& o, const double3& d) {
    const double3 oc = o - centre;
    const double a = dot(d, d);
    const double b = 2 * dot(d, oc);
    const double c = dot(oc, oc) - radius * radius;
    const double disc = b * b - 4 * a * c;
    if (!(disc > 0)) return -1;
    const double root = std::sqrt(disc);
    // Adding root with the sign of b avoids cancellation between nearly equal numbers; the roots
    // are then c / q and q / a. From 5 in front of a unit sphere, a 1, b -10 and c 24 give root 2,
    // q 6 and crossings at 4 and 6.
    const double q = b > 0 ? -0.5 * (b + root) : -0.5 * (b - root);
    const double t0 = std::min(c / q, q / a), t1 = std::max(c / q, q / a);
    const double t = t0 >= 0 ? t0 : t1;
    // A start lying on the sphere yields a distance near 0 and is rejected here, even with a
    // second crossing ahead. Callers therefore move the start 1e-9 off a surface before searching
    // again.
    if (!(t > 1e-12 && t < 1e12)) return -1;
    return t;
}

// Refraction of the incident direction i (pointing away from the surface) at the normal m on
// its side, from index eta1 into eta2; false (with the mirror direction) at total internal
// reflection.
bool refract(double3* out, const double3& i, const double3& m, double eta1, double eta2) {
    const double l = eta1 / eta2;
    const double c = dot(m, i);
    // k is the squared cosine of the refracted angle. From index 1.5 into 1 with c 0.6, k = 1 -
    // 0.64 * 2.25 = -0.44, which is total reflection.
    const double k = 1 - (1 - c * c) * l * l;
    if (k < 0) {
        *out = m * (2 * c) - i;
        return false;
    }
    *out = m * (c * l - std::sqrt(k)) - i * l;
    return true;
}

}  // namespace

// Solves the thick lens equation for the index that gives focal length g with thickness t and both
// radii e. It is a quadratic in n; for t below 2e its roots have opposite signs, and the larger
// one is wanted. With g, t and e all 1, d is -2, i is -1, delta is 5 and n is 1.618.
float CameraThickLens::solveIndex(double g, double t, double e) {
    const double d = 2 * g * (t - 2 * e);
    const double i = 2 * t * g - 2 * g * e - e * e;
    const double delta = ((4 * g - 4 * t) * g + e * e) * e * e + 4 * g * e * e * e;
    const double root = std::sqrt(delta);
    const double n = std::max((i + root) / d, (i - root) / d);
    // No root (a thickness of twice the radius, or none at all) keeps the floor.
    return n >= 1.01 && std::isfinite(n) ? float(n) : 1.01f;
}

void CameraThickLens::update(const korvel_sdk::Path& path, bool interactive, bool) {
    const LensReading lens = readLens(path);
    cameraPath = path;
    naturalVignetting_ = lens.naturalVignetting;
    const double e = lens.lens.input("radius").asReal() * 0.01;
    const double t = lens.lens.input("thickness").asReal() * 0.01;
    abbe_ = float(lens.lens.input("abbe").asReal());
    dispersion_ = lens.lens.input("dispersion").asBool();
    radius_ = float(e);
    thickerThanSphere_ = t > 2 * e;

    double f = lens.focalLength;
    float u = lens.focusDistance;
    Placement place = readPlacement(path);
    // applyLongLens needs the film size and resolution, so the sensor is read first. Both branches
    // below may change u, and the long lens also f, before the index is solved from them.
    sensor.update(lens.camera, interactive, false);
    // The thick lens always emulates the parallel view with a long lens.
    if (lens.projection == "parallel") {
        applyLongLens(&place, &u, &f, lens.zoomInverse, sensor);
    } else {
        applyZoom(&place, &u, lens.zoomInverse);
    }
    frame_ = buildFrame(place, lens.roll, false, &u);
    focusDistance_ = u;
    filmDistanceInput_ = float(f);

    // The index that focuses the focus distance onto the film, then the lens it makes.
    const double g = double(float(1.0 / (1.0 / u + 1.0 / f)));
    ior_ = solveIndex(g, t, e);
    const double n = ior_;
    // Computed again from the stored index, which may be the 1.01 floor and not the solution. The
    // film distance below follows from this value, so it matches the lens as built.
    const double k = 1.0 / ((2 / e - (n - 1) * t / (n * e * e)) * (n - 1));
    lensFocalLength_ = float(k);
    rimRadius_ = float(k * 0.6666667);
    // h moves the object distance to the lens's principal plane; v then satisfies 1 / v = 1 / k -
    // 1 / p.
    const double h = k * (n - 1) * t / (n * e);
    const double p = u + h;
    const double v = k * p / (p - k);
    imageDistance_ = float(v);

    const CameraFrame& fr = frame_;
    // The front surface meets the axis at the camera position and the back surface t behind it, so
    // each centre lies e inward from its own surface. The film is v behind the back surface.
    backCentre_ = fr.position + fr.forward * float(e - t);
    frontCentre_ = fr.position - fr.forward * float(e);
    filmCentre_ = fr.position - fr.forward * float(t) - fr.forward * float(v);
    aperturePlanePoint_ = fr.position - fr.forward * float(t) - fr.forward * float(v * 0.01);

    fStop_ = float(lens.fStop);
    // Half of the diameter k / fStop. The rim radius, two thirds of k, takes over below an
    // f-number of 0.75.
    apertureRadius_ = std::min(float(k / lens.fStop * 0.5), rimRadius_);
    exposureTime_ = float(1.0 / lens.shutter);
    // Reduces to -u / v, so u 2 and v 0.05 give -40.
    magnification_ = float(1.0 - (v + u) / v);
    filmAreaScaled_ = sensor.filmSize.y * sensor.filmSize.x * sensor.regionFraction;
    valid = true;

    diaphragm_ = makeDiaphragm(lens, apertureRadius_);
    lensNode = lens.lens;
    exposureMode_ = lens.exposureMode;
    ev_ = lens.ev;
    // The camera's pinhole input has no effect on this model.
    pinhole = false;
}

float CameraThickLens::indexAt(float wavelength) const {
    // Zero is what generateRayDouble passes when dispersion is off or there are no wavelengths.
    if (wavelength <= 0) return ior_;
    // Two-term Cauchy model: n at 589.3 nm, the Abbe number's spread between 486.1 and 656.3.
    const float b = (ior_ - 1) / abbe_ * 523453.78f;
    // With index 1.5 and Abbe number 50, b is about 5234.5, so n is 1.5071 at 486.1 and 1.4971 at
    // 656.3: a spread of 0.5 / 50.
    return b / (wavelength * wavelength) + (ior_ - b * 2.8795666e-6f);
}

double3 CameraThickLens::rasterToSensorPoint(float2 raster) const {
    const float2 film = rasterToFilm(raster);
    return d3(filmCentre_) + d3(frame_.right) * double(film.x) + d3(frame_.up) * double(film.y);
}

double CameraThickLens::rimDistance(const double3& o, const double3& d) const {
    const double3 axis = d3(frame_.forward);
    const double3 rel = o - d3(filmCentre_);
    // Removing the parts along the axis turns the cylinder into a circle in a plane. A ray
    // parallel to the axis leaves a at 0 and never meets the rim.
    const double3 dp = d - axis * dot(d, axis);
    const double3 op = rel - axis * dot(rel, axis);
    const double a = dot(dp, dp);
    const double b = 2 * dot(op, dp);
    const double c = dot(op, op) - double(rimRadius_) * rimRadius_;
    const double disc = b * b - 4 * a * c;
    if (a == 0 || disc < 0) return -1;
    const double root = std::sqrt(disc);
    const double t0 = (-b - root) / (2 * a), t1 = (-b + root) / (2 * a);
    if (t0 >= 0) return t0;
    if (t1 >= 0) return t1;
    return -1;
}

double CameraThickLens::frontDistance(const double3& o, const double3& d) const {
    const double3 centre = d3(frontCentre_);
    const double first = sphereDistance(centre, radius_, o, d);
    if (first < 0 || !thickerThanSphere_) return first;
    // The glass lies beyond the front sphere's first crossing: take the second one.
    const double3 x = o + d * first;
    // With e 1 and t 3, a ray on the axis from the back surface meets the front sphere at 1 and
    // leaves it at 3. The small step inward keeps the second search from finding the first
    // crossing again.
    const double3 inward = normalize(centre - x);
    const double second = sphereDistance(centre, radius_, x + inward * 1e-9, d);
    return second < 0 ? -1 : first + second;
}

bool CameraThickLens::trace(double3* origin, double3* direction, float wavelength) const {
    const double n = indexAt(wavelength);
    double3 o = *origin, d = *direction;

    // Into the glass through the back surface.
    const double3 back = d3(backCentre_);
    const double tb = sphereDistance(back, radius_, o, d);
    if (tb < 0) return false;
    const double3 x = o + d * tb;
    const double3 m = normalize(x - back);
    const double c = dot(m, -d);
    // The same refraction as in refract, from air into index n, with d pointing towards the
    // surface.
    const double k = 1 - (1 - c * c) / (n * n);
    if (k < 0) return false;
    d = m * (c / n - std::sqrt(k)) + d * (1 / n);
    o = x - m * 1e-9;

    // Off the rim until the front surface comes first.
    const double3 axis = d3(frame_.forward), film = d3(filmCentre_);
    const double reach = length(d3(frame_.position) - film);
    for (int reflections = 0;; ++reflections) {
        const double h = rimDistance(o, d);
        const double i = frontDistance(o, d);
        if (h < 0 && i < 0) return false;
        // A negative distance means no crossing. The loop ends when the front surface is nearer or
        // the rim is missed.
        if (h <= 0 || (i >= 0 && (i <= 0 || h >= i))) break;
        if (reflections == kMaxRimReflections) return false;
        const double3 hit = o + d * h;
        const double3 rel = hit - film;
        const double3 q = normalize(rel - axis * dot(rel, axis));
        // The mirror normal is radial, so the component along the axis is unchanged by a
        // reflection.
        d = d - q * (2 * dot(d, q));
        o = hit - q * 1e-9;
        // Drops a ray whose reflection point is already too far from the film centre. A ray
        // heading back towards the film has a negative cosine, which makes the limit negative and
        // drops it too.
        if (length(o - film) >= reach / dot(axis, d)) return false;
    }

    // Out of the glass through the front surface.
    const double tf = frontDistance(o, d);
    if (tf < 0) return false;
    const double3 y = o + d * tf;
    const double3 mf = normalize(y - d3(frontCentre_));
    double3 out;
    // Total reflection at the front surface ends the path. The caller's origin and direction are
    // written only on success.
    if (!refract(&out, -d, -mf, n, 1.0)) return false;
    *origin = y - mf * 1e-9;
    *direction = out;
    return true;
}

double CameraThickLens::generateRayDouble(double3* origin, double3* direction, float* weight,
                                          const float* wavelengths, float2 raster,
                                          const double2* lensSample,
                                          uint32_t wavelengthIndex) const {
    const double3 s = rasterToSensorPoint(raster);
    double2 a;
    diaphragm_->sampleDouble(&a, *lensSample);
    const double3 target = d3(aperturePlanePoint_) + d3(frame_.right) * a.x + d3(frame_.up) * a.y;
    double3 o = s, d = normalize(target - s);
    const float wavelength = dispersion_ && wavelengths ? wavelengths[wavelengthIndex] : 0.0f;
    // On this return the weights are unwritten as well.
    if (!trace(&o, &d, wavelength)) return 0;
    *origin = o;
    *direction = d;
    const float3 df = toFloat(d);
    rayWeight(weight, &df, wavelengthIndex);
    const double c = dot(d3(frame_.forward), d);
    const double vc = imageDistance_ / c;
    // The density is v * v / (c^3 * area), with c the cosine to the axis. On the axis, v 0.05 and
    // an area of 0.000864 give about 2.89; halving the render region doubles it.
    return vc * vc / (c * filmAreaScaled_);
}

float CameraThickLens::generateRay(float3* origin, float3* direction, float* weight,
                                   const float* wavelengths, float2 raster, float2 lensSample,
                                   uint32_t wavelengthIndex) const {
    double3 o, d;
    const double2 uv{lensSample.x, lensSample.y};
    const double pdf = generateRayDouble(&o, &d, weight, wavelengths, raster, &uv, wavelengthIndex);
    if (pdf == 0) return 0;
    *origin = toFloat(o);
    *direction = toFloat(d);
    return float(pdf);
}

float4 CameraThickLens::rayWeight(float* weight, const float3*, uint32_t wavelengthIndex) const {
    if (dispersion_) {
        // One wavelength carries the sample: the average over the eight stays the same.
        std::fill(weight, weight + 8, 0.0f);
        // The mask keeps the index within the eight weights, so 9 lands on 1.
        weight[wavelengthIndex & 7] = 8.0f;
    } else {
        std::fill(weight, weight + 8, 1.0f);
    }
    return {weight[0], weight[1], weight[2], weight[3]};
}

double CameraThickLens::lensPdf() const {
    return 1.0 / double(3.1415927f * apertureRadius_ * apertureRadius_);
}

double CameraThickLens::directionPdf(double, double, const double3* direction) const {
    // The same density as in generateRayDouble; a change to one has to be made in the other.
    const double c = dot(d3(frame_.forward), *direction);
    const double vc = imageDistance_ / c;
    return vc * vc / (c * filmAreaScaled_);
}

double CameraThickLens::filmDistance() const { return imageDistance_; }
float CameraThickLens::lensFocalLength() const { return lensFocalLength_; }
float CameraThickLens::magnification() const { return magnification_; }

// This model cannot project a world point back to the film, so the four projections report failure
// and leave their outputs unwritten.
bool CameraThickLens::projectToFilm(double*, float2*, const double3*, const double3*) const {
    return false;
}
bool CameraThickLens::projectToRaster(double*, float2*, const double3*, const double3*) const {
    return false;
}
bool CameraThickLens::projectCenterToFilm(double*, float2*, const double3*) const { return false; }
bool CameraThickLens::projectCenterToRaster(double*, float2*, const double3*) const {
    return false;
}

}  // namespace hl::korvel
