/*
 * Turns arrow presses and wheel turns into aboutToChange, changing and changed signals around the
 * base class's own value handling. A press is bracketed by the mouse events, a wheel burst by a
 * single-shot timer. The flags m_pressing and m_wheeling say which gesture is open.
 */
#include "korvel_gui/controls/double_spin.h"

#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QWheelEvent>

namespace hl::gui {

DoubleSpin::DoubleSpin(QWidget* parent) : QDoubleSpinBox(parent) {
    // Not Qt::WheelFocus: a wheel turned over the box would give it the focus and then edit it,
    // so a scrolling panel would change every box that passes under the pointer.
    setFocusPolicy(Qt::StrongFocus);
    m_wheelTimer = new QTimer(this);
    m_wheelTimer->setInterval(500);
    m_wheelTimer->setSingleShot(true);
    connect(m_wheelTimer, SIGNAL(timeout()), this, SLOT(timeout()));
    connect(this, SIGNAL(valueChanged(double)), this, SLOT(onValueChanged(double)));
}

QString DoubleSpin::textFromValue(double value) const {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', decimals());
    const QString point = locale.decimalPoint();
    // With nine decimals, 1.5 is written "1.5" and 2 is written "2.0". Without a decimal mark
    // nothing is cut, or 100 would turn into "1".
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text += QLatin1Char('0');
    }
    return text;
}

void DoubleSpin::mousePressEvent(QMouseEvent* event) {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QRect up = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp,
                                             this);
    const QRect down = style()->subControlRect(QStyle::CC_SpinBox, &option,
                                               QStyle::SC_SpinBoxDown, this);
    const QPoint at = event->position().toPoint();
    if (up.contains(at) || down.contains(at)) {
        m_pressing = true;
        // Sent before the base class handles the press, which steps the value, so it carries the
        // old one.
        emit aboutToChange(value());
    }
    QDoubleSpinBox::mousePressEvent(event);
}

void DoubleSpin::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressing) {
        m_pressing = false;
        emit changed(value());
    }
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void DoubleSpin::onValueChanged(double) {
    // Typed values reach this slot too; the flag keeps them silent.
    if (m_pressing) emit changing(value());
}

void DoubleSpin::wheelEvent(QWheelEvent* event) {
    // An unfocused box leaves the wheel to the panel around it.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    if (!m_wheeling) {
        m_wheeling = true;
        emit aboutToChange(value());
    } else {
        emit changing(value());
    }
    // Each notch restarts the 500 ms wait, so a burst ends half a second after its last notch.
    m_wheelTimer->start();
    QDoubleSpinBox::wheelEvent(event);
}

void DoubleSpin::endWheeling() {
    // The timer and the loss of focus can both end a burst; the second finds the flag cleared and
    // emits nothing.
    if (!m_wheeling) return;
    m_wheeling = false;
    emit changed(value());
}

void DoubleSpin::timeout() { endWheeling(); }

void DoubleSpin::focusOutEvent(QFocusEvent* event) {
    endWheeling();
    QDoubleSpinBox::focusOutEvent(event);
}

}  // namespace hl::gui
