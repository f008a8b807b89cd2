// The grating images of the grating filter: white, with lines of one grey (parallel and star
// grids) or lines of random greys and thicknesses. Lines are plain Bresenham lines; a thick line
// is drawn as parallel copies shifted across its main axis.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "hl/random.h"
#include "korvel_nodes.h"

namespace hl::korvel_nodes {
namespace {

using hl::korvel::uint2;
using hl::math::Rgb8;

inline void plot(GratingImage& image, float x, float y, Rgb8 colour) {
    if (!(x >= 0.0f && y >= 0.0f && x < float(image.width) && y < float(image.height))) return;
    image.data[uint64_t(y) * image.width + uint64_t(x)] = colour;
}

// Whole-number end points well inside float's exact range take the integer path, which gives
// the same pixels as the float steps.
inline bool wholeNumbers(float x0, float y0, float x1, float y1) {
    auto whole = [](float v) { return std::fabs(v) < 16777216.0f && v == std::trunc(v); };
    return whole(x0) && whole(y0) && whole(x1) && whole(y1);
}

inline void plotInt(GratingImage& image, int64_t x, int64_t y, Rgb8 colour) {
    if (uint64_t(x) < image.width && uint64_t(y) < image.height)
        image.data[uint64_t(y) * image.width + uint64_t(x)] = colour;
}

// Bresenham from (x0, y0) to (x1, y1), calling visit(x, y) for every point in order: |dx| (or
// |dy|) steps along the major axis, the minor one following the error term.
template <class T, class Visit>
void walkLine(T x0, T y0, T x1, T y1, Visit&& visit) {
    const T dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const T sx = x0 >= x1 ? T(-1) : T(1), sy = y0 >= y1 ? T(-1) : T(1);
    T x = x0, y = y0;
    visit(x, y);
    const bool xMajor = dx >= dy;
    T& major = xMajor ? x : y;
    T& minor = xMajor ? y : x;
    const T dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const T sMajor = xMajor ? sx : sy, sMinor = xMajor ? sy : sx;
    T e = 2 * dMinor - dMajor;
    for (int64_t k = int64_t(dMajor); k > 0; --k) {
        if (e >= 0) {
            minor += sMinor;
            e += 2 * (dMinor - dMajor);
        } else {
            e += 2 * dMinor;
        }
        major += sMajor;
        visit(x, y);
    }
}

// A line of slope within [-1, 1] and its copies moved by -spread ... spread in y, drawn row by
// row: the copies that reach a row r are those whose base row lies in [r - spread, r + spread],
// and their pixels there form one run, whose ends lie in the window's first and last base rows
// (x and y are monotone along the line).
void drawRowRuns(GratingImage& image, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                 int64_t spread, Rgb8 colour) {
    const int64_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    thread_local std::vector<int64_t> runs;  // per base row: first and last x
    runs.resize(size_t(2 * (bottom - top + 1)));
    for (size_t i = 0; i < runs.size(); i += 2) {
        runs[i] = INT64_MAX;
        runs[i + 1] = INT64_MIN;
    }
    walkLine<int64_t>(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
        int64_t* r = &runs[size_t(2 * (y - top))];
        r[0] = std::min(r[0], x);
        r[1] = std::max(r[1], x);
    });
    const int64_t w = image.width, h = image.height;
    for (int64_t row = std::max<int64_t>(top - spread, 0);
         row <= std::min<int64_t>(bottom + spread, h - 1); ++row) {
        const int64_t lo = std::max(row - spread, top), hi = std::min(row + spread, bottom);
        const int64_t* a = &runs[size_t(2 * (lo - top))];
        const int64_t* b = &runs[size_t(2 * (hi - top))];
        const int64_t from = std::max<int64_t>(std::min(a[0], b[0]), 0);
        const int64_t to = std::min<int64_t>(std::max(a[1], b[1]), w - 1);
        Rgb8* pixels = image.data + uint64_t(row) * uint64_t(w);
        for (int64_t i = from; i <= to; ++i) pixels[i] = colour;
    }
}

// Recreates the image at size, all white; false when it has no pixels.
bool whiteImage(GratingImage& image, uint2 size) {
    if (!image.create(size) || !image.data) {
        image.release();
        return false;
    }
    std::memset(static_cast<void*>(image.data), 255, uint64_t(image.width) * image.height * 3);
    return true;
}

uint32_t roundUpToMultiple(uint32_t n, uint32_t spacing) {
    const uint64_t rest = n % spacing;
    const uint64_t up = rest ? uint64_t(n) + (spacing - rest) : n;
    return up > 0xFFFFFFFFull ? n : uint32_t(up);
}

// The line families of the grids, in the order the stars draw them.
enum Family { kRows, kColumns, kDownRightLower, kDownRightUpper, kDownLeftLower, kDownLeftUpper };

void drawFamily(GratingImage& image, Family family, float thickness, uint32_t spacing,
                Rgb8 colour) {
    const uint32_t w = image.width, h = image.height;
    const float fw = float(w) - 1.0f, fh = float(h) - 1.0f;
    const bool alongRows = family == kRows || family == kDownRightLower || family == kDownLeftLower;
    const uint32_t bound = alongRows ? h : w;
    for (uint64_t s = 0; s < bound; s += spacing) {
        const float fs = float(s);
        switch (family) {
            case kRows:
                drawThickLine(image, 0, fs, fw, fs, thickness, colour);
                break;
            case kColumns:
                drawThickLine(image, fs, 0, fs, fh, thickness, colour);
                break;
            case kDownRightLower:
                drawThickLine(image, 0, fs, fw - fs, fh, thickness, colour);
                break;
            case kDownRightUpper:
                drawThickLine(image, fs, 0, fw, fh - fs, thickness, colour);
                break;
            case kDownLeftLower:
                drawThickLine(image, fw, fs, fs, fh, thickness, colour);
                break;
            case kDownLeftUpper:
                drawThickLine(image, fs, 0, 0, fs, thickness, colour);
                break;
        }
    }
}

template <size_t N>
void drawGrid(GratingImage& image, uint2 size, uint32_t thickness, uint32_t spacing, uint8_t value,
              const Family (&families)[N], bool roundSize) {
    if (spacing == 0) return;
    if (roundSize) size = {roundUpToMultiple(size.x, spacing), roundUpToMultiple(size.y, spacing)};
    if (!whiteImage(image, size)) return;
    for (Family f : families)
        drawFamily(image, f, float(thickness), spacing, {value, value, value});
}

}  // namespace

void drawLine(GratingImage& image, float x0, float y0, float x1, float y1, Rgb8 colour) {
    // End points are whole numbers: counting the steps keeps a line between other points finite.
    if (!(std::fabs(x1 - x0) < 1e9f && std::fabs(y1 - y0) < 1e9f)) return;
    if (wholeNumbers(x0, y0, x1, y1)) {
        walkLine<int64_t>(int64_t(x0), int64_t(y0), int64_t(x1), int64_t(y1),
                          [&](int64_t x, int64_t y) { plotInt(image, x, y, colour); });
    } else {
        walkLine<float>(x0, y0, x1, y1, [&](float x, float y) { plot(image, x, y, colour); });
    }
}

void drawThickLine(GratingImage& image, float x0, float y0, float x1, float y1, float thickness,
                   Rgb8 colour) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Steeper than 45 degrees either way: copies side by side in x. (Shifting a steep falling
    // line in y would only lengthen it.) Exactly 45 degrees falling keeps the copies in y.
    const float slope = dx != 0 ? dy / dx : 0.0f;
    const bool steep = (dx == 0 && dy != 0) || (dx != 0 && (slope >= 1 || slope < -1));
    // Copies shifted further than this lie wholly outside the image: they are not drawn.
    const float reach = float(image.width) + float(image.height) + std::fabs(x0) + std::fabs(x1) +
                        std::fabs(y0) + std::fabs(y1) + 1.0f;
    auto copies = [&](float across) {
        const float n = (0.5f / across) * ((thickness - 1) * len);
        return n > 0 ? int64_t(n < reach ? n : reach) : int64_t(0);
    };
    const int64_t n = steep ? copies(std::fabs(dy)) : (dx != 0 ? copies(std::fabs(dx)) : 0);
    // The copies are the line moved by -n+1 ... n-1 across (the first copy is the line itself);
    // all of one colour, so they are drawn row by row, each row's pixels as runs. A row table
    // per line keeps that to lines of image size.
    if (n > 0 && wholeNumbers(x0, y0, x1, y1) && std::fabs(dy) < 65536.0f) {
        const int64_t ix0 = int64_t(x0), iy0 = int64_t(y0), ix1 = int64_t(x1), iy1 = int64_t(y1);
        if (!steep) {
            drawRowRuns(image, ix0, iy0, ix1, iy1, n - 1, colour);
            return;
        }
        const int64_t w = image.width, h = image.height;
        walkLine<int64_t>(ix0, iy0, ix1, iy1, [&](int64_t x, int64_t y) {
            if (uint64_t(y) >= uint64_t(h)) return;
            const int64_t from = std::max<int64_t>(x - (n - 1), 0);
            const int64_t to = std::min<int64_t>(x + (n - 1), w - 1);
            Rgb8* row = image.data + uint64_t(y) * uint64_t(w);
            for (int64_t i = from; i <= to; ++i) row[i] = colour;
        });
        return;
    }
    drawLine(image, x0, y0, x1, y1, colour);
    for (int64_t i = 0; i < n; ++i) {
        const float fi = float(i);
        if (steep) {
            drawLine(image, x0 - fi, y0, x1 - fi, y1, colour);
            drawLine(image, x0 + fi, y0, x1 + fi, y1, colour);
        } else {
            drawLine(image, x0, y0 - fi, x1, y1 - fi, colour);
            drawLine(image, x0, y0 + fi, x1, y1 + fi, colour);
        }
    }
}

void drawGratingParallel(GratingImage& image, uint2 size, uint32_t thickness, uint32_t spacing,
                         uint8_t value) {
    drawGrid(image, size, thickness, spacing, value, {kRows}, false);
}

void drawGratingStar4(GratingImage& image, uint2 size, uint32_t thickness, uint32_t spacing,
                      uint8_t value) {
    drawGrid(image, size, thickness, spacing, value, {kRows, kColumns}, true);
}

void drawGratingStar6(GratingImage& image, uint2 size, uint32_t thickness, uint32_t spacing,
                      uint8_t value) {
    drawGrid(image, size, thickness, spacing, value,
             {kRows, kColumns, kDownRightLower, kDownRightUpper}, true);
}

void drawGratingStar8(GratingImage& image, uint2 size, uint32_t thickness, uint32_t spacing,
                      uint8_t value) {
    drawGrid(image, size, thickness, spacing, value,
             {kRows, kColumns, kDownRightLower, kDownLeftLower, kDownRightUpper, kDownLeftUpper},
             true);
}

void drawGratingRandom(GratingImage& image, uint2 size, uint32_t count) {
    if (!whiteImage(image, size)) return;
    // The same generator on every call: the pattern depends only on size and count.
    hl::PcgRng rng(1, 1);
    constexpr float kUnit = 2.3283063e-10f;            // the float just below 2^-32
    constexpr float kGreyScale = 5.9371811e-08f;       // 255 * kUnit
    constexpr float kThicknessScale = 2.0954756e-09f;  // 9 * kUnit
    const float spanX = float(image.width) - 1.0f - 50.0f;
    const float spanY = float(image.height) - 1.0f - 50.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float x0 = std::trunc(float(rng.uniformUInt()) * kUnit * spanX + 25.0f);
        const float y0 = std::trunc(float(rng.uniformUInt()) * kUnit * spanY + 25.0f);
        const float x1 = std::trunc(float(rng.uniformUInt()) * kUnit * spanX + 25.0f);
        const float y1 = std::trunc(float(rng.uniformUInt()) * kUnit * spanY + 25.0f);
        const uint8_t grey = uint8_t(float(rng.uniformUInt()) * kGreyScale);
        const float thickness = float(rng.uniformUInt()) * kThicknessScale + 1.0f;
        drawThickLine(image, x0, y0, x1, y1, thickness, {grey, grey, grey});
    }
}

}  // namespace hl::korvel_nodes
