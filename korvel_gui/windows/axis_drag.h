#pragma once

#include <optional>

#include "hl/math.h"

namespace hl::gui {

/// Where a selection dragged along the axis line (point `origin`, direction `axis`) goes for a
/// camera ray (`rayOrigin`, `rayDirection`): the point of the line closest to the ray, moved back
/// by `offset` axis lengths. None when ray and axis are parallel or the point lies behind the
/// camera. Single precision throughout.
std::optional<hl::math::VecT<3, float>> axisDragPoint(hl::math::VecT<3, float> rayOrigin,
                                                      hl::math::VecT<3, float> rayDirection,
                                                      hl::math::VecT<3, float> origin,
                                                      hl::math::VecT<3, float> axis,
                                                      float offset);

}  // namespace hl::gui
