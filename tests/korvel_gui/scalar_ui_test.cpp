/*
 * Checks the numeric row by driving its slider with typed text and synthetic mouse drags, or by
 * calling writeValue directly, and then reading the node's input back. The fixture subscribes one
 * observer to the scene, and WriteCounter uses it to count the writes to a single input. The drag
 * test combines that count with the undo list to tell live rows from those that write once at the
 * end.
 */
#include "korvel_gui/autoui/scalar_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <limits>

#include "korvel_gui/controls/numeric_slider.h"
#include "tests/korvel_gui/support/row_fixture.h"
#include "tests/korvel_gui/support/write_counter.h"

using hl::gui::NumericSlider;
using hl::gui::ScalarUI;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

// QLineEdit::setText does not emit editingFinished, so the signal that commits the text is emitted
// by hand.
void typeInto(NumericSlider* s, const char* text) {
    s->lineEdit()->setText(QString::fromUtf8(text));
    emit s->lineEdit()->editingFinished();
}

using korvel_gui_test::WriteCounter;

class ScalarRow : public korvel_gui_test::RowFixture {
protected:
    hl::gui::SceneObserver observer;
    void SetUp() override {
        RowFixture::SetUp();
        scene.subscribe(&observer);
    }
    // The scene was given a pointer to the observer, so it is withdrawn before the fixture's
    // members are destroyed.
    void TearDown() override { scene.unsubscribe(&observer); }

    // Plays one left-button drag through the x positions, in the slider's own pixels. {40, 80,
    // 160} gives a press at 40, moves to 80 and 160 and a release at 160. The list must hold at
    // least one position.
    void drag(NumericSlider* s, std::initializer_list<int> xs) {
        auto send = [s](QEvent::Type type, int x) {
            const QPointF at(x, 5);
            // Qt leaves the button that caused a release out of the held buttons, so the release
            // reports none.
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent e(type, at, s->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(s, &e);
        };
        auto it = xs.begin();
        send(QEvent::MouseButtonPress, *it);
        for (++it; it != xs.end(); ++it) send(QEvent::MouseMove, *it);
        send(QEvent::MouseButtonRelease, *(xs.end() - 1));
    }
};

}  // namespace

TEST_F(ScalarRow, IntegerStepsRoundAndTypedValuesTruncate) {
    Node node = make("rowInputs", "n");
    ScalarUI* r = row<ScalarUI>(node.input("count"));
    EXPECT_DOUBLE_EQ(r->slider()->step(), 2.0);
    EXPECT_EQ(r->slider()->precision(), 0);
    EXPECT_DOUBLE_EQ(r->slider()->minimum(), -10);
    EXPECT_DOUBLE_EQ(r->slider()->maximum(), 10);
    EXPECT_DOUBLE_EQ(r->slider()->softMaximum(), 8);
    // Rounding would give 3; typed text is cut to 2, and the slider must show the stored number,
    // not the typed one.
    typeInto(r->slider(), "2.7");
    EXPECT_EQ(node.input("count").asInt(false), 2);
    EXPECT_DOUBLE_EQ(r->slider()->value(), 2);
}

// Fractions are cut toward zero, so -3.9 gives -3 and not -4. NaN and 1e300 have no int64 value,
// and a plain cast of them is undefined in C++; the row must store the smallest int64 instead. A
// negative number for the unsigned input becomes 0.
TEST_F(ScalarRow, WriteValueConvertsWithoutUndefinedCasts) {
    Node node = make("rowInputs", "n");
    ScalarUI* count = row<ScalarUI>(node.input("count"));
    ScalarUI* size = row<ScalarUI>(node.input("size"));
    struct Case {
        ScalarUI* r;
        double x;
        int64_t asInt;
        uint64_t asUInt;
    } cases[] = {
        {count, -3.9, -3, 0},
        {count, std::nan(""), std::numeric_limits<int64_t>::min(), 0},
        {count, 1e300, std::numeric_limits<int64_t>::min(), 0},
        {size, 7.9, 0, 7},
        {size, -5, 0, 0},
    };
    for (const Case& c : cases) {
        c.r->writeValue(c.x);
        // Each case uses only the column of its own input's type; the other holds a filler 0.
        if (c.r == count) {
            EXPECT_EQ(node.input("count").asInt(false), c.asInt) << c.x;
        } else {
            EXPECT_EQ(node.input("size").asUInt(false), c.asUInt) << c.x;
        }
    }
}

TEST_F(ScalarRow, TypedDecimalsAreRememberedPerTypeAndInput) {
    Node first = make("rowInputs", "first");
    ScalarUI* r = row<ScalarUI>(first.input("gain"));
    EXPECT_EQ(r->slider()->text(), QStringLiteral("dB"));
    typeInto(r->slider(), "1.23456");
    EXPECT_DOUBLE_EQ(first.input("gain").asReal(false), 1.23456);
    EXPECT_EQ(r->slider()->lineEdit()->text(), QStringLiteral("1.23456"));
    // With the first row gone, the remembered decimals can't come from its widget.
    delete r;

    Node second = make("rowInputs", "second");
    ScalarUI* again = row<ScalarUI>(second.input("gain"));
    // Five decimals were typed on the other node, so this node's untouched gain reads 1.00000.
    EXPECT_EQ(again->slider()->shownPrecision(), 5);
    EXPECT_EQ(again->slider()->lineEdit()->text(), QStringLiteral("1.00000"));
    EXPECT_EQ(ScalarUI::shownPrecision(second.input("free")), 3);  // another input: its own
}

TEST_F(ScalarRow, DragsAreOneUndoStepWrittenLiveOnlyWhenRealtime) {
    Node node = make("rowInputs", "n");
    ScalarUI* live = row<ScalarUI>(node.input("free"));
    ScalarUI* slow = row<ScalarUI>(node.input("slow"));
    host.resize(400, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_GT(live->slider()->width(), 100);
    const int w = live->slider()->width();

    struct Case {
        ScalarUI* r;
        const char* input;
        // Three of the four drag positions are moves: the live row writes once for each, the other
        // row once for the whole drag.
        int writes;
    } cases[] = {{live, "free", 3}, {slow, "slow", 1}};
    for (const Case& c : cases) {
        WriteCounter counter(observer, node.input(c.input));
        const size_t steps = scene.undoList().size();
        drag(c.r->slider(), {w / 10, w / 5, w * 2 / 5, w * 3 / 5});
        EXPECT_EQ(counter.writes, c.writes) << c.input;
        EXPECT_EQ(scene.undoList().size(), steps + 1) << c.input;
        EXPECT_FALSE(scene.inUndoGroup());
        // The drag ends at three fifths of the width, which is 0.6 on a range of 0 to 1; the
        // tolerance absorbs whole-pixel positions.
        EXPECT_NEAR(node.input(c.input).asReal(false), 0.6, 0.02);
    }

    // Back to where it started: nothing written, and the group closed all the same.
    const double start = node.input("slow").asReal(false);
    WriteCounter counter(observer, node.input("slow"));
    // Turns the value into the pixel where the slider shows it, so the drag's last position gives
    // the start value again.
    const int at = static_cast<int>(std::lround(start * w));
    drag(slow->slider(), {at, at + w / 5, at});
    EXPECT_DOUBLE_EQ(slow->slider()->value(), start);
    EXPECT_EQ(counter.writes, 0);
    EXPECT_FALSE(scene.inUndoGroup());
}

TEST_F(ScalarRow, TemperatureSliderTakesTheTemperaturesColour) {
    Node temperature = make("temperature", "t");
    ScalarUI* r = row<ScalarUI>(temperature.input("value"));
    const auto c = temperature.output("outColor").asRgba(nullptr);
    // Clamps before rounding, since a channel may exceed 1: 1.2 * 255 = 306 becomes 255.
    auto channel = [](double x) { return static_cast<int>(std::lround(std::clamp(x * 255, 0.0, 255.0))); };
    EXPECT_EQ(r->slider()->color(), QColor(channel(c.r), channel(c.g), channel(c.b), channel(c.a)));

    // Set on the node, not through the row, so the slider has to pick up the new colour by itself.
    ASSERT_TRUE(temperature.input("value").setReal(1500));
    const auto warm = temperature.output("outColor").asRgba(nullptr);
    EXPECT_EQ(r->slider()->color(),
              QColor(channel(warm.r), channel(warm.g), channel(warm.b), channel(warm.a)));
    // Without a real difference in blue, a slider that kept its old colour could pass.
    EXPECT_NE(warm.b, c.b);
}

TEST_F(ScalarRow, NoLimitsGiveTheUnitRange) {
    ScalarUI* r = row<ScalarUI>(make("rowInputs", "n").input("free"));
    EXPECT_DOUBLE_EQ(r->slider()->minimum(), 0);
    EXPECT_DOUBLE_EQ(r->slider()->maximum(), 1);
    EXPECT_DOUBLE_EQ(r->slider()->softMinimum(), 0);
    EXPECT_DOUBLE_EQ(r->slider()->softMaximum(), 1);
    EXPECT_TRUE(r->slider()->completeEdits());
}
