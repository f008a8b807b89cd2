/*
 * Lays a scene's nodes out as fixed-size boxes, row by row, and paints them with their inputs.
 * setScene does all the layout and stores it in content coordinates; the paint methods only read
 * it and compare it with the mouse position. Row labels are taken during layout, while titles are
 * read from the nodes at each paint, so a changed input list shows up only after setScene runs
 * again.
 */
#include "korvel_gui/panels/node_graph.h"

#include <QPainter>

namespace hl::gui {

namespace {

constexpr int kMargin = 30;
constexpr int kColumnStep = 130;
// The test is on the next box's left edge. Starting at 30 with steps of 130, the 16th box lands at
// 1980 and the following one would start at 2110, so a row holds 16 boxes.
constexpr int kWrapAfter = 2000;
// The box's 25 and 155 plus a gap of 30; a taller box needs a larger step or the rows overlap.
constexpr int kRowStep = 210;
constexpr int kBoxWidth = 100;
constexpr int kTitleHeight = 25;
constexpr int kBodyHeight = 155;
constexpr int kInputRowHeight = 14;
constexpr int kContentWidth = 2600;

QString qs(const hl::String& s) { return QString::fromUtf8(s.buf()); }

}  // namespace

QVector<QRect> NodeBox::visibleRows() const {
    QVector<QRect> placed;
    int top = bodyRect.top();
    for (const InputRow& row : rows) {
        QRect r = row.rect;
        // Only the stored height and width matter here; the row's own offset is replaced by the
        // running top.
        r.moveTo(bodyRect.left(), top);
        // QRect::bottom() is top + height - 1. With a body of 155 and rows of 14, eleven rows take
        // 154 and fit, and the twelfth is dropped. Stopping at the first misfit keeps index i here
        // equal to index i in rows, which paintContent relies on.
        if (r.bottom() > bodyRect.bottom()) break;
        placed.push_back(r.adjusted(6, 0, -6, 0));
        top += r.height();
    }
    return placed;
}

NodeGraph::NodeGraph(AppCtx* ctx, QWidget* parent) : ZoomSurface(ctx, parent) {
    m_outlinePen = QPen(QBrush(QColor(200, 200, 200)), 1, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin);
    m_textPen = m_outlinePen;
    m_boxes.reserve(2);
    // Without tracking, Qt sends move events only while a button is down, and the hover highlight
    // would not follow the mouse.
    setMouseTracking(true);
    setZoomStep(0.5);
}

void NodeGraph::setScene(hl::korvel_sdk::Scene scene) {
    m_scene = scene;
    m_boxes.clear();
    int x = kMargin;
    int y = kMargin;
    int lastRowTop = kMargin;
    for (const hl::korvel_sdk::Node& node : m_scene.nodes(hl::String(), false)) {
        NodeBox box;
        box.node = node;
        box.owner = this;
        box.titleRect = QRect(x, y, kBoxWidth, kTitleHeight);
        box.bodyRect = QRect(x, y + kTitleHeight, kBoxWidth, kBodyHeight);
        box.bodyPath.addRoundedRect(box.bodyRect, 2, 2, Qt::AbsoluteSize);
        const uint64_t count = node.inputCount();
        for (uint64_t i = 0; i < count; ++i) {
            const hl::korvel_sdk::Input input = node.input(i);
            box.rows.push_back(InputRow{input,
                                        QRect(0, kInputRowHeight * int(i),
                                              box.titleRect.width(), kInputRowHeight),
                                        qs(input.label("auto"))});
        }
        if (m_boxes.size() == m_boxes.capacity()) m_boxes.reserve(m_boxes.capacity() * 2);
        m_boxes.push_back(box);
        // Noted before y moves on, so a row that is exactly full does not add the height of an
        // empty one below it. One row gives a content height of 30 + 25 + 155 + 30 = 240, and so
        // does an empty scene.
        lastRowTop = y;
        if (x + kColumnStep > kWrapAfter) {
            x = kMargin;
            y += kRowStep;
        } else {
            x += kColumnStep;
        }
    }
    m_contentWidth = kContentWidth;
    // The last row of boxes and the top's margin below it.
    m_contentHeight = lastRowTop + kTitleHeight + kBodyHeight + kMargin;
    updateGeometry();
    forceRepaint();
}

void NodeGraph::paintBackground(QPainter* painter) { painter->fillRect(rect(), m_background); }

void NodeGraph::paintContent(QPainter* painter) {
    const QPoint hover = hoverPosition().toPoint();
    for (const NodeBox& box : m_boxes) {
        painter->fillPath(box.bodyPath,
                          box.bodyRect.contains(hover) ? m_hoverBrush : m_boxBrush);
        painter->strokePath(box.bodyPath, m_outlinePen);
        painter->setPen(m_textPen);
        painter->drawText(box.titleRect, qs(box.node.id()));
        const QVector<QRect> placed = box.visibleRows();
        // Runs over the placed rows, not over box.rows, which may be longer.
        for (int i = 0; i < placed.size(); ++i) {
            painter->setPen(placed[i].contains(hover) ? QColor("goldenrod")
                                                      : QColor(200, 200, 200));
            painter->drawText(placed[i], box.rows[i].label);
        }
    }
}

void NodeGraph::paintOverlay(QPainter* painter) {
    const QPointF hover = hoverPosition();
    QFont bold = painter->font();
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(m_textPen);
    const double size = bold.pointSizeF();
    // The font's point size doubles as the distance from the left and bottom edges. arg() fills
    // the lowest-numbered marker first, so %2 takes x and %3 takes y.
    painter->drawText(QPointF(size, height() - size),
                      QStringLiteral("Virtual Coord: %2 %3")
                          .arg(hover.x(), 0, 'g')
                          .arg(hover.y(), 0, 'g'));
}

}  // namespace hl::gui
