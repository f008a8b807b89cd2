#pragma once

// Where a selection came from, as the editors' histories and observers are told it. Every panel
// and row names a context through these constants.

namespace hl::gui::selection_ctx {

inline constexpr const char* NodeEditor = "nodeeditor";
inline constexpr const char* NodeList = "nodelist";
inline constexpr const char* NodeUi = "nodeui";
inline constexpr const char* OutputLink = "outputlink";
inline constexpr const char* AddElemUi = "addelemui";
inline constexpr const char* MaterialEditor = "materialeditor";
inline constexpr const char* Force = "force";
inline constexpr const char* WorldTree = "worldtree";
inline constexpr const char* Refresh = "refresh";
inline constexpr const char* RenderWindow = "renderwindow";
inline constexpr const char* Viewport = "viewport";
inline constexpr const char* Clear = "clear";
// The history's own replays.
inline constexpr const char* Undo = "undo";
inline constexpr const char* Redo = "redo";

}  // namespace hl::gui::selection_ctx
