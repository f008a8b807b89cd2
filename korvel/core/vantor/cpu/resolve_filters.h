#pragma once

#include "korvel/core/ksi/reconstruction_filters.h"
#include "korvel/core/runtime/thread_region.h"

// The CPU core's steps from its double-resolution images to the output image: the 4 x 4
// weighted resolve and the colour-line filter that cleans clipped edges beforehand.
namespace hl::korvel::vantor::cpu {

/// Writes output rows [origin.y, end.y), columns [origin.x, end.x), of `output` from the
/// double-resolution `source` with the 4 x 4 `weights` (rows: source rows 2y - 1 .. 2y + 2;
/// columns: source columns 2x - 1 .. 2x + 2). The crop [cropOrigin, cropEnd) bounds the image:
/// at its edges the nearest source row or column stands in for the missing one. With `clamp`
/// every loaded channel is limited to at most 1. One log line and nothing written when the
/// row buffers cannot be allocated.
void resolveRegion(const float weights[16], const ImageFloat3& source, ImageFloat3& output,
                   uint2 origin, uint2 end, uint2 cropOrigin, uint2 cropEnd, bool clamp);

/// The colour-line filter over the worker's pixels of the double-resolution images: the
/// unlimited colour `guide` finds the colour line, the limited colour `source` is blended along
/// it; image-border pixels copy the source. The three images have the same size.
void colourLineFilter(ThreadRegion& worker, ImageFloat3& output, const ImageFloat3& guide,
                      const ImageFloat3& source);

}  // namespace hl::korvel::vantor::cpu
