/*
 * Two scope guards and a few stateless helpers, apart from the unit that baseUnit caches. A guard
 * remembers a widget only when it changed that widget itself, and its destructor undoes just that
 * change. The widget must outlive its guard.
 */
#include "korvel_gui/windows/widget_helpers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QLocale>
#include <QWidget>
#include <cmath>

namespace hl::gui {

SuspendUpdates::SuspendUpdates(QWidget* widget) {
    if (!widget) return;
    QWidget* window = widget->window();
    if (window && window->updatesEnabled()) {
        m_target = window;
    } else if (widget->updatesEnabled()) {
        m_target = widget;
    }
    // Inside an outer guard both checks fail, since Qt disables children along with their window;
    // m_target stays null and the outer guard alone resumes painting.
    if (m_target) m_target->setUpdatesEnabled(false);
}

SuspendUpdates::~SuspendUpdates() {
    if (m_target) m_target->setUpdatesEnabled(true);
}

HideWhileBusy::HideWhileBusy(QWidget* widget) {
    if (!widget || !widget->isVisible()) return;
    m_hidden = widget;
    m_hidden->hide();
}

HideWhileBusy::~HideWhileBusy() {
    if (m_hidden) m_hidden->show();
}

namespace util {

double baseUnit() {
    // Only the GUI thread measures fonts, so a plain variable serves.
    static double unit = 0.0;
    // A line height of 16 gives 10.0.
    if (std::fabs(unit) < 1e-12) unit = 0.625 * QFontMetrics(QApplication::font()).height();
    return unit;
}

void clearLayout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* nested = item->layout()) {
            clearLayout(nested);  // deletes the nested layout, which is this item
            continue;
        }
        // Null for a spacer, where delete does nothing.
        delete item->widget();
        delete item;
    }
    delete layout;
}

QColor contrastColor(const QColor& background) {
    const int luma = static_cast<int>(0.299 * background.red() + 0.587 * background.green() +
                                      0.114 * background.blue());
    // Luma up to 150 gets white, from 151 black.
    return 255 - luma > 104 ? QColor(Qt::white) : QColor(Qt::black);
}

QString formatNumber(double x, bool fixed, int decimals) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (std::fabs(x) < 1e-12) x = 0.0;
    if (fixed) return locale.toString(x, 'f', decimals);
    const double rounded = std::round(x);  // halves away from zero
    // Keeps the cast within qlonglong's range; NaN and infinities fail the test too. The cast also
    // turns -0.4, rounded to -0.0, into plain 0.
    if (std::fabs(rounded) < 9.0e18) return locale.toString(static_cast<qlonglong>(rounded));
    return locale.toString(rounded, 'f', 0);
}

}  // namespace util
}  // namespace hl::gui
