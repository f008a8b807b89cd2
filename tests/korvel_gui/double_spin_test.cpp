/*
 * Checks how a spin box reports an edit made of several steps, and how it and a toggle button
 * present their values. Wheel and mouse events are sent to a real, active window, and SpinLog
 * turns the resulting signals into one ordered list of lines. An edit opens with aboutToChange
 * carrying the old value, reports steps in between through changing and closes with changed
 * carrying the final value. The text and toggle button tests use widgets of their own, without the
 * window fixture.
 */
#include "korvel_gui/controls/double_spin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "korvel_gui/controls/toggle_button.h"

using hl::gui::DoubleSpin;
using hl::gui::ToggleButton;

namespace {

// Writes the three signals into one list, so that their order relative to each other can be
// compared, such as "about 1" before "changing 2". The lambdas keep a pointer to this object, so
// it must not be moved. The context is declared after the list and so destroyed first, which cuts
// the connections while the list still exists.
struct SpinLog {
    std::vector<std::string> lines;
    QObject context;  // the connections end with the log
    explicit SpinLog(DoubleSpin& s) {
        auto add = [this](const char* what, double v) {
            lines.push_back(std::string(what) + " " + QString::number(v).toStdString());
        };
        QObject::connect(&s, &DoubleSpin::aboutToChange, &context, [add](double v) { add("about", v); });
        QObject::connect(&s, &DoubleSpin::changing, &context, [add](double v) { add("changing", v); });
        QObject::connect(&s, &DoubleSpin::changed, &context, [add](double v) { add("changed", v); });
    }
};

// Sends one notch upwards: an angle delta of 120 is 15 degrees in eighths of a degree. sendEvent()
// delivers it directly to the target, whether or not that has the focus, and returns after it was
// handled.
void wheel(QWidget* target) {
    const QPointF at(5, 5);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// Gives each test a new window with a box at 1 and a second widget that can take the focus away.
// The window owns both children and deletes them.
struct Spin : testing::Test {
    QWidget window;
    DoubleSpin* spin = new DoubleSpin(&window);
    QWidget* other = new QWidget(&window);
    void SetUp() override {
        spin->setGeometry(0, 0, 120, 28);
        other->setGeometry(0, 40, 20, 20);
        other->setFocusPolicy(Qt::StrongFocus);
        spin->setRange(-100, 100);
        // Set before the value, because setValue() rounds to the current number of decimals.
        spin->setDecimals(3);
        spin->setValue(1);
        window.resize(200, 80);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only in the active window, and the wheel tests depend on
        // the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Asks the style where the up arrow is, so that the test holds for different styles. The
    // option is filled by hand because the box's initStyleOption() is protected.
    QRect upArrow() {
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = spin->buttonSymbols();
        option.frame = spin->hasFrame();
        return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp,
                                             spin);
    }
};

}  // namespace

TEST_F(Spin, WheelBurstEndsAfterItsLastStepOrAtFocusLoss) {
    spin->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spin->hasFocus(); }));
    SpinLog log(*spin);
    QSignalSpy changed(spin, &DoubleSpin::changed);
    wheel(spin);
    wheel(spin);
    wheel(spin);
    // wait() only counts a signal that arrives after it is called. The burst must therefore end
    // later, from the event loop, and not within the third notch.
    ASSERT_TRUE(changed.wait(5000));
    // Three notches go from 1 over 2 and 3 to 4. The last value is reported by changed alone,
    // without a "changing 4" before it.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"about 1", "changing 2", "changing 3",
                                                   "changed 4"}));

    log.lines.clear();
    wheel(spin);
    other->setFocus();  // the burst ends with the focus
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spin->hasFocus(); }));
    // A single step from 4 to 5 is both the first and the last of its burst, so no changing line
    // appears.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"about 4", "changed 5"}));
}

TEST_F(Spin, WheelOverAnUnfocusedBoxChangesNothing) {
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    SpinLog log(*spin);
    wheel(spin);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_DOUBLE_EQ(spin->value(), 1);
}

TEST_F(Spin, HeldArrowGivesOneChangingPerRepeatAndChangedAtRelease) {
    SpinLog log(*spin);
    const QRect up = upArrow();
    // An empty rectangle has no usable centre, and the press would miss the arrow.
    ASSERT_FALSE(up.isEmpty());
    QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, up.center());
    // Auto-repeat steps arrive while the button is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spin->value() >= 4; }, 10000));
    QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, up.center());
    // Reaching 4 from 1 takes three steps, giving at least "about 1", "changing 2", "changing 3"
    // and the closing changed. More repeats may arrive before the release, so the last line is
    // compared with the box's actual value.
    ASSERT_GE(log.lines.size(), 4u);
    EXPECT_EQ(log.lines.front(), "about 1");
    EXPECT_EQ(log.lines.back(), "changed " + QString::number(spin->value()).toStdString());
    for (size_t i = 1; i + 1 < log.lines.size(); ++i)
        EXPECT_EQ(log.lines[i], "changing " + std::to_string(i + 1)) << i;

    log.lines.clear();
    QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, QPoint(10, spin->height() / 2));
    EXPECT_TRUE(log.lines.empty());  // a press on the text is no bracket
}

// One digit stays after the point, so 2 becomes "2.0". With 0 decimals there is no point, and the
// zeros of 100 have to remain.
TEST(DoubleSpinText, OmitsNeedlessTrailingZeros) {
    DoubleSpin spin;
    struct Case {
        int decimals;
        double value;
        const char* text;
    } cases[] = {{3, 1.5, "1.5"}, {3, 2, "2.0"}, {3, 0.125, "0.125"}, {0, 100, "100"},
                 {4, 0.25, "0.25"}, {4, 3, "3.0"}};
    for (const Case& c : cases) {
        spin.setDecimals(c.decimals);
        EXPECT_EQ(spin.textFromValue(c.value).toStdString(), c.text) << c.value;
    }
}

TEST(ToggleButtonLook, CheckedIsAlternateBaseWithYesUncheckedDarkWithNo) {
    ToggleButton button;
    QPalette palette = button.palette();
    // Strong red against strong blue, so that the fill shows which palette role was used.
    palette.setColor(QPalette::AlternateBase, QColor(200, 30, 30));
    palette.setColor(QPalette::Dark, QColor(30, 30, 200));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
    button.setPalette(palette);
    button.resize(80, 24);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    // Paints the button in the given state, checks the fill near a corner, away from the centred
    // text, and returns the number of bright pixels.
    auto paintedAs = [&](bool checked, const QColor& fill) {
        button.setChecked(checked);
        const QImage image = button.grab().toImage();
        const QColor corner = image.pixelColor(6, 4);
        EXPECT_NEAR(corner.red(), fill.red(), 8);
        EXPECT_NEAR(corner.blue(), fill.blue(), 8);
        // The limit of 180 separates text from fill: the text's grey value is about 221 over the
        // red and 215 over the blue, while the fills themselves have 88 and 56.
        int bright = 0;  // text pixels: white at opacity 0.8 over the fill
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) > 180) ++bright;
        return bright;
    };
    const int yes = paintedAs(true, QColor(200, 30, 30));
    const int no = paintedAs(false, QColor(30, 30, 200));
    EXPECT_GT(yes, 10);
    EXPECT_GT(no, 10);
    EXPECT_GT(yes, no);  // "Yes" has more ink than "No"
    EXPECT_EQ(button.objectName(), QStringLiteral("ToggleButton"));
    EXPECT_TRUE(button.isCheckable());
}
