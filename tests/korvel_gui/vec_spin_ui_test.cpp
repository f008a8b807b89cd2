/*
 * Checks rows of spin boxes for inputs with three or four components: the unit, precision and
 * limits they show, and that an edit writes only the component typed into, once and as one undo
 * step. Edits are typed with key events through a small helper, and the result is read from the
 * node, not from the boxes, because a box may show something other than the stored value. Undo
 * counts are taken just before the edit, so the setup writes do not matter.
 */
#include "korvel_gui/autoui/vec_spin_ui.h"

#include <gtest/gtest.h>

#include <QTest>

#include "korvel_gui/controls/double_spin.h"
#include "tests/korvel_gui/support/vector_row_fixture.h"
#include "tests/korvel_gui/support/write_counter.h"

using hl::gui::DoubleSpin;
using hl::gui::Vec3UI;
using hl::gui::Vec4UI;
using hl::korvel_sdk::Node;
using Vec3 = hl::math::VecT<3, double>;
using Vec4 = hl::math::VecT<4, double>;

namespace {

class VecSpinRow : public korvel_gui_test::VectorRowFixture {};

// Selecting everything first makes the typed text replace the old number, and Return finishes the
// edit.
void typeInto(DoubleSpin* s, const QString& text) {
    s->setFocus();
    s->selectAll();
    QTest::keyClicks(s, text);
    QTest::keyClick(s, Qt::Key_Return);
}

}  // namespace

TEST_F(VecSpinRow, UnitsPrecisionAndLimits) {
    Node node = make("vectorRows", "n");
    node.input("offsetM").setVec3({1.25, -2, 3});
    Vec3UI* r = row<Vec3UI>(node.input("offsetM"));
    ASSERT_EQ(r->components(), 3);
    EXPECT_EQ(r->spin(0)->suffix(), QStringLiteral(" m"));
    EXPECT_EQ(r->spin(0)->decimals(), 2);
    // The text is the number at two decimals followed by the suffix.
    EXPECT_EQ(r->spin(0)->text(), QStringLiteral("1.25 m"));
    EXPECT_DOUBLE_EQ(r->spin(1)->value(), -2);
    EXPECT_DOUBLE_EQ(r->spin(2)->minimum(), -100);
    EXPECT_DOUBLE_EQ(r->spin(2)->maximum(), 100);
    Vec4UI* q = row<Vec4UI>(node.input("weights"));
    EXPECT_EQ(q->components(), 4);
    // An input without a unit must show no suffix at all.
    EXPECT_TRUE(q->spin(3)->suffix().isEmpty());
}

// Focus passing through leaves a stored value the spin boxes cannot show; an edit writes only
// its own component.
TEST_F(VecSpinRow, OnlyTheEditedComponentIsWritten) {
    Node node = make("vectorRows", "n");
    node.input("unitBox").setVec3({5, -3, 0.5});
    Vec3UI* r = row<Vec3UI>(node.input("unitBox"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const size_t steps = scene.undoList().size();
    for (int i = 0; i < 3; ++i) {
        r->spin(i)->setFocus();
        // Emitted by hand so that each box reports a finished edit although nothing was typed. A
        // row that wrote back what its boxes show would change 5 and -3 here.
        emit r->spin(i)->editingFinished();
    }
    EXPECT_EQ(node.input("unitBox").asVec3(false), (Vec3{5, -3, 0.5}));
    EXPECT_EQ(scene.undoList().size(), steps);

    // Only the middle component changes; the 5 beside it must survive although its box cannot show
    // it.
    typeInto(r->spin(1), QStringLiteral("0.25"));
    EXPECT_EQ(node.input("unitBox").asVec3(false), (Vec3{5, 0.25, 0.5}));

    // A position input uses the same row type but is set and read through the Pos3 calls, so the
    // single-component write is checked for it separately.
    node.input("where").setPos3({0.25, 2, 3});
    Vec3UI* p = row<Vec3UI>(node.input("where"));
    typeInto(p->spin(0), QStringLiteral("0.75"));
    EXPECT_EQ(node.input("where").asPos3(false), (hl::math::PosT<3, double>{0.75, 2, 3}));
}

TEST_F(VecSpinRow, TypedValueIsWrittenOnceAsItsOwnUndoStep) {
    Node node = make("vectorRows", "n");
    node.input("weights").setVec4({0.5, 2, 3, 4});
    Vec4UI* r = row<Vec4UI>(node.input("weights"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    korvel_gui_test::WriteCounter counter(observer, node.input("weights"));
    const size_t steps = scene.undoList().size();
    typeInto(r->spin(0), QStringLiteral("0.125"));
    r->spin(1)->setFocus();  // the focus leaving finishes the edit once more
    EXPECT_EQ(node.input("weights").asVec4(false), (Vec4{0.125, 2, 3, 4}));
    // Return and the loss of focus both finish the edit. The second finds the value already
    // stored, so there is one write and one undo step.
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_FALSE(scene.inUndoGroup());
}
