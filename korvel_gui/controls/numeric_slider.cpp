/*
 * Implements a number slider, painted as a bar, with a text field for typing and for the mouse
 * wheel. Drags, typed text and wheel notches all end in take, which stores the value, informs the
 * validator and rebuilds the cached shapes; it emits no change signal, so each input path sends
 * its own. A drag is bracketed by aboutToChange with the old value and changed with the final one.
 * The soft range scales the bar and the drag, while the hard range limits the value. paintEvent
 * draws what updateShapes last prepared.
 */
#include "korvel_gui/controls/numeric_slider.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "korvel_gui/windows/double_validator.h"
#include "korvel_gui/windows/widget_helpers.h"

namespace hl::gui {

namespace {

// Halves away from zero, as std::round does; a step of 0 means "no grid".
double snap(double v, double step) { return step > 0.0 ? std::round(v / step) * step : v; }

// Counts the digits left of the decimal point, ignoring the sign: 123.7 gives 3 and 0.5 gives 0.
int integerDigits(double a) {
    double whole = std::trunc(std::fabs(a));
    int digits = 0;
    while (whole >= 1.0) {
        whole = std::trunc(whole / 10.0);
        ++digits;
    }
    return digits;
}

}  // namespace

NumericLineEdit::NumericLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLineEdit::returnPressed, this, &NumericLineEdit::selectAllLater);
    connect(this, &QLineEdit::textChanged, this, &NumericLineEdit::parse);
}

// When the text differs from the old one, setText emits textChanged, so parse runs inside this
// call and takes over the number as displayed.
void NumericLineEdit::setValue(double x, bool fixed, int precision) {
    m_value = x;
    setText(util::formatNumber(x, fixed, precision));
}

// Text that neither locale can read, such as a lone minus sign, leaves the last good value in
// place.
void NumericLineEdit::parse(const QString& text) {
    bool ok = false;
    double v = QLocale::system().toDouble(text, &ok);
    if (!ok) v = QLocale::c().toDouble(text, &ok);
    if (ok) m_value = v;
}

// Waits for the event loop: the mouse press that gives focus is handled after focusInEvent and
// would clear a selection made there.
void NumericLineEdit::selectAllLater() { QTimer::singleShot(0, this, &QLineEdit::selectAll); }

void NumericLineEdit::wheelEvent(QWheelEvent* event) {
    // Without focus the wheel goes on to the panel around the row, which scrolls.
    if (hasFocus()) {
        emit onWheelEvent(event);
    } else {
        event->ignore();
    }
}

void NumericLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    selectAllLater();
}

NumericSlider::NumericSlider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NumericSlider"));
    setMouseTracking(true);

    auto* layout = new QHBoxLayout(this);
    m_edit = new NumericLineEdit(this);
    m_validator = new DoubleValidator(this);
    m_wheelTimer = new QTimer(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1, Qt::AlignRight);

    // Single shot and restarted by each wheel event, so it fires 500 ms after the last one.
    m_wheelTimer->setInterval(500);
    m_wheelTimer->setSingleShot(true);

    m_edit->setObjectName(QStringLiteral("SliderEditBox"));
    m_edit->setValidator(m_validator);
    m_edit->setContentsMargins(0, 0, 4, 0);
    m_edit->setAlignment(Qt::AlignRight);

    // These connections are matched by text at run time: a renamed signal or slot still compiles
    // but no longer connects.
    connect(m_edit, SIGNAL(textChanged(const QString&)), this,
            SLOT(lineEditTextChanged(const QString&)));
    connect(m_edit, SIGNAL(editingFinished()), this, SLOT(lineEditEditingFinished()));
    connect(m_edit, SIGNAL(onWheelEvent(QWheelEvent*)), this,
            SLOT(lineEditWheelEvent(QWheelEvent*)));
    connect(m_wheelTimer, SIGNAL(timeout()), this, SLOT(lineEditWheelTimeout()));

    m_textFont = m_edit->font();
    // A font sized in pixels reports a point size of -1 and is left unscaled.
    if (m_textFont.pointSizeF() > 0) m_textFont.setPointSizeF(m_textFont.pointSizeF() * 0.9);
    m_textPen = QPen(palette().color(QPalette::WindowText));
}

void NumericSlider::setMinimum(double value) {
    m_minimum = value;
    m_validator->setMinimum(value);
}

void NumericSlider::setMaximum(double value) {
    m_maximum = value;
    m_validator->setMaximum(value);
}

void NumericSlider::setDefaultValue(double value) { m_validator->setFallbackValue(value); }

// Stores the value unclamped and emits no change signal; clamping is applied to user input.
void NumericSlider::setValue(double value) {
    m_value = value;
    m_validator->setCurrentValue(value);
    updateShapes();
}

void NumericSlider::setColor(const QColor& color) {
    m_color = color;
    const QColor text = util::contrastColor(color);
    m_edit->setStyleSheet(
        QStringLiteral("color:rgb(%1,%2,%3)").arg(text.red()).arg(text.green()).arg(text.blue()));
    update();
}

// The order of arguments matters for a NaN: both comparisons are false, so the result is
// m_minimum.
double NumericSlider::clamped(double v) const {
    return v > m_maximum ? m_maximum : std::max(m_minimum, v);
}

// Maps x linearly onto the soft range. A drag may leave the widget, so with a soft range of 0 to 1
// and a width of 200, x = 300 gives 1.5, which the hard range alone can limit.
double NumericSlider::valueAt(double x, double width) const {
    const double v =
        width > 0 ? m_softMinimum + std::fabs(m_softMaximum - m_softMinimum) * x / width
                  : m_softMinimum;
    // Keeps the value's distance from the step grid: at 0.13 with step 0.1 the offset is 0.03, so
    // a position worth 0.47 snaps to 0.5 and becomes 0.53. Without a step the offset is 0.
    const double offset = m_value - snap(m_value, m_step);
    return clamped(snap(v, m_step) + offset);
}

bool NumericSlider::take(double v) {
    if (v == m_value) return false;
    m_value = v;
    m_validator->setCurrentValue(v);
    updateShapes();
    return true;
}

void NumericSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // With the grab, moves and the release arrive even when the mouse is outside the widget.
    grabMouse();
    m_dragging = true;
    // Saved before take overwrites it, because aboutToChange is emitted afterwards and has to
    // carry the old value.
    const double previous = m_value;
    take(valueAt(event->position().x(), width()));
    emit aboutToChange(previous);
}

void NumericSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (take(valueAt(event->position().x(), width()))) emit changing(m_value);
}

void NumericSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    releaseMouse();
    m_dragging = false;
    take(valueAt(event->position().x(), width()));
    // Sent even if the value did not move, so the aboutToChange from the press gets its
    // counterpart.
    emit changed(m_value);
}

void NumericSlider::lineEditEditingFinished() {
    double a = m_edit->value();
    if (m_precision > 0) {
        // Removes floating-point noise beyond eight decimals before the test for a fraction.
        a = std::round(a * 1e8) * 1e-8;
        int typed = 0;
        if (a != std::trunc(a)) {
            // Decimals typed: what of the text follows the integer digits and the point.
            const int digits = integerDigits(a);
            // For "12.345" the text has 6 characters and 2 integer digits, so 6 - 2 - 1 gives 3
            // decimals.
            if (digits != 0) typed = static_cast<int>(m_edit->text().size()) - digits - 1;
        }
        // Typed decimals can widen the display but not narrow it below m_precision; a whole number
        // typed later returns it to m_precision.
        const int p = std::max(m_precision, typed);
        if (p != m_shownPrecision) {
            m_shownPrecision = p;
            emit precisionChanged(p);
        }
    }
    a = clamped(a);
    // editingFinished also comes when focus is lost, often with nothing changed; with
    // m_completeEdits set that stays silent.
    if (a == m_value && m_completeEdits) return;
    emit aboutToChange(m_value);
    take(a);
    emit changed(m_value);
    updateShapes();
}

void NumericSlider::lineEditWheelEvent(QWheelEvent* event) {
    if (!m_wheeling) {
        m_wheeling = true;
        emit aboutToChange(m_value);
    } else {
        emit changing(m_value);
    }
    // Qt reports 120 for a usual wheel notch, which rounds to 1 here; a delta of -240 gives -2.
    const double notches = std::round(event->angleDelta().y() * 0.0083333);
    take(clamped(m_value + notches * m_step));
    // Accepted, so the panel around the slider does not scroll as well.
    event->accept();
    m_wheelTimer->start();
}

void NumericSlider::lineEditWheelTimeout() {
    if (!m_completeEdits || !m_wheeling) return;
    m_wheeling = false;
    emit changed(m_value);
}

// Limits the field to about the width of its text, which leaves the rest of the slider free for
// dragging. Four characters of width 7 give 12 + 4 * 10 = 52.
void NumericSlider::lineEditTextChanged(const QString& text) {
    const QFontMetrics metrics(m_edit->font());
    int width = 12;
    for (const QChar c : text) width += metrics.boundingRect(c).width() + 3;
    m_edit->setMaximumWidth(width);
}

void NumericSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShapes();
}

// Must run after a change of value or size, since paintEvent uses the cached paths. It also
// rewrites the field's text; that does not emit editingFinished, so it does not loop back into the
// edit handler.
void NumericSlider::updateShapes() {
    const double w = width(), h = height();

    // The bar runs from the range's zero point (its left end when all positive) to the value.
    const double c = m_value > m_softMaximum ? m_softMaximum : std::max(m_softMinimum, m_value);
    // With a soft range of -1 to 1 and a width of 200, the value 0.5 gives a bar from 100 to 150,
    // and -0.5 one from 50 to 100. With a range of 2 to 10, the value 4 fills 0 to 50.
    const double e = std::fabs(c - std::max(m_softMinimum, 0.0));
    double f = 0.0;
    if (m_softMinimum < 0.0) {
        f = std::fabs(m_softMinimum);
        if (c < 0.0) f -= e;
    }
    const double range = std::fabs(m_softMaximum - m_softMinimum);
    const double barLeft = range > 0 ? w * std::max(0.0, f / range) : 0.0;
    const double barWidth = range > 0 ? w * std::max(0.0, e / range) : 0.0;

    m_frameColor = palette().color(QPalette::Dark);
    m_barColor = palette().color(QPalette::AlternateBase);
    m_framePath = QPainterPath();
    m_framePath.addRoundedRect(QRectF(0, 0, w, h), 2, 2);
    m_barPath = QPainterPath();
    // The minimum width of 3 keeps the bar visible when the value sits on the zero point.
    m_barPath.addRoundedRect(QRectF(barLeft, 0, std::max(barWidth, 3.0), h), 1, 1);
    m_framePen = QPen(QColor(0, 0, 0, 64), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);

    m_edit->setValue(m_value, true, m_shownPrecision);

    // Centres the text vertically: a height of 20 and a font height of 14 give a top margin of 3.
    const double t = (h - QFontMetricsF(m_textFont).height()) * 0.5;
    m_textRect = QRectF(rect()).adjusted(t + 1, t, 0, t);

    if (m_color.isValid()) {
        const QColor contrast = util::contrastColor(m_color);
        m_frameColor = m_color;
        m_textPen = QPen(contrast);
        m_barColor = contrast;
        m_barColor.setAlpha(60);
        // With a colour set, the bar gives way to a marker 6 wide, centred barWidth from the left
        // edge: a width of 50 puts it at 47 to 53.
        m_barPath = QPainterPath();
        m_barPath.addRoundedRect(QRectF(std::max(barWidth - 3.0, -3.0), 0, 6, h), 1, 1);
    }
    update();
}

void NumericSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(m_framePath, QBrush(m_frameColor));
    painter.fillPath(m_barPath, QBrush(m_barColor));
    // The outline comes after the bar, so it stays visible along the bar's edges.
    painter.strokePath(m_framePath, m_framePen);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(m_textPen);
    painter.setFont(m_textFont);
    painter.setOpacity(0.75);
    painter.drawText(m_textRect, m_text, QTextOption());
}

}  // namespace hl::gui
