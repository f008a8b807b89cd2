#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QScrollArea>
#include <QWidget>

#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

class QPushButton;
class QVBoxLayout;

namespace hl::gui {

/// A surface that draws a view of the selected material: it keeps the scene, the selected
/// material, the engine and a drawing mode, and paints the material's name.
class DrawingSurface : public QWidget {
public:
    explicit DrawingSurface(hl::korvel_sdk::Engine engine, QWidget* parent = nullptr);

    /// The first of `names` becomes the material when it names a material of the scene; any
    /// other selection keeps the current one.
    void selectMaterial(hl::StringVector names);
    /// Takes the scene and forgets the material.
    void setScene(hl::korvel_sdk::Scene scene);
    void setMode(int mode) { m_mode = mode; }

    int mode() const { return m_mode; }
    hl::korvel_sdk::Node material() const { return m_material; }
    hl::korvel_sdk::Scene scene() const { return m_scene; }
    hl::korvel_sdk::Engine engine() const { return m_engine; }
    QPoint pointerPos() const { return QPoint(m_pointerX, m_pointerY); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int m_hintWidth = 0;
    int m_hintHeight = 0;
    QPainterPath m_path;
    QBrush m_brush;
    int m_pointerX = 0;
    int m_pointerY = 0;
    hl::korvel_sdk::Scene m_scene;
    hl::korvel_sdk::Node m_material;
    hl::korvel_sdk::Engine m_engine;
    int m_mode = 0;
};

/// The scattering view of the drawing panel. What it draws in its modes is not settled yet: it
/// keeps what the surface keeps and paints nothing.
class DrawingScattering : public DrawingSurface {
public:
    using DrawingSurface::DrawingSurface;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

/// A small panel of the main window: three mode buttons over a drawing of the selected
/// material.
class DrawingPanel : public QScrollArea {
public:
    explicit DrawingPanel(hl::korvel_sdk::Engine engine, QWidget* parent = nullptr);

    /// The main window's selection hook; `context` is not used.
    void nodesSelected(hl::StringVector names, hl::String context);
    void setScene(hl::korvel_sdk::Scene scene);

    DrawingScattering* view() const { return m_view; }
    QPushButton* modeButton(int i) const { return (i >= 0 && i < 3) ? m_buttons[i] : nullptr; }

private:
    QVBoxLayout* m_layout = nullptr;
    QPushButton* m_buttons[3] = {nullptr, nullptr, nullptr};
    DrawingScattering* m_view = nullptr;
};

}  // namespace hl::gui
