// Drag-to-scroll on a scroll area with synthetic mouse events.
#include "korvel_gui/windows/grab_scroll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

struct GrabScrollTest : ::testing::Test {
    QWidget window;  // a child's cursor can be unset, a window's stays
    // Declared after the window, the area is destroyed first and takes itself out of its parent,
    // so the window does not delete a member.
    QScrollArea area{&window};
    QScrollBar* bar = nullptr;

    void SetUp() override {
        auto* content = new QWidget;
        // Content 2000 high in an area 200 high gives a range of about 1800, so the values reached
        // below, 290 to 320, are not clamped at either end.
        content->setFixedSize(200, 2000);
        area.setWidget(content);
        area.resize(220, 200);
        window.resize(240, 220);
        // The bar's range is worked out by the layout, so the window is shown before the maximum
        // is read.
        window.show();
        bar = area.verticalScrollBar();
        ASSERT_GT(bar->maximum(), 500);
        bar->setValue(300);
    }

    bool send(QEvent::Type type, QPointF pos) {
        // As in Qt's own events, a move names no button as its cause but reports the left one as
        // held, while a release names the left button and reports none held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, pos, area.mapToGlobal(pos), button, held, Qt::NoModifier);
        // The event goes to the area and not to its viewport, since the filter handles only the
        // former. The result tells whether it was consumed.
        return QApplication::sendEvent(&area, &event);
    }
    bool handCursor(Qt::CursorShape shape) {
        // The attribute is tested first because cursor() falls back to the parent's cursor when
        // the widget has none of its own.
        return area.testAttribute(Qt::WA_SetCursor) && area.cursor().shape() == shape;
    }
};

TEST_F(GrabScrollTest, DragsAfterMoreThanFourPixelsAndScrollsByMinusDy) {
    hl::gui::GrabScroll grab(&area);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    send(QEvent::MouseButtonPress, {50, 50});
    send(QEvent::MouseMove, {52, 52});  // |dx| + |dy| = 4: not yet
    EXPECT_FALSE(area.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(bar->value(), 300);
    EXPECT_TRUE(send(QEvent::MouseMove, {52.5, 52}));  // 4.5: the drag starts, consumed
    EXPECT_TRUE(handCursor(Qt::OpenHandCursor));
    EXPECT_EQ(bar->value(), 300) << "starting moves nothing";

    EXPECT_TRUE(send(QEvent::MouseMove, {52.5, 62.7}));  // dy = +10 (integer positions)
    // The position 62.7 counts as 62, and 62 - 52 = 10, so 300 falls to 290; rounding to 63 would
    // give 289.
    EXPECT_EQ(bar->value(), 290);
    EXPECT_TRUE(handCursor(Qt::ClosedHandCursor));
    send(QEvent::MouseMove, {40, 32});  // dy = -30
    // Each step is measured from the previous move, not from the press: 32 - 62 = -30, so 290
    // rises to 320.
    EXPECT_EQ(bar->value(), 320);

    EXPECT_TRUE(send(QEvent::MouseButtonRelease, {40, 32})) << "a release ends the drag";
    EXPECT_FALSE(area.testAttribute(Qt::WA_SetCursor));
    send(QEvent::MouseMove, {40, 200});
    EXPECT_EQ(bar->value(), 320) << "moves after the release do not scroll";

    // The next press starts afresh from its own position: 3 pixels from it is no drag, though
    // far from the first press.
    send(QEvent::MouseButtonPress, {100, 150});
    send(QEvent::MouseMove, {102, 151});
    EXPECT_FALSE(area.testAttribute(Qt::WA_SetCursor));
    // |4| + |1| = 5 is past the limit of 4, so the drag starts.
    send(QEvent::MouseMove, {104, 151});
    EXPECT_TRUE(handCursor(Qt::OpenHandCursor));
    send(QEvent::MouseButtonRelease, {104, 151});
}

TEST_F(GrabScrollTest, AClickWithoutMovingPassesOnAndOtherObjectsAreIgnored) {
    hl::gui::GrabScroll grab(&area);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The filter is called directly, so its own answer is seen and not that of the widget behind
    // it.
    EXPECT_FALSE(grab.eventFilter(&area, &press));
    EXPECT_FALSE(grab.eventFilter(&area, &release)) << "no drag: the release passes on";
    EXPECT_EQ(bar->value(), 300);

    QMouseEvent far(QEvent::MouseMove, QPointF(90, 90), QPointF(90, 90), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QObject other;
    EXPECT_FALSE(grab.eventFilter(&other, &press));
    EXPECT_FALSE(grab.eventFilter(area.viewport(), &press));
    // Had the press on the viewport been taken, this move, 80 + 80 = 160 away, would start a drag
    // and return true.
    EXPECT_FALSE(grab.eventFilter(area.viewport(), &far)) << "only the area's own events";
}

}  // namespace
