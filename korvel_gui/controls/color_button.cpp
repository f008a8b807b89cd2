/*
 * Paints a colour swatch from a path, brush, pens and text prepared in advance, and acts as both
 * source and target of colour drags. Whatever changes the look goes through rebuild, which also
 * asks for a repaint, so painting itself works nothing out. Setting the colour from code is
 * silent, while a drop emits colorDrop.
 */
#include "korvel_gui/controls/color_button.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "korvel_gui/windows/widget_helpers.h"

namespace hl::gui {

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("ColorButton"));
    setAcceptDrops(true);
}

void ColorButton::setLabel(const QString& label) {
    m_label = label;
    rebuild();
}

void ColorButton::setColor(const QColor& color) {
    m_color = color;
    rebuild();
}

void ColorButton::rebuild() {
    QColor opaque = m_color;
    opaque.setAlpha(255);
    m_brush = QBrush(opaque);
    m_pen = QPen(QBrush(QColor(0, 0, 0, 40)), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // An empty label shows the components with the real alpha although the fill is opaque:
    // half-transparent red reads "255 0 0 128".
    m_shownLabel = m_label.isEmpty() ? QStringLiteral("%1 %2 %3 %4")
                                           .arg(m_color.red())
                                           .arg(m_color.green())
                                           .arg(m_color.blue())
                                           .arg(m_color.alpha())
                                     : m_label;
    // The outline is made for the current size, which is why resizeEvent has to rebuild as well.
    m_path = QPainterPath();
    m_path.addRoundedRect(QRectF(0, 0, width(), height()), 1, 1, Qt::AbsoluteSize);
    m_textPen = QPen(util::contrastColor(m_color));
    m_font = font();
    m_font.setWeight(QFont::Weight(500));
    m_font.setPointSize(8);
    QWidget::update();
}

void ColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(m_path, m_brush);
    p.strokePath(m_path, m_pen);
    p.setPen(m_textPen);
    p.setFont(m_font);
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter, m_shownLabel);
}

void ColorButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    rebuild();
}

void ColorButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressPos = event->position().toPoint();
    QPushButton::mousePressEvent(event);
}

void ColorButton::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Small movements during a click don't start a drag; the distance is horizontal plus vertical
    // travel from m_pressPos.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // Neither object is deleted here: the drag takes over the mime data, and Qt disposes of the
    // drag after exec, which returns when the drag is over.
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setColorData(m_color);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    QPushButton::mouseMoveEvent(event);
}

void ColorButton::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasColor()) event->acceptProposedAction();
    QPushButton::dragEnterEvent(event);
}

void ColorButton::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasColor()) {
        event->ignore();
        return;
    }
    m_color = event->mimeData()->colorData().value<QColor>();
    rebuild();
    // Sent after the colour is stored, so a receiver that calls color() gets the new one.
    emit colorDrop(m_color);
    event->acceptProposedAction();
    QPushButton::dropEvent(event);
}

}  // namespace hl::gui
