#pragma once

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

/// Whether the file at `path` opens as an image: the image library reads its header (no
/// pixels). False for a missing file, an unknown format or a broken header, and when the image
/// library cannot be loaded; `error`, when given, then says why. Any thread.
HL_API bool canReadImage(const hl::String& path, hl::String* error = nullptr);

}  // namespace hl::korvel_sdk
