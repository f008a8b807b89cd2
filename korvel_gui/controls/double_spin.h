#pragma once

#include <QDoubleSpinBox>

class QTimer;

namespace hl::gui {

/// A spin box whose arrow presses and wheel bursts are brackets of signals: `aboutToChange`
/// (the value before), `changing` while it goes on, `changed` when it ends, so that its owner
/// can make one undo step of each. Typed values emit none of the three. Numbers are written
/// without needless trailing zeros.
class DoubleSpin : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit DoubleSpin(QWidget* parent = nullptr);

    QString textFromValue(double value) const override;

signals:
    void aboutToChange(double value);
    void changing(double value);
    void changed(double value);

public slots:
    void timeout();
    void onValueChanged(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void endWheeling();

    bool m_wheeling = false;
    bool m_pressing = false;
    QTimer* m_wheelTimer = nullptr;
};

}  // namespace hl::gui
