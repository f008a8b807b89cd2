// The grating images of the grating filter: white, with lines of one grey (parallel and star
// grids) or lines of random greys and thicknesses. Lines are plain Bresenham lines; a thick line
// is drawn as parallel copies shifted across its main axis.
#include <cmath>
#include <cstring>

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
            case kRows: drawThickLine(image, 0, fs, fw, fs, thickness, colour); break;
            case kColumns: drawThickLine(image, fs, 0, fs, fh, thickness, colour); break;
            case kDownRightLower: drawThickLine(image, 0, fs, fw - fs, fh, thickness, colour); break;
            case kDownRightUpper: drawThickLine(image, fs, 0, fw, fh - fs, thickness, colour); break;
            case kDownLeftLower: drawThickLine(image, fw, fs, fs, fh, thickness, colour); break;
            case kDownLeftUpper: drawThickLine(image, fs, 0, 0, fs, thickness, colour); break;
        }
    }
}

template <size_t N>
void drawGrid(GratingImage& image, uint2 size, uint32_t thickness, uint32_t spacing,
              uint8_t value, const Family (&families)[N], bool roundSize) {
    if (spacing == 0) return;
    if (roundSize) size = {roundUpToMultiple(size.x, spacing), roundUpToMultiple(size.y, spacing)};
    if (!whiteImage(image, size)) return;
    for (Family f : families) drawFamily(image, f, float(thickness), spacing, {value, value, value});
}

}  // namespace

void drawLine(GratingImage& image, float x0, float y0, float x1, float y1, Rgb8 colour) {
    const float dx = std::fabs(x1 - x0), dy = std::fabs(y1 - y0);
    // End points are whole numbers: |dx| (or |dy|) steps reach the other end. Counting the steps
    // keeps a line between other points finite.
    if (!(dx < 1e9f && dy < 1e9f)) return;
    const float sx = x0 >= x1 ? -1.0f : 1.0f, sy = y0 >= y1 ? -1.0f : 1.0f;
    float x = x0, y = y0;
    plot(image, x, y, colour);
    if (dx >= dy) {
        float e = 2 * dy - dx;
        for (uint64_t k = uint64_t(dx); k > 0; --k) {
            if (e >= 0) {
                y += sy;
                e += 2 * (dy - dx);
            } else {
                e += 2 * dy;
            }
            x += sx;
            plot(image, x, y, colour);
        }
    } else {
        float e = 2 * dx - dy;
        for (uint64_t k = uint64_t(dy); k > 0; --k) {
            if (e >= 0) {
                x += sx;
                e += 2 * (dx - dy);
            } else {
                e += 2 * dx;
            }
            y += sy;
            plot(image, x, y, colour);
        }
    }
}

void drawThickLine(GratingImage& image, float x0, float y0, float x1, float y1, float thickness,
                   Rgb8 colour) {
    drawLine(image, x0, y0, x1, y1, colour);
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
    if (steep) {
        const int64_t n = copies(std::fabs(dy));
        for (int64_t i = 0; i < n; ++i) {
            const float fi = float(i);
            drawLine(image, x0 - fi, y0, x1 - fi, y1, colour);
            drawLine(image, x0 + fi, y0, x1 + fi, y1, colour);
        }
    } else if (dx != 0) {
        const int64_t n = copies(std::fabs(dx));
        for (int64_t i = 0; i < n; ++i) {
            const float fi = float(i);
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
    constexpr float kUnit = 2.3283063e-10f;         // the float just below 2^-32
    constexpr float kGreyScale = 5.9371811e-08f;    // 255 * kUnit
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
