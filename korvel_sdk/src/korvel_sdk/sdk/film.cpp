/*
 * Matches a camera's film to an image of another shape and works out which pixels are rendered.
 * Both fit queries go through chooseFit, so the size and the direction they report for the same
 * arguments agree. The floating-point constrainRegion rounds its values and leaves the clipping to
 * the integer one.
 */
#include "korvel_sdk/film.h"

#include <algorithm>
#include <cmath>

namespace hl::korvel_sdk {

using Vec2d = hl::math::VecT<2, double>;

// Case and outer spaces do not matter; empty or unknown text counts as Horizontal.
FilmFit filmFitFromString(const hl::String& text) {
    const hl::String name = text.trim().toLower(true);
    if (name == "vertical") return FilmFit::Vertical;
    if (name == "fill") return FilmFit::Fill;
    if (name == "overscan") return FilmFit::Overscan;
    return FilmFit::Horizontal;
}

hl::String filmFitToString(FilmFit fit) {
    switch (fit) {
        case FilmFit::Vertical:
            return "vertical";
        case FilmFit::Fill:
            return "fill";
        case FilmFit::Overscan:
            return "overscan";
        default:
            return "horizontal";
    }
}

namespace {

struct FitChoice {
    Vec2d size;
    bool horizontal;
};

// Film 36 x 24 on 1920 x 1080 with square pixels gives a = 36 x 20.25 and b = 42.67 x 24. Fill
// takes a, the smaller area, and Overscan takes b.
FitChoice chooseFit(FilmFit fit, Vec2d film, Vec2d resolution, double pixelAspect) {
    const double r = std::max(resolution.x / resolution.y, 0.001);
    // The floor keeps the division by p below from meeting a zero or negative pixel aspect.
    const double p = std::max(pixelAspect, 0.001);
    const Vec2d a{film.x, film.x / r / p};  // keeps the width
    const Vec2d b{film.y * r * p, film.y};  // keeps the height
    const double areaA = a.x * a.y;
    const double areaB = b.x * b.y;
    switch (fit) {
        case FilmFit::Vertical:
            return {b, false};
        case FilmFit::Fill:
            return areaA <= areaB ? FitChoice{a, true} : FitChoice{b, false};
        case FilmFit::Overscan:
            // On equal areas Overscan reports the height as kept, while Fill reports the width.
            return areaA > areaB ? FitChoice{a, true} : FitChoice{b, false};
        default:
            return {a, true};
    }
}

int roundToInt(double v) { return int(int64_t(std::round(v))); }

}  // namespace

Vec2d fitFilmToResolution(FilmFit fit, Vec2d film, Vec2d resolution, double pixelAspect) {
    return chooseFit(fit, film, resolution, pixelAspect).size;
}

bool isFilmFitHorizontal(FilmFit fit, Vec2d film, Vec2d resolution, double pixelAspect) {
    return chooseFit(fit, film, resolution, pixelAspect).horizontal;
}

hl::math::VecT<2, unsigned> renderedResolution(hl::math::VecT<2, unsigned> resolution, bool full) {
    constexpr unsigned kMaxArea = 1920u * 1080u;
    if (full) return resolution;
    const unsigned area = resolution.x * resolution.y;
    if (area <= kMaxArea) return resolution;
    // The root of the area ratio scales both sides alike: 3840 x 2160 has four times the area, so
    // s is 0.5 and the result 1920 x 1080.
    const double s = std::sqrt(double(kMaxArea) / double(area));
    return {unsigned(resolution.x * s), unsigned(resolution.y * s)};
}

hl::math::RegionT<int> constrainRegion(hl::math::VecT<2, unsigned> size,
                                       hl::math::VecT<2, int> offset,
                                       hl::math::VecT<2, unsigned> resolution) {
    // 64-bit arithmetic: sizes near 2^32 must not wrap while clipping.
    const int64_t sx = size.x, sy = size.y, ox = offset.x, oy = offset.y;
    const int64_t rx = resolution.x, ry = resolution.y;
    int64_t x0 = std::max<int64_t>(ox, 0);
    int64_t y0 = std::max<int64_t>(oy, 0);
    // A negative offset cuts off what lies before the edge: size 100 at -30 leaves 70, starting at
    // 0.
    int64_t w = ox < 0 ? sx + ox : sx;
    int64_t h = oy < 0 ? sy + oy : sy;
    if (w > 0 && h > 0 && x0 < rx && y0 < ry) {
        // Width 100 at offset 1900 in a 1920 wide image leaves 20.
        if (ox + sx > rx) w = rx - x0;
        if (oy + sy > ry) h = ry - y0;
    } else {
        // Without overlap the region is empty, and its origin is still held within the image.
        w = h = 0;
        x0 = std::min(x0, rx);
        y0 = std::min(y0, ry);
    }
    // The inputs are unsigned and may exceed what an int field holds.
    auto field = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    return {field(w), field(h), field(x0), field(y0)};
}

hl::math::RegionT<int> constrainRegion(Vec2d size, Vec2d offset, Vec2d resolution) {
    auto count = [](double v) { return unsigned(std::max(0, roundToInt(std::max(v, 0.0)))); };
    return constrainRegion(hl::math::VecT<2, unsigned>{count(size.x), count(size.y)},
                           hl::math::VecT<2, int>{roundToInt(offset.x), roundToInt(offset.y)},
                           hl::math::VecT<2, unsigned>{count(resolution.x), count(resolution.y)});
}

}  // namespace hl::korvel_sdk
