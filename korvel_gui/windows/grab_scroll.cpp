/*
 * Watches a scroll area's mouse events and turns a press and move into vertical scrolling. A press
 * is just noted; once the pointer has moved far enough the mouse is grabbed, and moves are
 * consumed until a release resets the state.
 */
#include "korvel_gui/windows/grab_scroll.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <cmath>

namespace hl::gui {

// The area isn't owned and must outlive this object, whose destructor uses it again. With a null
// area nothing is installed.
GrabScroll::GrabScroll(QAbstractScrollArea* area) : m_area(area) {
    if (!m_area) return;
    m_bar = m_area->verticalScrollBar();
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->installEventFilter(this);
}

GrabScroll::~GrabScroll() {
    if (m_area) m_area->removeEventFilter(this);
}

bool GrabScroll::eventFilter(QObject* watched, QEvent* event) {
    if (!m_area || !event || !m_bar || watched != m_area) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (!m_pressed) {
                m_pressPos = static_cast<QMouseEvent*>(event)->position();
                m_pressed = true;
            }
            // The press is passed on, so plain clicks still work.
            return false;
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF pos = mouse->position();
            if (m_dragging) {
                const int y = static_cast<int>(pos.y());
                // Content follows the pointer: moving up from y = 100 to 90 raises the scroll
                // value by 10.
                m_bar->setValue(m_bar->value() + m_lastY - y);
                m_lastY = y;
                m_area->setCursor(Qt::ClosedHandCursor);
                return true;
            }
            if (!m_pressed) return false;
            const QPointF d = pos - m_pressPos;
            // A move of (3, 1) sums to 4 and is still a click; (3, 2) starts the drag.
            if (std::fabs(d.x()) + std::fabs(d.y()) <= 4.0) return false;
            m_dragging = true;
            // Scrolling counts from here, not from the press, so the content doesn't jump by the
            // threshold distance.
            m_lastY = static_cast<int>(pos.y());
            m_area->setCursor(Qt::OpenHandCursor);
            m_area->grabMouse();
            mouse->accept();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // Saved before the reset below, because a drag's release must undo the cursor and the
            // mouse grab and be swallowed, while a click's release goes on to the area.
            const bool wasDragging = m_dragging;
            m_pressPos = QPointF();
            m_pressed = false;
            m_dragging = false;
            if (!wasDragging) return false;
            m_area->unsetCursor();
            m_area->releaseMouse();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace hl::gui
