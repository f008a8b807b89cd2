/*
 * Reduces double-resolution images to output pixels and runs the colour-line filter.
 * `resolveRegion` slides a window of four source rows down its region, two rows per output row,
 * and `loadRow` fills each with its side margins. Edges are repeated only at the crop or image
 * border; inside the crop a region reads its neighbours' real rows and columns.
 */
#include "korvel/core/vantor/cpu/resolve_filters.h"

#include <algorithm>

#include "hl/log.h"

namespace hl::korvel::vantor::cpu {

namespace {

// Loads source row `row` into a window buffer: columns 2 x0 .. 2 x1 - 1 and their margins.
void loadRow(float3* dst, const ImageFloat3& source, uint32_t row, uint32_t x0, uint32_t x1,
             bool leftEdge, bool rightEdge, bool clamp) {
    const float3* src = source.data + size_t(row) * source.width;
    const uint32_t n2 = 2 * (x1 - x0);
    // With x0 = 4 and x1 = 6, source columns 8 to 11 land in dst[1] to dst[4], and the margins
    // dst[0] and dst[5] take columns 7 and 12.
    std::copy(src + 2 * x0, src + 2 * x0 + n2, dst + 1);
    dst[0] = leftEdge || x0 == 0 ? dst[1] : src[2 * x0 - 1];
    dst[n2 + 1] = rightEdge || 2 * x1 >= source.width ? dst[n2] : src[2 * x1];
    if (!clamp) return;
    for (uint32_t k = 0; k < n2 + 2; ++k) {
        dst[k] = {std::min(dst[k].x, 1.0f), std::min(dst[k].y, 1.0f), std::min(dst[k].z, 1.0f)};
    }
}

}  // namespace

void resolveRegion(const float weights[16], const ImageFloat3& source, ImageFloat3& output,
                   uint2 origin, uint2 end, uint2 cropOrigin, uint2 cropEnd, bool clamp) {
    // Rejecting empty regions also keeps the unsigned width below from wrapping.
    if (origin.x >= end.x || origin.y >= end.y || !source.data || !output.data) return;
    RowWindow window;
    if (!window.create(end.x - origin.x)) {
        logError("Resolve: cannot allocate rows for %u pixels.", end.x - origin.x);
        return;
    }
    const bool leftEdge = origin.x == cropOrigin.x, rightEdge = end.x == cropEnd.x;
    auto load = [&](int buffer, uint32_t row) {
        loadRow(window.row(buffer), source, row, origin.x, end.x, leftEdge, rightEdge, clamp);
    };
    // With cropEnd.y = 100, y = 99 repeats row 199 instead of reading row 200.
    auto below = [&](uint32_t y) { return y + 1 >= cropEnd.y ? 2 * y + 1 : 2 * y + 2; };
    const uint32_t y0 = origin.y;
    // The test for 0 keeps 2 * y0 - 1 from wrapping.
    load(0, y0 == cropOrigin.y || y0 == 0 ? 2 * y0 : 2 * y0 - 1);
    load(1, 2 * y0);
    load(2, 2 * y0 + 1);
    load(3, below(y0));
    window.filterRow(output.data + size_t(y0) * output.width + origin.x, weights, false);
    for (uint32_t y = y0 + 1; y < end.y; ++y) {
        // The former third buffer holds source row 2y - 1.
        window.advanceTwoRows();
        load(1, 2 * y);
        load(2, 2 * y + 1);
        load(3, below(y));
        window.filterRow(output.data + size_t(y) * output.width + origin.x, weights, false);
    }
}

void colourLineFilter(ThreadRegion& worker, ImageFloat3& output, const ImageFloat3& guide,
                      const ImageFloat3& source) {
    // The body runs before the first `advance`, so the worker must start on a valid pixel.
    do {
        const uint32_t x = worker.pixel.x, y = worker.pixel.y;
        output.data[size_t(y) * source.width + x] = colourLineAt(guide, source, x, y);
    } while (worker.advance());
}

}  // namespace hl::korvel::vantor::cpu
