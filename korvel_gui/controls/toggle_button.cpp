/*
 * Paints a two-state button from a shape, pens, colours and a font that the resize handler
 * prepares. Qt delivers a resize event before a widget is first shown, so these are filled before
 * the first paint.
 */
#include "korvel_gui/controls/toggle_button.h"

#include <QPainter>

namespace hl::gui {

ToggleButton::ToggleButton(QWidget* parent)
    : QPushButton(parent), m_onText(QStringLiteral("Yes")), m_offText(QStringLiteral("No")) {
    setCheckable(true);
    setObjectName(QStringLiteral("ToggleButton"));
}

void ToggleButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    m_offColor = palette().color(QPalette::Dark);
    m_onColor = palette().color(QPalette::AlternateBase);
    m_path = QPainterPath();
    m_path.addRoundedRect(QRectF(0, 0, width(), height()), 2, 2);
    m_pen = QPen(QColor(0, 0, 0, 64), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    m_textPen = QPen(palette().color(QPalette::WindowText));
    m_font = font();
    update();
}

void ToggleButton::paintEvent(QPaintEvent*) {
    // Our own painting only: no focus or hover frame.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The checked state is read at paint time and not cached, so a toggle needs just the update
    // QAbstractButton schedules itself.
    painter.fillPath(m_path, QBrush(isChecked() ? m_onColor : m_offColor));
    painter.strokePath(m_path, m_pen);
    painter.setPen(m_textPen);
    painter.setFont(m_font);
    painter.setOpacity(0.8);
    painter.drawText(rect(), Qt::AlignCenter, isChecked() ? m_onText : m_offText);
}

}  // namespace hl::gui
