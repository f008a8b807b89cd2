#pragma once

#include "hl/args.h"

namespace hl::korvel_cli {

/// Renders the input scene (the preview scene with "benchmark") to the images its settings
/// describe, printing the engine's messages, and copies the ksi files into "finalKsiDir" when
/// given. 0 on success, 1 when the scene cannot be used or the render failed, 2 when the input
/// type is not renderable or the engine does not start.
int render(const hl::Args& args);

}  // namespace hl::korvel_cli
