/*
 * Exercises attribute rows against a live scene: which controls appear as an input is connected,
 * disabled and cleared, which changes refresh which rows, and how rows treat undo groups, label
 * widths and link clicks. The tests create nodes in the fixture's scene, build a row over one
 * input, then change one side and read the other. Update counts are mostly compared with those of
 * a row that hears only the common refresh, because every edit refreshes all rows. The layout and
 * drag tests need the host window exposed first, since they depend on real widths.
 */
#include "korvel_gui/autoui/attr_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "korvel_gui/autoui/scalar_ui.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::AttrUI;
using hl::gui::ScalarUI;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using korvel_gui_test::CountingRow;

namespace {

// The tests fill this with bare braces, so the field order carries the meaning: {true, false,
// true, true, true, true} is a connected row with its editor hidden. All six are bool, so
// reordering them still compiles; change state() and the tests together with it.
struct RowState {
    bool label, editor, link, clear, disable, browse;
    bool operator==(const RowState&) const = default;
};

// GoogleTest uses this to print both sides of a failed comparison by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const RowState& s) {
    return os << "label " << s.label << " editor " << s.editor << " link " << s.link << " clear "
              << s.clear << " disable " << s.disable << " browse " << s.browse;
}

class AttrRow : public korvel_gui_test::RowFixture {
protected:
    RowState state(ScalarUI* r) {
        return {shown(r->label()),        shown(r->slider()),        shown(r->linkLabel()),
                shown(r->clearButton()),  shown(r->disableButton()), shown(r->browseButton())};
    }
};

}  // namespace

TEST_F(AttrRow, ConnectionStatesShowTheirControls) {
    Node source = make("rowOutputs", "src");
    Node target = make("rowInputs", "dst");
    ASSERT_TRUE(source.setDisplayName("Source"));
    Input amount = target.input("amount");
    ScalarUI* r = row<ScalarUI>(amount);
    EXPECT_EQ(state(r), (RowState{true, true, false, false, false, true}));
    EXPECT_EQ(r->label()->statusTip(), QStringLiteral("How much."));

    // The row exists before the connection is made, so the new state has to reach it through the
    // scene's notification. The link takes the editor's place, and the clear and disable buttons
    // appear.
    ASSERT_TRUE(amount.connect(source.output("outValue")));
    EXPECT_EQ(state(r), (RowState{true, false, true, true, true, true}));
    const QString full = QString::fromUtf8(
        (source.displayName() + " : " + source.output("outValue").label("auto")).buf());
    EXPECT_TRUE(r->linkLabel()->text().contains(QStringLiteral("src.outValue")) ||
                r->linkLabel()->text().contains(QStringLiteral("outValue")));
    // The bracketed ids are there because the display name "Source" differs from the id "src". The
    // next test covers the case where the texts agree.
    EXPECT_EQ(r->linkLabel()->statusTip(),
              QStringLiteral("Connected to %1 [src : outValue]").arg(full));
    EXPECT_EQ(r->disableButton()->toolTip(), QStringLiteral("Disable the connection."));

    r->disableButton()->click();  // disable: link and editor swap
    EXPECT_TRUE(amount.outputDisabled());
    // Disabling keeps the connection, so the clear and disable buttons stay while the editor
    // returns. That is the difference from an unconnected row, where both buttons are hidden.
    EXPECT_EQ(state(r), (RowState{true, true, false, true, true, true}));
    EXPECT_EQ(r->disableButton()->statusTip(), QStringLiteral("Disabled output: %1").arg(full));
    EXPECT_TRUE(r->disableButton()->isChecked());

    r->disableButton()->click();
    EXPECT_FALSE(amount.outputDisabled());
    EXPECT_EQ(state(r), (RowState{true, false, true, true, true, true}));
    EXPECT_EQ(r->disableButton()->toolTip(), QStringLiteral("Disable the connection."));

    r->clearButton()->click();
    EXPECT_FALSE(amount.connected());
    EXPECT_EQ(state(r), (RowState{true, true, false, false, false, true}));
}

TEST_F(AttrRow, StatusTipWithoutIdsWhenTheyMatchTheShownText) {
    Node source = make("rowOutputs", "src");
    Node target = make("rowInputs", "dst");
    Input amount = target.input("amount");
    // Display name and label equal to id and name: no bracketed id text.
    ASSERT_TRUE(source.setDisplayName("src"));
    ASSERT_TRUE(source.output("outValue").setLabel("outValue"));
    ASSERT_TRUE(amount.connect(source.output("outValue")));
    ScalarUI* r = row<ScalarUI>(amount);
    EXPECT_EQ(r->linkLabel()->statusTip(), QStringLiteral("Connected to src : outValue"));
}

TEST_F(AttrRow, InputsEditedOnlyThroughConnectionsShowNoValue) {
    Node node = make("rowInputs", "dst");
    CountingRow* normal = row<CountingRow>(node.input("normal"));
    EXPECT_FALSE(normal->showsValue());
    // Nothing is connected, yet the link label is shown: in place of an editor it carries a prompt
    // to select an output.
    EXPECT_TRUE(shown(normal->linkLabel()));
    EXPECT_TRUE(normal->linkLabel()->text().contains(QStringLiteral("goldenrod")));
    EXPECT_TRUE(normal->linkLabel()->text().contains(QStringLiteral("select output")));
    EXPECT_TRUE(normal->linkLabel()->text().contains(QStringLiteral("output-browse")));

    Node split = make("vectorToScalar", "split");
    Input vec2;
    // The input is found by its type, so the test doesn't depend on its name. If several matched,
    // the last would be used; if none did, the assertion below stops the test.
    for (const Input& in : split.inputs())
        if (in.type() == AttrType::Vec2) vec2 = in;
    ASSERT_TRUE(vec2);
    EXPECT_FALSE(row<CountingRow>(vec2)->showsValue());
    // The counter-case: a row class that hid the value of every input would fail here.
    EXPECT_TRUE(row<CountingRow>(node.input("uvScale"))->showsValue());
}

TEST_F(AttrRow, NotificationsRefreshTheRightRows) {
    Node source = make("rowOutputs", "src");
    Node target = make("rowInputs", "dst");
    ASSERT_TRUE(target.input("amount").connect(source.output("outValue")));
    CountingRow* linked = row<CountingRow>(target.input("amount"));
    CountingRow* tint = row<CountingRow>(target.input("tint"));
    // This row sits on a different node, to show that the colour space refresh isn't limited to
    // one node's rows.
    CountingRow* tint2 = row<CountingRow>(make("rowInputs", "other").input("tint"));
    CountingRow* plain = row<CountingRow>(target.input("free"));

    // Every edit ends an event group, which refreshes every row; what a row hears beyond that
    // shows against a row that hears nothing else.
    // A change on the connected node refreshes the link (and the row).
    const QString before = linked->linkLabel()->statusTip();
    // Both counters start from zero, so the common refresh cancels out in the difference. If the
    // end of the group adds 2 to each row and the rename one more to the linked row, 3 - 2 gives
    // the expected 1.
    plain->updates = linked->updates = 0;
    ASSERT_TRUE(source.setDisplayName("Renamed"));
    EXPECT_EQ(linked->updates - plain->updates, 1);
    EXPECT_NE(linked->linkLabel()->statusTip(), before);
    EXPECT_TRUE(linked->linkLabel()->statusTip().contains(QStringLiteral("Renamed")));

    // A change of any "colorSpace" input refreshes every Rgba row, and no other row.
    Node texture = make("fileTexture", "tex");
    tint->updates = tint2->updates = plain->updates = linked->updates = 0;
    // Either value will do, as long as one is accepted: "sRGB" is tried only when setting "linear"
    // returns false.
    ASSERT_TRUE(texture.input("colorSpace").setString("linear") ||
                texture.input("colorSpace").setString("sRGB"));
    EXPECT_EQ(tint->updates - plain->updates, 1);
    EXPECT_EQ(tint2->updates - plain->updates, 1);
    EXPECT_EQ(linked->updates, plain->updates);

    // The end of an event group refreshes the row, unless the row's own edit is open.
    plain->updates = 0;
    {
        // The group ends when this scope object is destroyed at the closing brace. Two inputs
        // change inside it, yet the row's total is 2, the cost of a single refresh, and not 4.
        hl::korvel_sdk::Scene::EventScope group(scene);
        target.input("free").setReal(0.75);
        target.input("amount").setReal(0.1);
    }
    EXPECT_EQ(plain->updates, 2);  // once, by update and refreshLink
    // Opens the row's own edit. While it is open the row ignores the end of a group, even though
    // its own input changes to 0.5 below, so a user's edit in progress isn't overwritten.
    plain->beginUndoGroup();
    plain->updates = 0;
    {
        hl::korvel_sdk::Scene::EventScope group(scene);
        target.input("free").setReal(0.5);
    }
    EXPECT_EQ(plain->updates, 0);
    // Balances beginUndoGroup, so the scene isn't left with an open group.
    plain->endUndoGroup("", "");
}

TEST_F(AttrRow, DeletingARowMidDragClosesItsGroupAsOneUndoStep) {
    Node node = make("rowInputs", "dst");
    ScalarUI* r = row<ScalarUI>(node.input("free"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Taken before the drag, so that the check at the end counts only the steps the drag adds.
    const size_t steps = scene.undoList().size();
    hl::gui::NumericSlider* slider = r->slider();
    // Sends the event straight to the slider and returns once it is handled. The left button
    // counts as held for the moves too, which makes them part of a drag.
    auto send = [&](QEvent::Type type, int x) {
        const QPointF at(x, 5);
        QMouseEvent e(type, at, slider->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(slider, &e);
    };
    send(QEvent::MouseButtonPress, slider->width() / 10);
    send(QEvent::MouseMove, slider->width() / 2);
    send(QEvent::MouseMove, slider->width() * 3 / 4);
    EXPECT_TRUE(scene.inUndoGroup());
    // No release is ever sent, so deleting the row is all that can close the group. A group left
    // open would swallow later edits into the same undo step.
    delete r;
    EXPECT_FALSE(scene.inUndoGroup());
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    // The last move was at three quarters of the width, which gives 0.75. The tolerance of 0.02
    // allows for positions in whole pixels.
    EXPECT_NEAR(node.input("free").asReal(false), 0.75, 0.02);
}

TEST_F(AttrRow, LabelsElideAtTheRightAndLinksInTheMiddle) {
    Node source = make("rowOutputs", "src");
    Node target = make("rowInputs", "dst");
    ASSERT_TRUE(source.setDisplayName(
        "A display name long enough to be shortened in the middle of the row"));
    ASSERT_TRUE(target.input("amount").connect(source.output("outValue")));
    ScalarUI* longLabel = row<ScalarUI>(target.input("longName"));
    // U+2026 is the ellipsis character. At the end of the text it shows that the label was cut on
    // the right.
    EXPECT_TRUE(longLabel->label()->text().endsWith(QChar(0x2026)));
    EXPECT_LT(longLabel->label()->text().size(),
              QStringLiteral("A long label that never fits the label column").size());

    ScalarUI* linked = row<ScalarUI>(target.input("amount"));
    host.resize(900, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::qWait(0);
    // The text at a width of 900 serves as the reference. It is read after a pass of the event
    // loop, so that pending layout work is done.
    const QString wide = linked->linkLabel()->text();
    host.resize(300, 200);
    // The text is shortened again only once the resize has been handled, so the test waits for it
    // to change instead of reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linked->linkLabel()->text() != wide; }));
    const QString narrow = linked->linkLabel()->text();
    EXPECT_TRUE(narrow.contains(QChar(0x2026)));
    // Cutting in the middle keeps the end of the text, where the output's name stands. Cutting on
    // the right would lose it.
    EXPECT_TRUE(narrow.contains(QStringLiteral("outValue")) || narrow.contains(QStringLiteral("Value")));
    EXPECT_LT(narrow.size(), wide.size());
}

TEST_F(AttrRow, SecondLabelGoesBelowAlignedRight) {
    CountingRow* r = row<CountingRow>(make("rowInputs", "dst").input("amount"));
    r->setLabel(1, QStringLiteral("Rotation"));
    ASSERT_EQ(r->labels().size(), 2);
    QLabel* second = r->labels()[1];
    EXPECT_EQ(second->text(), QStringLiteral("Rotation"));
    EXPECT_EQ(second->objectName(), QStringLiteral("AttrLabel"));
    // The value combines Qt's flags AlignVCenter (0x80), AlignHCenter (0x04) and AlignRight
    // (0x02). Two horizontal flags are set together, so a comparison with AlignRight and
    // AlignVCenter alone (0x82) would fail.
    EXPECT_EQ(static_cast<int>(second->alignment()), 0x86);
    r->removeLabel(1);
    EXPECT_EQ(r->labels().size(), 1);
    // The old pointer is still used here, so removeLabel must hide the label without deleting it
    // on the spot.
    EXPECT_FALSE(shown(second));
}

TEST_F(AttrRow, LinkClickSelectsTheConnectedNode) {
    Node source = make("rowOutputs", "src");
    Node target = make("rowInputs", "dst");
    ASSERT_TRUE(target.input("amount").connect(source.output("outValue")));
    CountingRow* r = row<CountingRow>(target.input("amount"));
    // Calls the link's handler directly with "node.output". The editor is told only the part
    // before the dot, together with the context "outputlink".
    r->outputLinkActivated(QStringLiteral("src.outValue"));
    ASSERT_FALSE(editor->told.empty());
    EXPECT_EQ(editor->told.back(), "src|outputlink");
}

TEST(AttrRowSizes, ComeFromTheBaseUnit) {
    const double u = hl::gui::util::baseUnit();
    // The casts cut off the fraction: a base unit of 10 gives a height of 28 from 28.5. Rounding
    // in the row would differ by one pixel.
    EXPECT_EQ(AttrUI::rowHeight(), static_cast<int>(2.85 * u));
    EXPECT_EQ(AttrUI::labelWidth(), static_cast<int>(11 * u));
}
