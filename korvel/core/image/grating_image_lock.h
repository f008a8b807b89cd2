#pragma once

#include <mutex>

#include "hl/export.h"

namespace hl::korvel {

/// Held while a grating filter redraws its image and while the lens effect copies one: an
/// in-place edit of a lens filter prepares the filter while an image step may be reading it.
/// Defined once, in the SDK library beside the node, so that programs that also link the render
/// core directly share it.
HL_API std::mutex& gratingImageMutex();

}  // namespace hl::korvel
