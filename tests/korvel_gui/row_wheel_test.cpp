// The mouse wheel over a panel of attribute rows: a row takes it only while it has the keyboard
// focus; otherwise the panel scrolls and no value changes. The wheel is delivered the way the
// window system delivers it (spontaneous, to the widget under the pointer), so that the
// application's focus rules and the propagation to the parents take part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <string>

#include "korvel_gui/autoui/enum_combo_box.h"
#include "korvel_gui/autoui/enum_ui.h"
#include "korvel_gui/autoui/rgba_ui.h"
#include "korvel_gui/autoui/scalar_ui.h"
#include "korvel_gui/autoui/vec_spin_ui.h"
#include "korvel_gui/controls/color_button.h"
#include "korvel_gui/controls/double_spin.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "tests/korvel_gui/support/vector_row_fixture.h"

namespace {

using hl::korvel_sdk::Node;

/// One notch down over the middle of `over`, sent to the deepest widget there.
void userWheel(QWidget* window, QWidget* over) {
    const QPoint inWindow = over->mapTo(window, over->rect().center());
    QWidget* target = window->childAt(inWindow);
    if (!target) target = window;
    const QPointF local = target->mapFrom(window, inWindow);
    QWheelEvent e(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent would clear the mark that makes the application propagate the wheel.
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::instance()->notify(target, &e);
}

class RowWheel : public korvel_gui_test::VectorRowFixture {
protected:
    QScrollArea area;
    QLineEdit* elsewhere = new QLineEdit(&host);
    Node node;

    void SetUp() override {
        VectorRowFixture::SetUp();
        node = make("rowInputs", "n");
        area.setWidget(&host);
        area.resize(440, 300);
        area.show();
        area.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    }
    void TearDown() override {
        area.takeWidget();  // the fixture owns the panel
        VectorRowFixture::TearDown();
    }
    QScrollBar* bar() const { return area.verticalScrollBar(); }
    /// After the rows: a field that can hold the focus, and room below, far taller than the view.
    void finishPanel() {
        column->addWidget(elsewhere);
        column->addStretch(1);
        host.resize(420, 1600);
        QApplication::processEvents();
    }
};

TEST_F(RowWheel, WithoutFocusTheWheelScrollsThePanelAndChangesNoRow) {
    Node vectors = make("vectorRows", "v");
    auto* choice = row<hl::gui::EnumUI>(node.input("mode"));
    auto* scalar = row<hl::gui::ScalarUI>(node.input("amount"));
    auto* colour = row<hl::gui::RgbaUI>(node.input("tint"));
    auto* vector = row<hl::gui::Vec3UI>(vectors.input("offsetM"));
    finishPanel();
    ASSERT_GT(bar()->maximum(), 0);

    struct Case {
        const char* what;
        QWidget* under;
        std::function<std::string()> value;
    };
    const Case cases[] = {
        {"choice", choice->comboBox(), [&] { return std::to_string(node.input("mode").asInt(false)); }},
        {"numeric slider", scalar->slider(), [&] { return std::to_string(node.input("amount").asReal(false)); }},
        {"numeric field", scalar->slider()->findChild<hl::gui::NumericLineEdit*>(),
         [&] { return std::to_string(node.input("amount").asReal(false)); }},
        {"colour", colour->colorButton(), [&] {
             const auto c = node.input("tint").asRgba(false);
             return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
         }},
        {"spin box", vector->findChild<hl::gui::DoubleSpin*>(), [&] {
             const auto v = vectors.input("offsetM").asVec3(false);
             return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.under, nullptr);
        elsewhere->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere->hasFocus(); }));
        bar()->setValue(0);
        const std::string before = c.value();
        const size_t steps = scene.undoList().size();
        userWheel(&area, c.under);
        QApplication::processEvents();
        EXPECT_GT(bar()->value(), 0) << "the panel did not scroll";
        EXPECT_EQ(c.value(), before);
        EXPECT_EQ(scene.undoList().size(), steps);
        EXPECT_FALSE(c.under->hasFocus());
    }
}

TEST_F(RowWheel, AFocusedChoiceTakesTheWheelAsOneStep) {
    auto* choice = row<hl::gui::EnumUI>(node.input("mode"));
    finishPanel();
    const int before = choice->comboBox()->currentIndex();
    ASSERT_LT(before + 1, choice->comboBox()->count());
    choice->comboBox()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return choice->comboBox()->hasFocus(); }));
    const size_t steps = scene.undoList().size();
    userWheel(&area, choice->comboBox());
    EXPECT_EQ(choice->comboBox()->currentIndex(), before + 1);
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_EQ(bar()->value(), 0);
}

}  // namespace
