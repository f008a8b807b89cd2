#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

/// How a camera's film is fitted to the image.
enum class FilmFit : int32_t { Horizontal = 0, Vertical = 1, Fill = 2, Overscan = 3 };

/// "vertical", "fill" or "overscan" (blanks trimmed, case ignored); anything else is horizontal.
HL_API FilmFit filmFitFromString(const hl::String& text);
HL_API hl::String filmFitToString(FilmFit fit);

/// The film's width and height after fitting it to the resolution's aspect; both aspects are
/// floored at 0.001.
HL_API hl::math::VecT<2, double> fitFilmToResolution(FilmFit fit, hl::math::VecT<2, double> film,
                                                     hl::math::VecT<2, double> resolution,
                                                     double pixelAspect);
/// Whether that fit keeps the film's width (the horizontal candidate).
HL_API bool isFilmFitHorizontal(FilmFit fit, hl::math::VecT<2, double> film,
                                hl::math::VecT<2, double> resolution, double pixelAspect);

/// With full, the resolution; otherwise scaled down to at most 1920 x 1080 pixels in area.
HL_API hl::math::VecT<2, unsigned> renderedResolution(hl::math::VecT<2, unsigned> resolution,
                                                      bool full);

/// The requested rectangle clipped to the image; an empty region sits at the clamped corner.
HL_API hl::math::RegionT<int> constrainRegion(hl::math::VecT<2, unsigned> size,
                                              hl::math::VecT<2, int> offset,
                                              hl::math::VecT<2, unsigned> resolution);
/// The same after rounding (halves away from zero); negative sizes and resolutions count as 0.
HL_API hl::math::RegionT<int> constrainRegion(hl::math::VecT<2, double> size,
                                              hl::math::VecT<2, double> offset,
                                              hl::math::VecT<2, double> resolution);

}  // namespace hl::korvel_sdk
