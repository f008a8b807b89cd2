/*
 * Repairs the text of a numeric field so that a number in the system locale's notation comes out,
 * whatever was typed.
 */
#include "korvel_gui/windows/double_validator.h"

#include <QLocale>

namespace hl::gui {

DoubleValidator::DoubleValidator(QObject* parent) : QDoubleValidator(parent) {}

void DoubleValidator::fixup(QString& input) const {
    const QLocale system = QLocale::system();
    bool ok = false;
    double value = system.toDouble(input, &ok);
    // Under a German locale "1234.56" is rejected by the first attempt and read by this one.
    if (!ok) value = QLocale::c().toDouble(input, &ok);
    if (!ok) {
        if (m_current != kUnset) {
            value = m_current;
        } else if (m_fallback != kUnset) {
            value = m_fallback;
        } else {
            value = 0.0;
        }
    }
    if (m_maximum != kUnset) {
        if (value > m_maximum) {
            // With limits 0 and 100, "250" becomes 100.
            value = m_maximum;
        } else if (value < m_minimum) {
            value = m_minimum;
        }
    }
    input = system.toString(value, 'f', decimals());
}

}  // namespace hl::gui
