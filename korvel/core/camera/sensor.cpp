/*
 * Turns a camera's nodes into the numbers that tie film points to output pixels. `update` works in
 * dependency order: node inputs first, then the render window and any blow-up, then the film fit,
 * and only then the shift and pixel density, which both need the fitted film size. `filmToRaster`
 * uses nothing but those stored results, so it is meaningful only after an `update`. The three
 * exposure functions solve one equation for ISO, f-number and shutter in turn; `update` needs only
 * the first.
 */
#include "korvel/core/camera/sensor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

constexpr double kLn2 = 0.6931471805599453;

using korvel_sdk::Node;

double real(const Node& node, const char* name) { return node.input(name).asReal(); }

korvel_sdk::Vec2 vec2(const Node& node, const char* name) { return node.input(name).asVec2(); }

// Clips a blown-up region's start and length on one axis to the image's left or top edge;
// true when the region lies wholly outside on that axis.
bool clipsAway(int64_t* pos, int64_t* len, uint32_t limit) {
    if (*pos < 0) {
        // A start of -30 with length 100 becomes start 0 and length 70; with length 30 or less
        // nothing is left inside.
        if (std::llabs(*pos) >= *len) return true;
        *len += *pos;
        *pos = 0;
        return false;
    }
    // Only the start is tested here; the caller cuts off what overhangs the right or bottom edge.
    return *pos >= int64_t(limit);
}

}  // namespace

double isoForExposure(double shutter, double fStop, double ev) {
    // 2^ev is computed as exp(ev * ln 2). Shutter 64, f/2 and ev 8 give 2 * 64 * 200 / 256 = 100.
    return fStop * shutter * (fStop * 100.0) / std::exp(ev * kLn2);
}

double fStopForExposure(double shutter, double iso, double ev) {
    return std::sqrt(std::exp(std::log(iso * 0.01) + ev * kLn2) / shutter);
}

double shutterForExposure(double fStop, double iso, double ev) {
    return 1.0 / (fStop * fStop / std::exp(std::log(iso * 0.01) + ev * kLn2));
}

Sensor::Sensor() : operators(std::make_unique<TonemappingSet>()) {}

Sensor::~Sensor() = default;

bool Sensor::update(Node camera, bool interactive, bool orthographic) {
    const Node lens = camera.input("lens").asNode();
    const Node sensorNode = camera.input("sensor").asNode();
    const Node region = camera.input("region").asNode();

    korvel_sdk::Vec2 sizeMm = vec2(sensorNode, "size");
    const double zoom = real(camera, "zoom");
    // A zoom of almost zero is ignored, since dividing by it would make the size explode.
    if (orthographic && std::fabs(zoom) >= 1e-12) {
        sizeMm.x /= zoom;
        sizeMm.y /= zoom;
    }
    const bool blowUp = region && region.input("blowUp").asBool();
    const bool restricted = blowUp && region.input("blowUpRestricted").asBool();

    const double sensorIso = real(sensorNode, "iso");
    sharpness = float(std::clamp(real(sensorNode, "sharpness"), 0.0, 100.0));
    const double aspect = real(sensorNode, "pixelAspect");
    // The comparison is false for NaN, which therefore also ends at 0.001; the result stays within
    // [0.001, 10].
    pixelAspect = aspect > 0.001 ? float(std::min(aspect, 10.0)) : 0.001f;
    const hl::String fitText = sensorNode.input("filmFit").asString();
    const korvel_sdk::Vec2 lensShift = vec2(lens, "shift");
    // The lens shift is a percentage of the film size; from here on it is a fraction.
    const float2 shiftFraction{float(lensShift.x * 0.01), float(lensShift.y * 0.01)};
    const hl::String exposureMode = camera.input("exposureMode").asString();
    const double ev = real(camera, "ev");
    const double shutter = real(camera, "shutter");
    const double fStop =
        std::max(lens.input("steps").input(uint64_t(0)).input("fStop").asReal(), 0.01);

    // The sensor passes full: the interactive scale already shrinks previews.
    const auto res = korvel_sdk::Scene::resolution(camera, interactive, true);
    const auto reg = korvel_sdk::Scene::region(camera, interactive, true, false);
    const uint32_t w = std::max(res.x, 1u);
    const uint32_t h = std::max(res.y, 1u);

    float2 metres{float(sizeMm.x * 0.001), float(sizeMm.y * 0.001)};
    // The film size is a divisor further down, so neither side may come closer to zero than 0.01
    // mm.
    if (std::fabs(metres.x) < 1e-5f) metres.x = 1e-5f;
    if (std::fabs(metres.y) < 1e-5f) metres.y = 1e-5f;

    iso = exposureMode == "both" ? float(isoForExposure(shutter, fStop, ev)) : float(sensorIso);
    sensorSize = metres;
    filmSize = metres;
    filmFit = korvel_sdk::filmFitFromString(fitText);
    resolution = {w, h};
    blowUpScale = 1.0f;
    regionFraction = 1.0f;

    // The whole image unless the region below narrows the window.
    windowOrigin = {0, 0};
    windowSize = {w, h};
    windowMin = {0, 0};
    windowMax = {float(w), float(h)};

    // Centre of the blown-up region relative to the image centre, and its size, both as fractions
    // of the image. These defaults mean no blow-up.
    float cx = 0, cy = 0, fraction = 1;
    if (reg.width != 0 && reg.height != 0) {
        if (blowUp) {
            int64_t x = reg.x, y = reg.y, rw = reg.width, rh = reg.height;
            const bool outside = clipsAway(&x, &rw, w) || clipsAway(&y, &rh, h);
            if (outside) {
                // A region wholly off the image falls back to the full frame, which yields offset
                // 0 and fraction 1, so nothing is enlarged.
                x = y = 0;
                rw = w;
                rh = h;
            } else {
                if (x + rw > int64_t(w)) rw = int64_t(w) - x;
                if (y + rh > int64_t(h)) rh = int64_t(h) - y;
            }
            const float fw = float(w), fh = float(h), frw = float(rw), frh = float(rh);
            // In a 1000 x 500 image, a 500 x 250 region at (500, 0) gives cx = 0.25, cy = -0.25
            // and fraction 0.5.
            cx = (frw / 2 + float(x)) / fw - 0.5f;
            cy = (frh / 2 + float(y)) / fh - 0.5f;
            // The larger ratio wins so that the whole region still fits in the image after
            // enlargement.
            fraction = std::max(frw / fw, frh / fh);
            sensorSize = {sensorSize.x * fraction, sensorSize.y * fraction};
            if (restricted) {
                // The window takes the region's proportions, centred in the image. A 250 x 250
                // region in a 1000 x 500 image fills the height: width 250 * 2 = 500, origin x =
                // 250.
                if (fw / frw >= fh / frh) {
                    windowSize.x = uint32_t(frw * (fh / frh));
                    windowOrigin.x = (w - windowSize.x) / 2;
                } else {
                    windowSize.y = uint32_t(frh * (fw / frw));
                    windowOrigin.y = (h - windowSize.y) / 2;
                }
            }
        } else {
            const auto r = korvel_sdk::constrainRegion(
                hl::math::VecT<2, unsigned>{unsigned(std::max(reg.width, 0)),
                                            unsigned(std::max(reg.height, 0))},
                hl::math::VecT<2, int>{reg.x, reg.y}, hl::math::VecT<2, unsigned>{w, h});
            // Negative values are raised to 0 before the unsigned casts, where they would wrap to
            // huge numbers. An empty result keeps the full-image window set above.
            const uint32_t rx = uint32_t(std::max(r.x, 0)), ry = uint32_t(std::max(r.y, 0));
            const uint32_t rw = uint32_t(std::max(r.width, 0));
            const uint32_t rh = uint32_t(std::max(r.height, 0));
            if (rw != 0 && rh != 0) {
                windowOrigin = {rx, ry};
                windowSize = {rw, rh};
                windowMin = {float(rx), float(ry)};
                windowMax = {float(rx + rw), float(ry + rh)};
                // The products are formed in double because the pixel counts could overflow 32
                // bits.
                regionFraction = float(double(rw) * rh / (double(w) * h));
            }
        }
    }

    // The fit must see the sensor size after the blow-up has shrunk it.
    const auto fitted = korvel_sdk::fitFilmToResolution(
        filmFit, hl::math::VecT<2, double>{sensorSize.x, sensorSize.y},
        hl::math::VecT<2, double>{double(w), double(h)}, pixelAspect);
    filmSize = {float(fitted.x), float(fitted.y)};

    float2 s = shiftFraction;
    if (blowUp && reg.width != 0 && reg.height != 0) {
        blowUpScale = 1.0f / fraction;
        // Dividing by the fraction restates the offsets in units of the shrunken film.
        // `filmToRaster` mirrors x but not y, hence cx is added and cy subtracted. In the example
        // above, without lens shift, both components become 0.5.
        s = {(cx + shiftFraction.x) / fraction, (shiftFraction.y - cy) / fraction};
    }
    shift = {filmSize.x * s.x, filmSize.y * s.y};

    rasterCentre = {float(w * 0.5), float(h * 0.5)};
    pixelsPerMetre = {float(double(w) / filmSize.x), float(double(h) / filmSize.y)};

    updateTonemapping(sensorNode);
    return true;
}

void Sensor::updateTonemapping(Node sensorNode) {
    // The operator active so far goes in with the node, and the result replaces it.
    activeTonemapping =
        operators->select(sensorNode.input("tonemapping").asNode(), activeTonemapping);
}

bool Sensor::filmToRaster(float2 film, float2* raster) const {
    raster->x = rasterCentre.x - (film.x + shift.x) * pixelsPerMetre.x;
    raster->y = (film.y + shift.y) * pixelsPerMetre.y + rasterCentre.y;
    // Upper bounds are exclusive, so a point on the edge shared by two adjoining windows counts
    // for just one.
    return windowMin.x <= raster->x && raster->x < windowMax.x && windowMin.y <= raster->y &&
           raster->y < windowMax.y;
}

}  // namespace hl::korvel
