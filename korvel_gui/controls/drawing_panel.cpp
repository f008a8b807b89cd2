/*
 * Keeps the selected material of a scene for a drawing surface and builds a panel with three mode
 * buttons above a view. The panel hands the scene and the selected names on to its view. The
 * surface needs its scene before a selection can take effect, as names are looked up in it, and
 * setting a scene drops the earlier selection.
 */
#include "korvel_gui/controls/drawing_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace hl::gui {

// ---- Surface ----

DrawingSurface::DrawingSurface(hl::korvel_sdk::Engine engine, QWidget* parent)
    : QWidget(parent), m_engine(engine) {}

QSize DrawingSurface::sizeHint() const { return QSize(m_hintWidth, m_hintHeight); }
QSize DrawingSurface::minimumSizeHint() const { return QSize(m_hintWidth, m_hintHeight); }

// Only the first name counts. An empty list, a null scene, an unknown name or a node that isn't a
// material leaves the current material as it is.
void DrawingSurface::selectMaterial(hl::StringVector names) {
    if (names.empty() || m_scene.isNull()) return;
    hl::korvel_sdk::Node node = m_scene.findNode(names[0]);
    if (node.isNull() || !node.isTypeOf(hl::String("material"))) return;
    m_material = node;
    updateGeometry();
    repaint();
}

void DrawingSurface::setScene(hl::korvel_sdk::Scene scene) {
    m_scene = scene;
    // The old node came from the previous scene, so it is cleared until the next selection.
    m_material = hl::korvel_sdk::Node();
    updateGeometry();
    repaint();
}

void DrawingSurface::resizeEvent(QResizeEvent* event) {
    // paintEvent fills this path, so it has to follow the widget's size; the width and height
    // stored below are what the size hints return.
    m_path = QPainterPath();
    m_path.addRect(QRectF(rect()));
    m_hintWidth = event->size().width();
    m_hintHeight = event->size().height();
    repaint();
}

void DrawingSurface::mouseMoveEvent(QMouseEvent* event) {
    m_pointerX = int(event->position().x());
    m_pointerY = int(event->position().y());
    repaint();
}

void DrawingSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillPath(m_path, m_brush);
    if (m_material.isNull()) {
        painter.drawText(20, 30, QStringLiteral("(no material selected)"));
        return;
    }
    painter.setPen(QColor(200, 200, 200));
    painter.drawText(20, 30, QStringLiteral("Selected material: ") +
                                 QString::fromUtf8(m_material.id().buf()));
}

// ---- Scattering view ----

void DrawingScattering::paintEvent(QPaintEvent*) {}
void DrawingScattering::mouseMoveEvent(QMouseEvent*) {}

// ---- Panel ----

DrawingPanel::DrawingPanel(hl::korvel_sdk::Engine engine, QWidget* parent)
    : QScrollArea(parent) {
    m_layout = new QVBoxLayout;
    m_view = new DrawingScattering(engine, this);
    m_view->setMouseTracking(true);
    for (int i = 0; i < 3; ++i) m_buttons[i] = new QPushButton(this);
    setWidgetResizable(true);
    setMinimumHeight(20);
    m_layout->setContentsMargins(3, 3, 3, 3);
    m_layout->setSpacing(3);
    setLayout(m_layout);
    // The view is the context object of each connection, so a click does nothing once the view is
    // gone. The index is captured by value: button 2 calls setMode(2).
    for (int i = 0; i < 3; ++i) {
        QPushButton* button = m_buttons[i];
        button->setFlat(false);
        button->setObjectName(QStringLiteral("Button"));
        button->setText(QStringLiteral("Mode %1").arg(i));
        // The mode only: the view draws it at its next paint.
        connect(button, &QPushButton::clicked, m_view, [this, i] { m_view->setMode(i); });
        m_layout->addWidget(button);
    }
    m_layout->addWidget(m_view);
}

void DrawingPanel::nodesSelected(hl::StringVector names, hl::String) {
    m_view->selectMaterial(names);
}

void DrawingPanel::setScene(hl::korvel_sdk::Scene scene) { m_view->setScene(scene); }

}  // namespace hl::gui
