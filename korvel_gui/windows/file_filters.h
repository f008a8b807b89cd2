#pragma once

#include <QString>
#include <QStringList>

#include "hl/string.h"
#include "korvel_gui/autoui/to_qstring.h"

class QMimeData;

namespace hl::gui {

/// The local files of the data that are native scene files (".ksa", ".ksx", ".ksz", any case).
QStringList sceneFilesFromMime(const QMimeData* data);
/// The local files of the data that are model files a drop may import.
QStringList modelFilesFromMime(const QMimeData* data);
/// The file-dialog filter of everything the window opens or imports, with "All supported" last.
QString supportedFilesFilter();
/// Its last entry, in full: a dialog selects a filter by its whole text.
QString allSupportedFilter();

/// Qt text as SDK text (UTF-8 bytes).
inline hl::String toString(const QString& text) { return toHlString(text); }

}  // namespace hl::gui
