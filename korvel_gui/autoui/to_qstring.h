#pragma once

#include <QString>

#include "hl/string.h"

namespace hl::gui {

/// SDK text as Qt text (both UTF-8 at heart).
inline QString toQString(const hl::String& text) { return QString::fromUtf8(text.buf()); }

/// Qt text as SDK text.
inline hl::String toHlString(const QString& text) {
    return hl::String(text.toUtf8().constData());
}

}  // namespace hl::gui
