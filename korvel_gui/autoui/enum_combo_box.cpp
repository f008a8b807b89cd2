#include "korvel_gui/autoui/enum_combo_box.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

namespace hl::gui {

EnumComboBox::EnumComboBox(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("EnumComboBox"));
    setContentsMargins(0, 0, 0, 0);
    setEditable(true);
    lineEdit()->setEnabled(false);
    lineEdit()->setReadOnly(true);
    lineEdit()->setAlignment(Qt::AlignCenter);
    lineEdit()->installEventFilter(this);
    view()->window()->installEventFilter(this);
    // The wheel picks a choice only once the box has the focus: QComboBox's own Qt::WheelFocus
    // would let a wheel turned over a scrolling panel take the focus and change the choice.
    setFocusPolicy(Qt::StrongFocus);
    m_frameColor = palette().color(QPalette::Dark);
    m_framePen = QPen(QColor(0, 0, 0, 64), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

bool EnumComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            if (m_popupVisible) {
                hidePopup();
            } else {
                showPopup();
            }
        }
    } else if (watched == view()->window()) {
        if (event->type() == QEvent::Show) {
            m_popupVisible = true;
        } else if (event->type() == QEvent::Hide) {
            // The click that closed the list reaches the text after the hide: let it pass.
            QTimer::singleShot(250, this, [this] { m_popupVisible = false; });
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void EnumComboBox::paintEvent(QPaintEvent*) {
    m_framePath = QPainterPath();
    m_framePath.addRoundedRect(QRectF(0, 0, width(), height()), 2, 2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(m_framePath, QBrush(m_frameColor));
    painter.strokePath(m_framePath, m_framePen);
}

void EnumComboBox::mousePressEvent(QMouseEvent*) {}

void EnumComboBox::mouseReleaseEvent(QMouseEvent*) {}

void EnumComboBox::mouseMoveEvent(QMouseEvent*) {}

void EnumComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // the panel around the row scrolls
        return;
    }
    QComboBox::wheelEvent(event);
}

}  // namespace hl::gui
