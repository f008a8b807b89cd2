#pragma once

#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>

namespace hl::gui {

/// A rounded colour swatch with text on it, drawn opaque whatever the colour's alpha. Its colour
/// can be dragged onto another swatch, and a dropped colour is taken and announced.
class ColorButton : public QPushButton {
    Q_OBJECT

public:
    explicit ColorButton(QWidget* parent = nullptr);

    /// Empty: the colour's four 0..255 components.
    void setLabel(const QString& label);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QString label() const { return m_label; }

signals:
    void colorDrop(QColor color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();

    QColor m_color;
    QPainterPath m_path;
    QBrush m_brush;
    QPen m_pen;
    QString m_label;
    QString m_shownLabel;
    QPen m_textPen;
    QFont m_font;
    QPoint m_pressPos;
};

}  // namespace hl::gui
