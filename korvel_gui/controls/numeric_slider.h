#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QWidget>

class QTimer;
class QWheelEvent;

namespace hl::gui {

class DoubleValidator;

/// The text field of a numeric slider: keeps the last number its text could be read as, selects
/// everything when it gains focus, and hands wheel events to its owner only while focused.
class NumericLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit NumericLineEdit(QWidget* parent = nullptr);

    /// Shows x (fixed with that many decimals, else rounded) and keeps it as the value.
    void setValue(double x, bool fixed, int precision);
    double value() const { return m_value; }

signals:
    void onWheelEvent(QWheelEvent* event);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void parse(const QString& text);
    void selectAllLater();

    double m_value = 0.0;
};

/// A flat bar showing where a value lies in a soft range, its value as editable text on the
/// right and an optional caption on the left. Every edit is one bracket of signals:
/// `aboutToChange` (the value before), any number of `changing`, then `changed`. Setters never
/// emit. Values are always kept inside [minimum, maximum].
class NumericSlider : public QWidget {
    Q_OBJECT

public:
    explicit NumericSlider(QWidget* parent = nullptr);

    void setPrecision(int precision) { m_precision = precision; }
    void setShownPrecision(int precision) { m_shownPrecision = precision; }
    void setStep(double step) { m_step = step; }
    void setSoftMinimum(double value) { m_softMinimum = value; }
    void setSoftMaximum(double value) { m_softMaximum = value; }
    void setText(const QString& text) { m_text = text; }
    /// With it, an unchanged typed value is no edit and a wheel burst ends with `changed`.
    void setCompleteEdits(bool on) { m_completeEdits = on; }
    void setMinimum(double value);
    void setMaximum(double value);
    /// What the field falls back to when it is left with unreadable text.
    void setDefaultValue(double value);
    void setValue(double value);
    /// The accent: the frame in this colour, the value as a marker, the text in its contrast.
    /// Takes effect at the next shape update.
    void setColor(const QColor& color);

    double value() const { return m_value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double softMinimum() const { return m_softMinimum; }
    double softMaximum() const { return m_softMaximum; }
    double step() const { return m_step; }
    int precision() const { return m_precision; }
    int shownPrecision() const { return m_shownPrecision; }
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    bool completeEdits() const { return m_completeEdits; }
    NumericLineEdit* lineEdit() const { return m_edit; }

    /// The value under pixel x of a control `width` wide: on the step grid shifted by how far
    /// the current value lies off it, clamped to the hard limits.
    double valueAt(double x, double width) const;

signals:
    void aboutToChange(double value);
    void changing(double value);
    void changed(double value);
    void precisionChanged(int value);

public slots:
    void lineEditTextChanged(const QString& text);
    void lineEditEditingFinished();
    void lineEditWheelEvent(QWheelEvent* event);
    void lineEditWheelTimeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double clamped(double v) const;
    /// Takes v as the value when it differs; whether it did.
    bool take(double v);
    void updateShapes();

    double m_value = 0.0;
    double m_minimum = 0.0;
    double m_maximum = 1.0;
    double m_softMinimum = 0.0;
    double m_softMaximum = 1.0;
    double m_step = 0.01;
    int m_precision = 3;
    int m_shownPrecision = 3;
    QString m_text;
    QColor m_color;
    bool m_completeEdits = false;
    bool m_dragging = false;
    bool m_wheeling = false;

    QPainterPath m_framePath;
    QPainterPath m_barPath;
    QColor m_frameColor;
    QColor m_barColor;
    QPen m_framePen;
    QPen m_textPen;
    QFont m_textFont;
    QRectF m_textRect;

    NumericLineEdit* m_edit = nullptr;
    DoubleValidator* m_validator = nullptr;
    QTimer* m_wheelTimer = nullptr;
};

}  // namespace hl::gui
