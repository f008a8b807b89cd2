#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QString>
#include <QVector>

#include "korvel_gui/controls/zoom_surface.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

class NodeGraph;

/// One input of a node box: its row rectangle relative to the body and its label.
struct InputRow {
    hl::korvel_sdk::Input input;
    QRect rect;
    QString label;
};

/// One node of the graph at its grid place.
struct NodeBox {
    hl::korvel_sdk::Node node;
    const NodeGraph* owner = nullptr;
    QVector<InputRow> rows;
    QRect titleRect;
    QRect bodyRect;
    QPainterPath bodyPath;

    /// The rows that fit inside the body, placed in content coordinates and narrowed for
    /// painting, in input order.
    QVector<QRect> visibleRows() const;
};

/// A developer's view of every node of a scene as a box of input rows on a fixed grid, with the
/// box and row under the mouse highlighted and the mouse's content position as an overlay. It
/// edits nothing. GUI thread only.
class NodeGraph : public ZoomSurface {
    Q_OBJECT

public:
    explicit NodeGraph(AppCtx* ctx, QWidget* parent = nullptr);

    /// Lays the scene's nodes out again and repaints.
    void setScene(hl::korvel_sdk::Scene scene);

    const QVector<NodeBox>& boxes() const { return m_boxes; }
    /// The mouse over the content, in content units.
    QPointF hover() const { return hoverPosition(); }

protected:
    QSize contentSize() const override { return QSize(m_contentWidth, m_contentHeight); }
    void paintBackground(QPainter* painter) override;
    void paintContent(QPainter* painter) override;
    void paintOverlay(QPainter* painter) override;

private:
    hl::korvel_sdk::Scene m_scene;
    QVector<NodeBox> m_boxes;
    int m_contentWidth = 0;
    int m_contentHeight = 0;
    QColor m_background{30, 30, 30};
    QPen m_outlinePen;
    QPen m_textPen;
    QBrush m_boxBrush{QColor(40, 40, 40), Qt::SolidPattern};
    QBrush m_hoverBrush{QColor(50, 50, 50), Qt::SolidPattern};
};

}  // namespace hl::gui
