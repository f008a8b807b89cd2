/*
 * Checks the editor row of a two-component input: what a slider move writes to the node, how the
 * lock button ties both components to a ratio, and how a wheel turn ends up in the undo list. Most
 * moves are replayed as the signals a slider sends, and the outcome is read from the node as well
 * as from the sliders. The stored value is also set directly on the node between moves, so a row
 * has to work from what the input holds now and not from what it held when the row was built.
 */
#include "korvel_gui/autoui/vec2_ui.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "korvel_gui/controls/numeric_slider.h"
#include "tests/korvel_gui/support/vector_row_fixture.h"
#include "tests/korvel_gui/support/write_counter.h"

using hl::gui::NumericSlider;
using hl::gui::Vec2UI;
using hl::korvel_sdk::Node;
using Vec2 = hl::math::VecT<2, double>;

namespace {

class Vec2Row : public korvel_gui_test::VectorRowFixture {
protected:
    // What a drag of the slider to `value` sends.
    static void move(NumericSlider* s, double value) {
        // The old value must go out before setValue() replaces it; afterwards value() would
        // already return the new one.
        emit s->aboutToChange(s->value());
        s->setValue(value);
        emit s->changed(value);
    }
};

}  // namespace

TEST_F(Vec2Row, LockedRatioFollowsTheMovedSliderWithinTheLimits) {
    Node cam = make("camera", "cam");
    cam.input("resolution").setVec2({200, 100});
    Vec2UI* r = row<Vec2UI>(cam.input("resolution"));
    ASSERT_TRUE(r->stacked());
    r->lockButton()->setChecked(true);
    // The ratio is 2:1, so Y = 6000 would need X = 12000. X stops at 10000 and Y is pulled back to
    // 5000: the ratio is kept and the requested value gives way.
    move(r->sliderY(), 6000);
    EXPECT_EQ(cam.input("resolution").asVec2(false), (Vec2{10000, 5000}));
    EXPECT_DOUBLE_EQ(r->sliderX()->value(), 10000);
    EXPECT_DOUBLE_EQ(r->sliderY()->value(), 5000);
    // An undo group left open here would take in later, unrelated writes.
    EXPECT_FALSE(scene.inUndoGroup());

    cam.input("resolution").setVec2({200, 100});
    r->lockButton()->setChecked(false);
    // Unlocked, Y takes the full 6000 and X stays at 200.
    move(r->sliderY(), 6000);
    EXPECT_EQ(cam.input("resolution").asVec2(false), (Vec2{200, 6000}));

    Node n = make("vectorRows", "n");
    n.input("size").setVec2({2, 1});
    Vec2UI* size = row<Vec2UI>(n.input("size"));
    size->lockButton()->setChecked(true);
    // With 2:1 locked, X = 8 gives Y = 4. The later Y = 6 would need X = 12, so the pair ends at
    // 10 and 5.
    move(size->sliderX(), 8);
    EXPECT_EQ(n.input("size").asVec2(false), (Vec2{8, 4}));
    n.input("size").setVec2({2, 1});
    move(size->sliderY(), 6);
    EXPECT_EQ(n.input("size").asVec2(false), (Vec2{10, 5}));
    EXPECT_DOUBLE_EQ(size->sliderX()->value(), 10);

    // The lock was set at 2:1, but the stored value is now 1:1. Moving X to 7 must give 7 and 7,
    // not 3.5, so the ratio comes from the current value and not from the moment of locking.
    n.input("size").setVec2({5, 5});
    move(size->sliderX(), 7);
    EXPECT_EQ(n.input("size").asVec2(false), (Vec2{7, 7}));
}

TEST_F(Vec2Row, StackedNamesLabelsAndLockMemory) {
    Node cam = make("camera", "a");
    Vec2UI* first = row<Vec2UI>(cam.input("resolution"));
    ASSERT_GE(first->labels().size(), 2);
    const QString label = first->labels()[0]->text();
    EXPECT_TRUE(label.endsWith(QStringLiteral(" X"))) << label.toStdString();
    EXPECT_TRUE(first->labels()[1]->text().endsWith(QStringLiteral(" Y")));
    EXPECT_EQ(first->lockButton()->objectName(), QStringLiteral("LockRatioButton"));
    // The lock state carries over to rows built later, even for another node: "b" is built while
    // it is on, "c" after it was switched off.
    first->lockButton()->setChecked(true);
    Vec2UI* later = row<Vec2UI>(make("camera", "b").input("resolution"));
    EXPECT_TRUE(later->lockButton()->isChecked());
    first->lockButton()->setChecked(false);
    EXPECT_FALSE(row<Vec2UI>(make("camera", "c").input("resolution"))->lockButton()->isChecked());

    Node tex = make("raraTexform", "t");
    // The labels of this input end in U and V instead of X and Y.
    Vec2UI* uv = row<Vec2UI>(tex.input("offset"));
    ASSERT_GE(uv->labels().size(), 2);
    EXPECT_TRUE(uv->labels()[0]->text().endsWith(QStringLiteral(" U")));
    EXPECT_TRUE(uv->labels()[1]->text().endsWith(QStringLiteral(" V")));

    Node n = make("vectorRows", "n");
    // An unstacked row has no lock button on show, but its sliders stay.
    Vec2UI* flat = row<Vec2UI>(n.input("free2"));
    EXPECT_FALSE(flat->stacked());
    EXPECT_FALSE(shown(flat->lockButton()));
    EXPECT_TRUE(shown(flat->sliderX()));

    Vec2UI* hidden = row<Vec2UI>(tex.input("uvCoord"));
    EXPECT_FALSE(shown(hidden->sliderX()));
    EXPECT_FALSE(shown(hidden->sliderY()));
    EXPECT_FALSE(shown(hidden->lockButton()));
}

// Stored components the sliders cannot reach are shown and kept; only the moved one is written.
TEST_F(Vec2Row, UntouchedComponentsAreNeverRewritten) {
    Node n = make("vectorRows", "n");
    n.input("free2").setVec2({5, 5});
    Vec2UI* r = row<Vec2UI>(n.input("free2"));
    EXPECT_DOUBLE_EQ(r->sliderX()->value(), 5);
    EXPECT_DOUBLE_EQ(r->sliderY()->value(), 5);
    // Created after the initial write and the row, so neither of them is counted.
    korvel_gui_test::WriteCounter counter(observer, n.input("free2"));
    QSignalSpy emitted(r, &Vec2UI::valueChanged);
    // A move to the value already held must neither write nor signal.
    move(r->sliderY(), 5);
    EXPECT_EQ(counter.writes, 0);
    EXPECT_EQ(emitted.count(), 0);
    // Exactly one write follows, and Y keeps its 5 although only X was in the slider's reach.
    move(r->sliderX(), 0.25);
    EXPECT_EQ(n.input("free2").asVec2(false), (Vec2{0.25, 5}));
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(emitted.count(), 1);
}

TEST_F(Vec2Row, WheelBurstClosesItsUndoGroup) {
    Node n = make("vectorRows", "n");
    n.input("size").setVec2({2, 1});
    Vec2UI* r = row<Vec2UI>(n.input("size"));
    host.show();
    host.activateWindow();
    // Keyboard focus needs an active window and may arrive late, so both are waited for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QWidget* edit = r->sliderX()->lineEdit();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    const size_t steps = scene.undoList().size();
    QSignalSpy changed(r->sliderX(), &NumericSlider::changed);
    const QPointF at(5, 5);
    // An angle delta of 120 is one notch of a common mouse wheel, upwards.
    QWheelEvent e(at, edit->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &e);
    // wait() counts only signals that arrive while it runs, so the change is expected some time
    // after the wheel event has been handled, not during it.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(scene.inUndoGroup());
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_GT(n.input("size").asVec2(false).x, 2);
    // A later write to another input must become a step of its own; a group still open would have
    // absorbed it.
    n.input("unitBox").setVec3({0.5, 0.5, 0.5});
    EXPECT_EQ(scene.undoList().size(), steps + 2);
}
