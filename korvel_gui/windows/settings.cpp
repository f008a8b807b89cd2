/*
 * Lends a callback a local QSettings, whose destructor writes pending changes once the callback
 * has returned.
 */
#include "korvel_gui/windows/settings.h"

#include <QSettings>

namespace hl::gui::util {

void withSettings(const std::function<void(QSettings&)>& use) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QStringLiteral("renderwindow"), QString());
    use(settings);
}

}  // namespace hl::gui::util
