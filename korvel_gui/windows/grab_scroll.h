#pragma once

#include <QObject>
#include <QPointF>

class QAbstractScrollArea;
class QScrollBar;

namespace hl::gui {

/// Drag-to-scroll for a scroll area: a press followed by a move of more than 4 pixels
/// (|dx| + |dy|) drags the content vertically; the area's vertical scroll bar is hidden.
class GrabScroll : public QObject {
    Q_OBJECT

public:
    explicit GrabScroll(QAbstractScrollArea* area);
    ~GrabScroll() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea* m_area = nullptr;
    QScrollBar* m_bar = nullptr;
    int m_lastY = 0;
    QPointF m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
};

}  // namespace hl::gui
