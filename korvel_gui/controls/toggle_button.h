#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>
#include <QString>

namespace hl::gui {

/// A checkable button painted as a flat rounded box reading "Yes" or "No". The colours come
/// from the palette at each resize.
class ToggleButton : public QPushButton {
    Q_OBJECT

public:
    explicit ToggleButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_onText;
    QString m_offText;
    QPainterPath m_path;
    QColor m_offColor;
    QColor m_onColor;
    QPen m_pen;
    QPen m_textPen;
    QFont m_font;
};

}  // namespace hl::gui
