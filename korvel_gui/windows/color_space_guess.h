#pragma once

#include "hl/string.h"
#include "korvel_sdk/node.h"

namespace hl::gui::util {

/// The colour space a node's pixels are in: for a "fileTexture" its "colorSpace" input ("auto"
/// reads the space from the file name), when the configuration knows that space; else "sRGB"
/// for png, jpg, tga and bmp files and "linear" for anything else, other nodes included.
hl::String guessColorSpace(const hl::korvel_sdk::Node& node);

}  // namespace hl::gui::util
