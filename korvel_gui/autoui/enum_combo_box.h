#pragma once

#include <QColor>
#include <QComboBox>
#include <QPainterPath>
#include <QPen>

namespace hl::gui {

/// A flat drop-down that opens and closes its list when its centred text is clicked. A click
/// that closes the open list does not reopen it at once.
class EnumComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit EnumComboBox(QWidget* parent = nullptr);

    bool popupVisible() const { return m_popupVisible; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPainterPath m_framePath;
    QColor m_frameColor;
    QPen m_framePen;
    bool m_popupVisible = false;
};

}  // namespace hl::gui
