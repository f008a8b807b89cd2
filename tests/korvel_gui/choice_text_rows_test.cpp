/*
 * Tests the rows for switches, enumerations and text in both directions: what a user's choice
 * writes to the input, and how a change of the input is shown. Signal spies and the length of the
 * undo list tell a real write from a mere refresh, so both are read before the action they judge.
 * Work that rows put off, such as rebuilding the editor, closing a list or moving the focus, is
 * awaited through the event loop. Connected inputs are covered too, since their editors must stay
 * hidden.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "korvel_gui/autoui/bool_ui.h"
#include "korvel_gui/autoui/enum_combo_box.h"
#include "korvel_gui/autoui/enum_ui.h"
#include "korvel_gui/autoui/string_ui.h"
#include "korvel_gui/autoui/text_ui.h"
#include "korvel_gui/controls/toggle_button.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::BoolUI;
using hl::gui::EnumComboBox;
using hl::gui::EnumUI;
using hl::gui::StringUI;
using hl::gui::TextUI;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

class ChoiceRow : public korvel_gui_test::RowFixture {
protected:
    // Counts all refresh requests the editor has received so far. Tests compare it with an earlier
    // count and don't rely on it starting at zero.
    int refreshes() const {
        return static_cast<int>(std::count_if(editor->told.begin(), editor->told.end(),
                                              [](const std::string& t) {
                                                  return t.find("|refresh") != std::string::npos;
                                              }));
    }
};

// Sends a release without a press, because the combo box reacts to the release in its line edit.
// On a release the button is named as the cause but no longer counts as held, hence NoButton.
void release(QWidget* target) {
    const QPointF at(3, 3);
    QMouseEvent e(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

}  // namespace

TEST_F(ChoiceRow, ToggleWritesEachChoiceOnce) {
    Node node = make("rowInputs", "n");
    BoolUI* r = row<BoolUI>(node.input("enabled"));
    EXPECT_TRUE(r->toggle()->isChecked());
    QSignalSpy toggled(r, &BoolUI::toggleChanged);
    const size_t steps = scene.undoList().size();
    r->toggle()->click();
    EXPECT_FALSE(node.input("enabled").asBool(false));
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_EQ(toggled.count(), 1);
    ASSERT_TRUE(node.input("enabled").setBool(true));  // shown without writing back
    EXPECT_TRUE(r->toggle()->isChecked());
    // The count stays at 1: showing a change that came from the scene isn't a user's choice and
    // must not be announced as one.
    EXPECT_EQ(toggled.count(), 1);
}

TEST_F(ChoiceRow, ValuesOutsideTheEnumerationShowAsNotFound) {
    Node node = make("rowInputs", "n");
    EnumUI* mode = row<EnumUI>(node.input("mode"));
    EnumUI* level = row<EnumUI>(node.input("level"));
    EnumUI* flavour = row<EnumUI>(node.input("flavour"));
    EXPECT_EQ(mode->objectName(), QStringLiteral("EnumUI"));
    EXPECT_EQ(mode->comboBox()->currentText(), QStringLiteral("One"));
    EXPECT_EQ(mode->comboBox()->count(), 6);
    EXPECT_EQ(mode->comboBox()->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("Two"));
    EXPECT_EQ(flavour->comboBox()->currentText(), QStringLiteral("Sweet"));

    // The real value 2.75 appears as "2 (not found)": the fraction is cut off before the lookup,
    // where rounding would have given 3.
    struct Case {
        EnumUI* r;
        const char* input;
        double value;
        const char* shown;
    } cases[] = {{mode, "mode", 7, "7 (not found)"}, {level, "level", 2.75, "2 (not found)"}};
    for (const Case& c : cases) {
        Input in = node.input(c.input);
        // The input's own type picks the setter, because the table holds both numbers as double.
        // The 7 is written as an integer and 2.75 stays real.
        if (in.isInt()) {
            in.setInt(static_cast<int64_t>(c.value));
        } else {
            in.setReal(c.value);
        }
        // Makes the row read the input now, so the check doesn't depend on a notification having
        // arrived.
        c.r->showValue();
        EXPECT_EQ(c.r->comboBox()->currentText().toStdString(), c.shown) << c.input;
    }

    // Choosing writes the item's value as the input's type.
    QSignalSpy chosen(flavour, &EnumUI::currentIndexChanged);
    flavour->comboBox()->setCurrentIndex(1);
    // The stored string is the item's value, "sour", and not the label, which the box shows with a
    // capital as in "Sweet".
    EXPECT_EQ(std::string(node.input("flavour").asString(false).buf()), "sour");
    EXPECT_EQ(chosen.count(), 1);
    mode->comboBox()->setCurrentIndex(4);
    EXPECT_EQ(node.input("mode").asInt(false), 4);
}

TEST_F(ChoiceRow, QuickMaterialTypeRebuildsTheEditorOnceAfterTheSlot) {
    Node material = make("quickMaterial", "qm");
    EnumUI* r = row<EnumUI>(material.input("type"));
    ASSERT_GT(r->comboBox()->count(), 1);
    QSignalSpy chosen(r, &EnumUI::currentIndexChanged);
    const int before = refreshes();
    // Wraps round at the end, so the new index differs from the current one: with two items, 1
    // becomes 0. This needs the check for more than one item above; with a single item nothing
    // would change and no refresh would follow.
    const int next = (r->comboBox()->currentIndex() + 1) % r->comboBox()->count();
    r->comboBox()->setCurrentIndex(next);
    // Rebuilding here could destroy the row while its own handler is still running, so the request
    // has to come later, from the event loop.
    EXPECT_EQ(refreshes(), before);  // not inside the slot
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes() > before; }));
    // One more pass of the event loop lets a second queued refresh show up before the exact count
    // is checked.
    QTest::qWait(0);
    EXPECT_EQ(refreshes(), before + 1);
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(ChoiceRow, ColourSpaceRefillKeepsTheChoiceOrMarksItGone) {
    Node node = make("rowInputs", "n");
    EnumUI* space = row<EnumUI>(node.input("colorSpace"));
    EnumUI* mode = row<EnumUI>(node.input("mode"));
    EXPECT_EQ(space->comboBox()->currentText(), QStringLiteral("sRGB"));

    space->populate(true);
    EXPECT_EQ(space->comboBox()->currentText(), QStringLiteral("sRGB"));
    EXPECT_EQ(space->comboBox()->currentIndex(), 0);

    // A space the new configuration no longer has.
    space->comboBox()->setCurrentText(QStringLiteral("Rec2100"));
    // The list no longer offers this name. The refill must keep it visible with a mark instead of
    // quietly moving to another space.
    space->populate(true);
    EXPECT_EQ(space->comboBox()->currentText(), QStringLiteral("Rec2100 (not found)"));
    EXPECT_EQ(space->comboBox()->count(), 3);

    // This text matches no item and serves as a marker: a refill would replace it. The input's
    // value also stays at 1, so setting the text of the box writes nothing.
    mode->comboBox()->setCurrentText(QStringLiteral("kept"));
    mode->populate(true);  // not a "colorSpace" row: left alone
    EXPECT_EQ(mode->comboBox()->currentText(), QStringLiteral("kept"));
    EXPECT_EQ(node.input("mode").asInt(false), 1);
}

TEST(EnumComboBoxGuard, AClickThatClosesTheListDoesNotReopenIt) {
    QWidget window;
    auto* box = new EnumComboBox(&window);
    box->addItems({QStringLiteral("one"), QStringLiteral("two")});
    box->setGeometry(0, 0, 120, 24);
    window.resize(200, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The list lives in a window of its own, and its real visibility is checked there.
    // popupVisible() lags behind: after closing it stays true for a while, and that delay is the
    // guard under test.
    QWidget* popup = box->view()->window();

    release(box->lineEdit());
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
    EXPECT_TRUE(box->popupVisible());
    release(box->lineEdit());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }));
    // The list is already hidden, but the box still counts it as open and takes this click as
    // another close. Without the delay, the click that closes a list would open it again at once.
    release(box->lineEdit());  // within 250 ms of closing: closes (again), no reopening
    QTest::qWait(0);
    EXPECT_FALSE(popup->isVisible());
    // Waits for the guard to run out, after which a click opens the list again. The 5000 ms are
    // only an upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->popupVisible(); }, 5000));
    release(box->lineEdit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
    box->hidePopup();
}

TEST_F(ChoiceRow, ConnectedInputsHideTheirEditors) {
    Node source = make("rowOutputs", "src");
    Node node = make("rowInputs", "n");
    // The connections are made before the rows, so this covers the state a row takes when it is
    // built, not a change it is told about.
    ASSERT_TRUE(node.input("choice").connect(source.output("outBool")));
    ASSERT_TRUE(node.input("mode").connect(source.output("outInt")));
    ASSERT_TRUE(node.input("title").connect(source.output("outPath")));
    ASSERT_TRUE(node.input("data").connect(source.output("outPath")));
    EXPECT_FALSE(shown(row<BoolUI>(node.input("choice"))->toggle()));
    EXPECT_FALSE(shown(row<EnumUI>(node.input("mode"))->comboBox()));
    StringUI* title = row<StringUI>(node.input("title"));
    EXPECT_FALSE(shown(title->lineEdit()));
    // The hidden field must be empty as well, so the input's own text isn't kept behind the link.
    EXPECT_TRUE(title->lineEdit()->text().isEmpty());
    EXPECT_FALSE(shown(row<TextUI>(node.input("data"))->textEdit()));
}

TEST_F(ChoiceRow, OneLineTextWritesOnlyChangedTextAndKeepsAnEqualField) {
    Node node = make("rowInputs", "n");
    StringUI* r = row<StringUI>(node.input("title"));
    EXPECT_EQ(r->lineEdit()->text(), QStringLiteral("abc"));
    QSignalSpy written(r, &StringUI::textChanged);
    const size_t steps = scene.undoList().size();
    // Emits the signal that Enter or a loss of focus would cause, which spares the test from
    // needing an active window.
    emit r->lineEdit()->editingFinished();  // unchanged: nothing
    EXPECT_EQ(scene.undoList().size(), steps);
    EXPECT_EQ(written.count(), 0);

    ASSERT_TRUE(node.input("title").setString("ABC"));  // differs only in case: replaced
    EXPECT_EQ(r->lineEdit()->text(), QStringLiteral("ABC"));
    r->lineEdit()->setText(QStringLiteral("Grüße"));
    emit r->lineEdit()->editingFinished();
    // The text goes from the field to the input and back as UTF-8, so letters outside ASCII must
    // survive the conversion unchanged.
    EXPECT_EQ(std::string(node.input("title").asString(false).buf()), "Grüße");
    // Just one signal: neither the unchanged text nor the change made through the scene was
    // announced.
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.first().first().toString(), QStringLiteral("Grüße"));
}

TEST_F(ChoiceRow, MultiLineTextWritesAtFocusLossWithItsLineBreaks) {
    Node node = make("rowInputs", "n");
    TextUI* r = row<TextUI>(node.input("data"));
    // A second field that can take the focus, since the text is written when the editor loses it.
    auto* other = new QLineEdit(&host);
    column->addWidget(other);
    host.show();
    // Qt gives widgets the focus only in an active window, so the test waits for activation and
    // not merely for the window to be exposed.
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

    r->textEdit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r->textEdit()->hasFocus(); }));
    r->textEdit()->setPlainText(QStringLiteral("first line\nsecond line"));
    EXPECT_TRUE(node.input("data").asString(false).isEmpty());  // typing writes nothing
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r->textEdit()->hasFocus(); }));
    EXPECT_EQ(std::string(node.input("data").asString(false).buf()), "first line\nsecond line");

    // Read after the first write, so its undo step isn't counted. Gaining and losing the focus
    // without an edit must then add none.
    const size_t steps = scene.undoList().size();
    r->textEdit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r->textEdit()->hasFocus(); }));
    other->setFocus();  // unchanged: nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r->textEdit()->hasFocus(); }));
    EXPECT_EQ(scene.undoList().size(), steps);
}
