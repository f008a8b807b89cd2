#pragma once

#include <imgui.h>

#include <atomic>

namespace hl::korvel_gui {

/// 0 until `loadFonts` has filled the GUI's font list with the viewers' fonts, then 3.
extern std::atomic<int> fontsLoaded;

/// Adds the TrueType text font `data` (size bytes, copied into the atlas, which owns the copy)
/// at `pixelSize` under `name`, and merges the icon font (U+F000 to U+F372) into it. Returns the
/// text font; null when the atlas refuses the data.
ImFont* addFont(float pixelSize, const void* data, int size, const char* name);

/// `applyStyle`, then the three fonts: the proportional font at 20 pixels (the default) and 18
/// pixels (tool bar), the monospace font at 17 pixels; a character no font has draws as a space.
void loadFonts();

/// The tool bar's font: the second font once the fonts are loaded, else the default font.
ImFont* toolbarFont();
/// The monospace font: the third font once the fonts are loaded, else the default font.
ImFont* monoFont();

}  // namespace hl::korvel_gui
