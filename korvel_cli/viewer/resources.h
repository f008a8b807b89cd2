#pragma once

#include <cstdint>

#include "hl/vector.h"

namespace hl::korvel_gui {

/// The files embedded in the viewers, each inflated on its first request and kept for the rest
/// of the process (thread-safe). An embedded block that does not inflate gives an empty vector.
using Resource = hl::ds::Vector<unsigned char>;

/// The application icon as a PNG, 16, 24, 32, 48 and 64 pixels square.
const Resource& b16_png();
const Resource& b24_png();
const Resource& b32_png();
const Resource& b48_png();
const Resource& b64_png();
/// The icon font (TrueType).
const Resource& forkawesome_webfont_ttf();
/// The text fonts (TrueType): proportional and monospace.
const Resource& dejavu_sans_ttf();
const Resource& dejavu_sans_mono_ttf();
/// The GUI renderer's vertex and fragment shaders (SPIR-V).
const Resource& gui_vert_spv();
const Resource& gui_frag_spv();

/// How many embedded blocks have been inflated in this process: each counts at most once.
uint64_t resourceInflations();

}  // namespace hl::korvel_gui
