#pragma once

#include <cstdint>

#include "hl/string.h"
#include "korvel_sdk/vector2d.h"

// Diagnostic image writers: a tightly packed pixel array (rows top first) written through
// the image library in the format the path's extension names. The file is written beside the target
// under a temporary name and renamed over it, so a failed write leaves an older file whole.
// Not for render output. Any thread may call them; failures are a false result, not logged.
namespace hl::korvel {

/// Three bytes per pixel (R, G, B).
bool writeImageRgb8(const hl::String& path, const uint8_t* pixels, uint2 size);
/// Four bytes per pixel (R, G, B, A).
bool writeImageRgba8(const hl::String& path, const uint8_t* pixels, uint2 size);
/// Three floats per pixel. With an empty colour-space name the floats are written as they are;
/// otherwise they are converted from linear into that colour space as 8-bit RGBA (alpha 255).
bool writeImageRgbF(const hl::String& path, const float* pixels, uint2 size,
                    const hl::String& colorSpace);

}  // namespace hl::korvel
