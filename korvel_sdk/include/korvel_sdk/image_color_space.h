#pragma once

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

/// The colour space an image file is taken to hold when nothing else tells: "sRGB" for the
/// display-referred formats (png, jpg, jpeg, tga, targa, bmp; extension case ignored), else
/// "linear". The render's file texture and the plug-in's previews share this one list.
HL_API String defaultColorSpaceOfFile(String path);

}  // namespace hl::korvel_sdk
