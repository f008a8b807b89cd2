#pragma once

#include <imgui.h>

namespace hl::korvel_gui {

/// Colours of the viewers' theme that have no slot in the GUI library's colour table; the
/// viewers' own widgets draw with them.
struct ThemeColors {
    ImVec4 textLink;
    ImVec4 treeLines;
    ImVec4 inputTextCursor;
    ImVec4 tabSelectedOverline;
    ImVec4 tabDimmedSelectedOverline;
    ImVec4 dockingPreview;
    ImVec4 dockingEmptyBg;
};

/// The theme's colours outside the library's table.
const ThemeColors& themeColors();

/// Sets the configuration flags, the input options, the style metrics and every colour of the
/// current GUI context's style. Needs a current context.
void applyStyle();

}  // namespace hl::korvel_gui
