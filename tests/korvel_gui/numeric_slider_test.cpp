#include "korvel_gui/controls/numeric_slider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

using hl::gui::NumericSlider;

namespace {

// Every bracket signal as "about 1.5", "changing 2", "changed 2", "precision 5", in order.
struct SignalLog {
    std::vector<std::string> lines;
    QObject context;  // the connections end with the log
    explicit SignalLog(NumericSlider& s) {
        auto add = [this](const char* what, double v) {
            lines.push_back(std::string(what) + " " + QString::number(v).toStdString());
        };
        QObject::connect(&s, &NumericSlider::aboutToChange, &context, [add](double v) { add("about", v); });
        QObject::connect(&s, &NumericSlider::changing, &context, [add](double v) { add("changing", v); });
        QObject::connect(&s, &NumericSlider::changed, &context, [add](double v) { add("changed", v); });
        QObject::connect(&s, &NumericSlider::precisionChanged,
                         [add](int p) { add("precision", p); });
    }
};

void type(NumericSlider& s, const char* text) {
    s.lineEdit()->setText(QString::fromUtf8(text));
    emit s.lineEdit()->editingFinished();
}

void mouse(QWidget* target, QEvent::Type type, int x) {
    const QPointF at(x, 10);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

void wheel(QWidget* target, int delta) {
    const QPointF at(5, 5);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

struct Slider : testing::Test {
    QWidget window;
    NumericSlider* s = new NumericSlider(&window);
    void SetUp() override {
        s->setGeometry(0, 0, 200, 24);
        window.resize(220, 40);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

}  // namespace

TEST_F(Slider, ValueUnderTheMouseKeepsTheOffGridOffsetAndTheHardLimits) {
    struct Case {
        double soft0, soft1, hard0, hard1, step, value, x, expected;
    } cases[] = {
        {0, 10, 0, 100, 0.1, 0.03, 100, 5.03},   // middle, 0.03 off the grid stays
        {0, 10, 0, 100, 0.1, 0.0, 300, 15.0},    // beyond the right edge, past the soft max
        {0, 10, 0, 12, 0.1, 0.0, 400, 12.0},     // ... but not past the hard max
        {0, 10, 2, 100, 0.1, 5.0, -50, 2.0},     // left of the bar: the hard minimum
        {0, 1, 0, 1, 0.0, 0.5, 50, 0.25},        // no step: no grid
    };
    for (const Case& c : cases) {
        s->setSoftMinimum(c.soft0);
        s->setSoftMaximum(c.soft1);
        s->setMinimum(c.hard0);
        s->setMaximum(c.hard1);
        s->setStep(c.step);
        s->setValue(c.value);
        EXPECT_NEAR(s->valueAt(c.x, 200), c.expected, 1e-9) << c.x;
    }
}

TEST_F(Slider, DragIsOneBracketEndingInChangedAtTheRelease) {
    s->setSoftMaximum(10);
    s->setMaximum(10);
    s->setStep(1);
    s->setValue(0);
    SignalLog log(*s);
    mouse(s, QEvent::MouseButtonPress, 40);
    mouse(s, QEvent::MouseMove, 41);  // the same step: nothing
    mouse(s, QEvent::MouseMove, 100);
    mouse(s, QEvent::MouseButtonRelease, 100);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"about 0", "changing 5", "changed 5"}));
    EXPECT_DOUBLE_EQ(s->value(), 5);
}

TEST_F(Slider, TypedValuesCountTheDecimalsTyped) {
    s->setMaximum(100);
    s->setPrecision(3);
    s->setShownPrecision(3);
    s->setCompleteEdits(true);
    SignalLog log(*s);
    type(*s, "2.12345");
    EXPECT_EQ(s->shownPrecision(), 5);
    EXPECT_EQ(s->lineEdit()->text(), QStringLiteral("2.12345"));
    type(*s, "2");
    type(*s, "0.25");  // an integer part of 0 counts no typed decimals
    type(*s, "0.25");  // unchanged with completeEdits: no edit
    EXPECT_EQ(log.lines, (std::vector<std::string>{"precision 5", "about 0", "changed 2.12345",
                                                   "precision 3", "about 2.12345", "changed 2",
                                                   "about 2", "changed 0.25"}));
    s->setCompleteEdits(false);
    log.lines.clear();
    type(*s, "0.25");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"about 0.25", "changed 0.25"}));
    type(*s, "500");  // clamped to the maximum
    EXPECT_DOUBLE_EQ(s->value(), 100);
}

TEST_F(Slider, WheelBurstEndsWithChangedOnlyWithCompleteEdits) {
    s->setMaximum(10);
    s->setStep(1);
    s->setValue(2);
    s->lineEdit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->lineEdit()->hasFocus(); }));
    SignalLog log(*s);

    wheel(s->lineEdit(), 60);  // half a notch opens the edit but moves nothing
    EXPECT_DOUBLE_EQ(s->value(), 2);
    wheel(s->lineEdit(), 120);
    wheel(s->lineEdit(), 120);
    EXPECT_DOUBLE_EQ(s->value(), 4);
    // Without completeEdits the burst never ends and later notches only go on with it.
    s->lineEditWheelTimeout();
    wheel(s->lineEdit(), -120);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"about 2", "changing 2", "changing 3",
                                                   "changing 4"}));

    s->setCompleteEdits(true);
    log.lines.clear();
    QSignalSpy changed(s, &NumericSlider::changed);
    wheel(s->lineEdit(), 120);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"changing 3", "changed 4"}));
}

TEST_F(Slider, WheelWithoutFocusChangesNothing) {
    s->setMaximum(10);
    s->setStep(1);
    window.setFocus();
    QSignalSpy about(s, &NumericSlider::aboutToChange);
    wheel(s->lineEdit(), 120);
    EXPECT_EQ(about.count(), 0);
    EXPECT_DOUBLE_EQ(s->value(), 0);
}

namespace {

// The first and last pixel column (of the middle row) painted in the colour, -1 when none.
std::pair<int, int> columnsOf(const QImage& image, const QColor& color) {
    int first = -1, last = -1;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                std::abs(c.blue() - color.blue()) < 12) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return {first, last};
}

}  // namespace

TEST_F(Slider, BarRunsFromTheZeroPointAndTheAccentIsAMarker) {
    s->setSoftMinimum(-10);
    s->setSoftMaximum(10);
    s->setMinimum(-10);
    s->setMaximum(10);
    s->lineEdit()->hide();  // keep the text out of the measured row
    s->setValue(-2);
    QPalette palette = s->palette();
    palette.setColor(QPalette::AlternateBase, QColor(250, 20, 20));
    palette.setColor(QPalette::Dark, QColor(20, 20, 250));
    s->setPalette(palette);
    s->setValue(-2);
    const QImage bar = s->grab().toImage();
    const auto [left, right] = columnsOf(bar, QColor(250, 20, 20));
    EXPECT_NEAR(left, 80, 2);  // 40 % of 200
    EXPECT_NEAR(right, 100, 2);  // 50 %

    s->setSoftMinimum(0);
    s->setColor(QColor(240, 240, 240));  // light: black contrast text, black marker
    s->setValue(5);                      // at 50 % of [0, 10]
    const QImage accent = s->grab().toImage();
    EXPECT_LE(columnsOf(accent, QColor(240, 240, 240)).first, 2);  // the frame takes the accent
    // The marker is black at alpha 60 over the accent.
    const QColor marker(240 * 195 / 255, 240 * 195 / 255, 240 * 195 / 255);
    const auto [m0, m1] = columnsOf(accent, marker);
    EXPECT_NEAR(m0, 97, 1);
    EXPECT_NEAR(m1 - m0 + 1, 6, 1);
    EXPECT_TRUE(s->lineEdit()->styleSheet().contains(QStringLiteral("rgb(0,0,0)")));
}
