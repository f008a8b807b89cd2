#pragma once

#include <QString>

class QMainWindow;

namespace hl::gui::util {

/// Writes the window's geometry and dock state to a layout file: one length byte, the geometry
/// block, then the state block of `version`. An empty path asks for one. The old file stays
/// whole when the save fails; every failure is shown to the user and answers false.
bool saveLayout(QMainWindow* window, int version, const QString& path);
/// Restores a layout file written by saveLayout; false (after a warning) when the file cannot
/// be read or Qt refuses its geometry or state.
bool loadLayout(QMainWindow* window, int version, const QString& path);

}  // namespace hl::gui::util
