/*
 * Shrinks a tile of subpixels, two per output pixel each way, into output rows, and separately
 * blends pixels along colour edges. Downsampling takes sixteen kernel weights, made beforehand
 * from the sharpness, and slides a window of four subpixel rows down the tile. The edge pass fits
 * a line through the 3 x 3 colours of a guide image, then applies the position found there to the
 * source image. Both passes work on a range of rows.
 */
#include "korvel/core/ksi/reconstruction_filters.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "hl/log.h"

namespace hl::korvel {

namespace {

inline float3 operator+(float3 a, float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline float3 operator-(float3 a, float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float3 operator*(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float3 atMostOne(float3 v) {
    return {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)};
}

// 1 / 2.55: the spread of the closeness and edge weights.
constexpr float kInvSpread = 0.39215687f;
// Tripled and compared with a squared distance, so the limit is 7.65, or about 2.77 in colour
// units.
constexpr float kLineDistance = 2.55f;
constexpr float kLineSeparation = 1e-4f;

}  // namespace

// Sharpness 0 gives a sigma of 0.55 pixels and 100 gives 0.3. The root makes the low end act
// faster, so 25 already gives 0.425, and it rules out negative values.
void computeReconstructionKernel(float kernel[16], float sharpness) {
    const double s = std::sqrt(double(sharpness) * 0.01);
    const double sigma = (1.0 - s) * 0.55 + s * 0.3;
    const double k = 1.0 / (2.0 * sigma * sigma);
    double cells[16];
    double total = 0.0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Average over the cell: 16 x 16 points, offsets in subpixels halved to pixels.
            double sum = 0.0;
            for (int i = 0; i < 16; ++i) {
                const double dy = std::abs((i + 0.5) / 16.0 + r - 2) * 0.5;
                for (int j = 0; j < 16; ++j) {
                    const double dx = std::abs((j + 0.5) / 16.0 + c - 2) * 0.5;
                    sum += std::exp(-dy * dy * k) * std::exp(-dx * dx * k);
                }
            }
            cells[r * 4 + c] = sum / 256.0;
            total += cells[r * 4 + c];
        }
    }
    for (int i = 0; i < 16; ++i) kernel[i] = float(cells[i] / total);
}

// Power iteration on the samples' covariance, applied as a sum of projections without forming the
// matrix. The incoming axis is the first guess, so the caller must set it.
void principalAxis3x3(float3& axis, const float3 centred[9], int iterations) {
    for (int it = 0; it < iterations; ++it) {
        // The small seed keeps the length above zero when all nine samples are equal.
        float3 next{1e-4f, 1e-4f, 1e-4f};
        for (int k = 0; k < 9; ++k) next = next + centred[k] * dot(centred[k], axis);
        const float len = std::sqrt(dot(next, next));
        axis = len > 0.0f ? next * (1.0f / len) : next;
    }
}

// The indices may have moved off the centre even when the result is false.
bool extremeNeighbours3x3(int& lowest, int& highest, const float3 samples[9], const float3& axis,
                          float a, float b) {
    lowest = 4;
    highest = 4;
    float tLow = 1.0f, tHigh = -1.0f;
    const float3 centre = samples[4];
    for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        const float3 d = samples[k] - centre;
        const float t = dot(d, axis);
        const float3 off = d - axis * t;
        if (dot(off, off) >= 3.0f * a) continue;
        if (t < tLow) {
            tLow = t;
            lowest = k;
        }
        if (t > tHigh) {
            tHigh = t;
            highest = k;
        }
    }
    // The centre must lie between the ends. With no neighbour accepted tLow stays 1 and fails
    // here; the separation test also ensures that the ends are different samples.
    return tLow <= 0.0f && tHigh >= 0.0f && tHigh - tLow > b;
}

float gradient3x3(const float3 s[9]) {
    float total = 0.0f;
    for (int ch = 0; ch < 3; ++ch) {
        auto at = [&](int row, int col) {
            const float3& p = s[row * 3 + col];
            return ch == 0 ? p.x : ch == 1 ? p.y : p.z;
        };
        float rows[3], cols[3];
        for (int k = 0; k < 3; ++k) {
            rows[k] = at(k, 0) + 2.0f * at(k, 1) + at(k, 2);
            cols[k] = at(0, k) + 2.0f * at(1, k) + at(2, k);
        }
        // Adding both neighbouring differences also catches a thin line. In one channel, columns
        // 0, 0, 1 give sums 0, 0, 4 and a result of 1; columns 0, 1, 0 give 0, 4, 0 and a result
        // of 4.
        const float gRow = std::abs(rows[1] - rows[2]) + std::abs(rows[0] - rows[1]);
        const float gCol = std::abs(cols[1] - cols[2]) + std::abs(cols[0] - cols[1]);
        total += gRow * gRow + gCol * gCol;
    }
    return total * 0.0625f;
}

float3 colourLinePixel(const float3 guide[9], const float3 source[9]) {
    // Mean and centred guide samples.
    float3 sum{};
    for (int k = 0; k < 9; ++k) sum = sum + guide[k];
    const float3 mu = sum * (1.0f / 9.0f);
    float3 centred[9];
    for (int k = 0; k < 9; ++k) centred[k] = guide[k] - mu;

    // Start along the mean colour, then follow the principal axis.
    const double muLen = std::sqrt(double(dot(sum, sum)) * (1.0 / 81.0));
    float3 axis = muLen > 1e-16 ? mu * float(1.0 / muLen) : float3{1.0f / 3, 1.0f / 3, 1.0f / 3};
    axis = axis + float3{1e-4f, 1e-4f, 1e-4f};
    principalAxis3x3(axis, centred, 3);

    int lo = 4, hi = 4;
    float c0 = 0.0f, closeness = 0.0f;
    if (extremeNeighbours3x3(lo, hi, guide, axis, kLineDistance, kLineSeparation)) {
        const float3 p = guide[lo];
        const float3 d = guide[hi] - p;
        // 0 at the lowest sample, 1 at the highest. The separation test keeps the divisor above
        // zero.
        c0 = dot(guide[4] - p, d) / dot(d, d);
        const float3 r = guide[4] - p - d * c0;
        closeness = std::exp(-dot(r, r) * kInvSpread);
    }
    // If either image is flat here the product is 0, flat is 1 and w is 0, so the source pixel is
    // kept. With both gradients 1, flat is about 0.68 and w at most 0.32.
    const float g = gradient3x3(guide) * gradient3x3(source);
    const float flat = std::exp(-(g * g) * kInvSpread);
    const float w = closeness * (1.0f - flat);
    return (source[lo] * (1.0f - c0) + source[hi] * c0) * w + source[4] * (1.0f - w);
}

// Returns a weight for the centre luminance x, 1 meaning untouched. At x = 10 with every neighbour
// 0.1, f stays 1 and the factor is 0.01, which brings the centre down to 0.1.
float fireflyFactor(const float n[8], float x) {
    if (double(x) < 1e-6) return 1.0f;
    const float q = x / 4.0f;
    float f = 1.0f, e = 0.0f, h = 0.0f;
    for (int k = 0; k < 8; ++k) {
        if (n[k] > x) {
            f -= 0.4f;
            continue;
        }
        h += 1.0f;
        e += n[k] * n[k] / (x * x);
        if (n[k] > q) f -= 0.4f * (n[k] - q) * (n[k] - q) / ((x - q) * (x - q));
    }
    // Each brighter neighbour costs 0.4, so two leave at most 0.2 and prevent damping. Past this
    // test h is therefore at least 7 and can divide.
    if (f >= 0.25f) return std::sqrt(e / h) * f + (1.0f - f);
    return 1.0f;
}

// The guide is indexed with the source's width, so both images must have the same size. Border
// pixels lack a full neighbourhood and are copied.
float3 colourLineAt(const ImageFloat3& guide, const ImageFloat3& source, uint32_t x, uint32_t y) {
    const uint32_t w = source.width, h = source.height;
    if (x == 0 || y == 0 || x + 1 >= w || y + 1 >= h) return source.data[size_t(y) * w + x];
    float3 g[9], s[9];
    for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) {
            const size_t j = size_t(y + dy - 1) * w + (x + dx - 1);
            g[dy * 3 + dx] = guide.data[j];
            s[dy * 3 + dx] = source.data[j];
        }
    }
    return colourLinePixel(g, s);
}

// The output needs its own buffer, because later pixels still read their unfiltered neighbours.
void edgeFilterRows(uint32_t rowBegin, uint32_t rowEnd, ImageFloat3& working,
                    const ImageFloat3& unclamped, const ImageFloat3& clamped) {
    rowEnd = std::min(rowEnd, working.height);
    for (uint32_t y = rowBegin; y < rowEnd; ++y) {
        float3* out = working.data + size_t(y) * working.width;
        for (uint32_t x = 0; x < working.width; ++x)
            out[x] = colourLineAt(unclamped, clamped, x, y);
    }
}

// Each row has one extra subpixel at either end, which the four-wide kernel reaches at the first
// and last pixel.
bool RowWindow::create(uint32_t n) {
    const size_t len = 2 * size_t(n) + 2;
    m_storage.reset(new (std::nothrow) float3[4 * len]);
    if (!m_storage) {
        m_n = 0;
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        m_rows[i] = m_storage.get() + i * len;
        m_order[i] = i;
    }
    m_n = n;
    return true;
}

// Moves indices, not pixels: subpixel rows 2y + 1 and 2y + 2 of output row y become rows 0 and 1
// for the next.
void RowWindow::advanceTwoRows() {
    std::swap(m_order[0], m_order[2]);
    std::swap(m_order[1], m_order[3]);
}

// Only rows are clamped to the tile: the 2n columns from startX must lie inside it.
void RowWindow::fetchRow(const ImageFloat3& tile, int index, uint32_t tileX, uint32_t startX,
                         uint32_t tileY, uint32_t absRow, bool rightEdge, bool limit) {
    float3* dst = row(index);
    const uint32_t n2 = 2 * m_n;
    // Rows outside the tile take its nearest row.
    const int64_t localRow = std::clamp<int64_t>(int64_t(absRow) - tileY, 0, tile.height - 1);
    const float3* src = tile.data + size_t(localRow) * tile.width;
    const int64_t x0 = int64_t(startX) - tileX;
    for (uint32_t k = 0; k < n2; ++k) dst[k + 1] = limit ? atMostOne(src[x0 + k]) : src[x0 + k];
    dst[0] = x0 > 0 ? src[x0 - 1] : dst[1];
    // At the image's right edge the last subpixel is repeated, even if the tile continues.
    dst[n2 + 1] = !rightEdge && x0 + n2 < tile.width ? src[x0 + n2] : dst[n2];
}

void RowWindow::filterRow(float3* out, const float kernel[16], bool damp) const {
    const float3* r0 = m_rows[m_order[0]];
    const float3* r1 = m_rows[m_order[1]];
    const float3* r2 = m_rows[m_order[2]];
    const float3* r3 = m_rows[m_order[3]];
    const float3* rows[4] = {r0, r1, r2, r3};
    auto lum = [](const float3& p) { return (p.x + p.y + p.z) * (1.0f / 3.0f); };
    for (uint32_t j = 0; j < m_n; ++j) {
        const uint32_t e = 2 * j;
        float g = 1.0f;
        if (damp) {
            const float nb[8] = {lum(r0[e]),     lum(r0[e + 1]), lum(r0[e + 2]), lum(r1[e]),
                                 lum(r1[e + 2]), lum(r2[e]),     lum(r2[e + 1]), lum(r2[e + 2])};
            g = fireflyFactor(nb, lum(r1[e + 1]));
        }
        float3 acc{};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                float wgt = kernel[r * 4 + c];
                // This is the pixel's own upper left subpixel, the centre tested above. The other
                // weights are not rescaled, so damping darkens the pixel.
                if (r == 1 && c == 1) wgt *= g;
                acc = acc + rows[r][e + c] * wgt;
            }
        }
        out[j] = acc;
    }
}

// Origin, start and end are in output pixels, end exclusive. With tileOrigin.x 32 and start.x 40,
// the range begins at tile column 80 - 64 = 16.
void downsampleRows(const ImageFloat3& tile, ImageFloat3& output, const float kernel[16],
                    uint2 tileOrigin, uint2 start, uint2 end, FireflyDamping damping,
                    ChannelLimit limit) {
    if (start.y >= end.y || start.x >= end.x || !tile.data || !output.data) return;
    const uint32_t n = end.x - start.x;
    RowWindow window;
    if (!window.create(n)) {
        logError("Downsampling: cannot allocate rows for %u pixels.", n);
        return;
    }
    const bool damp = damping == FireflyDamping::on;
    const bool limitSubpixels = limit == ChannelLimit::subpixels;
    const bool rightEdge = end.x == output.width;
    const uint32_t tx = 2 * tileOrigin.x, sx = 2 * start.x, ty = 2 * tileOrigin.y;
    // The last output row repeats its own lower subpixel row: at height 10, row 9 uses 19, while
    // row 8 uses 18.
    auto lastRow = [&](uint32_t y) { return y + 1 >= output.height ? 2 * y + 1 : 2 * y + 2; };
    auto fetch = [&](int index, uint32_t row) {
        window.fetchRow(tile, index, tx, sx, ty, row, rightEdge, limitSubpixels);
    };
    auto filter = [&](uint32_t y) {
        float3* out = output.data + size_t(y) * output.width + start.x;
        window.filterRow(out, kernel, damp);
    };
    fetch(0, start.y == 0 ? 0 : 2 * start.y - 1);
    fetch(1, 2 * start.y);
    fetch(2, 2 * start.y + 1);
    fetch(3, lastRow(start.y));
    filter(start.y);
    for (uint32_t y = start.y + 1; y < end.y; ++y) {
        // Must come before the fetches, which overwrite the window. Index 0 then already holds row
        // 2y - 1.
        window.advanceTwoRows();
        fetch(1, 2 * y);
        fetch(2, 2 * y + 1);
        fetch(3, lastRow(y));
        filter(y);
    }
}

}  // namespace hl::korvel
