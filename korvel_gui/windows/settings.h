#pragma once

#include <functional>

class QSettings;

namespace hl::gui::util {

/// Opens the GUI's settings ("renderwindow.ini", INI format, user scope), runs `use` on them and
/// closes them again, which writes pending changes. No settings object outlives the call.
void withSettings(const std::function<void(QSettings&)>& use);

}  // namespace hl::gui::util
