/*
 * Checks the colour row on real nodes, comparing the label and tooltip of its button, the value
 * stored in the input and the scene's undo list. Edits arrive by two ways: a colour dialog opened
 * by clicking the button, or a colorDrop signal emitted on it. The dialog is modal, so a test sets
 * `act` and starts the poller before the click; the timer then works the dialog while the click is
 * still running.
 */
#include "korvel_gui/autoui/rgba_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "korvel_gui/controls/color_button.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::ColorButton;
using hl::gui::RgbaUI;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Rgba;

namespace {

// Supplies the dialog handler; `act` is replaced between clicks while the same poller keeps
// running.
class RgbaRow : public korvel_gui_test::RowFixture {
protected:
    // Runs `act` on the colour dialog once it is open.
    std::function<void(QColorDialog*)> act;
    // Declared after `act`, so it is destroyed first and no tick can reach a dead handler.
    QTimer poller;
    void watchDialogs() {
        poller.setInterval(1);
        QObject::connect(&poller, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
                // Runs on each tick that finds a colour dialog, so `act` has to end with accept or
                // reject; nothing else here closes the dialog.
                if (act) act(d);
            }
        });
        poller.start();
    }
};

}  // namespace

TEST_F(RgbaRow, NumbersFollowTheInputSpace) {
    Node node = make("rowInputs", "n");
    node.input("tint").setRgba({0.5, 0.25, 1, 0.5});
    RgbaUI* r = row<RgbaUI>(node.input("tint"));
    EXPECT_EQ(r->colorButton()->toolTip(), QStringLiteral("Input space: sRGB (display)"));
    // In display space the label is four whole numbers, hence no decimal point; in linear space it
    // has four decimals.
    EXPECT_FALSE(r->colorButton()->label().contains(QChar('.')));
    EXPECT_EQ(r->colorButton()->label().split(' ').size(), 4);
    r->setInputSpace("linear");
    r->update();
    EXPECT_EQ(r->colorButton()->label(), QStringLiteral("0.5000 0.2500 1.0000 0.5000"));
    EXPECT_EQ(r->colorButton()->toolTip(), QStringLiteral("Input space: linear"));
    // The swatch is opaque while its text keeps the alpha.
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage shot = r->colorButton()->grab().toImage();
    // The position is taken from the size of the grabbed image, so it stays an eighth in from the
    // left at any pixel ratio.
    EXPECT_EQ(qAlpha(shot.pixel(shot.width() / 8, shot.height() / 2)), 255);
    // Alpha 0.5 becomes 0.5 * 255 = 127.5, rounded to 128.
    EXPECT_EQ(r->colorButton()->color().alpha(), 128);

    Node source = make("rowOutputs", "src");
    // The connection is made before the row is built, so the row starts out with its editing
    // controls hidden.
    ASSERT_TRUE(node.input("tint").connect(source.output("outColor")));
    RgbaUI* connected = row<RgbaUI>(node.input("tint"));
    EXPECT_FALSE(shown(connected->colorButton()));
    EXPECT_FALSE(shown(connected->inputSpaceButton()));
}

TEST_F(RgbaRow, DialogCancelsAsOneUndoAndAcceptsAsOneGroup) {
    Node node = make("rowInputs", "n");
    node.input("tint").setRgba({0.2, 0.2, 0.2, 1});
    RgbaUI* r = row<RgbaUI>(node.input("tint"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    watchDialogs();
    // Baseline for both dialogs: the cancelled one must leave the count as it is, the accepted one
    // adds exactly one.
    const size_t steps = scene.undoList().size();
    act = [](QColorDialog* d) {
        // A colour is chosen before the reject, so cancelling has an edit to take back.
        d->setCurrentColor(QColor(0, 0, 255));
        d->reject();
    };
    r->colorButton()->click();
    EXPECT_EQ(node.input("tint").asRgba(false), (Rgba{0.2, 0.2, 0.2, 1}));
    EXPECT_EQ(scene.undoList().size(), steps);
    EXPECT_FALSE(scene.inUndoGroup());

    act = [](QColorDialog* d) {
        // Two changes in one dialog, which still have to end up as a single undo entry.
        d->setCurrentColor(QColor(255, 0, 0));
        d->setCurrentColor(QColor(0, 0, 255));
        d->accept();
    };
    r->colorButton()->click();
    const Rgba v = node.input("tint").asRgba(false);
    // Pure blue has only the channel values 0 and 1, which are equal in display and linear space,
    // so the expected numbers need no conversion.
    EXPECT_NEAR(v.b, 1, 1e-9);
    EXPECT_NEAR(v.r, 0, 1e-9);
    EXPECT_EQ(scene.undoList().size(), steps + 1);

    // The same colour again is no change.
    Rgba same;
    EXPECT_FALSE(r->acceptColor(QColor(0, 0, 255), same));
    // One 8-bit step in blue, 255 to 254, already counts as a change.
    EXPECT_TRUE(r->acceptColor(QColor(0, 0, 254), same));
}

TEST_F(RgbaRow, DropsTakeColoursOnly) {
    Node node = make("rowInputs", "n");
    RgbaUI* r = row<RgbaUI>(node.input("tint"));
    emit r->colorButton()->colorDrop(QColor(255, 255, 255, 255));
    EXPECT_EQ(node.input("tint").asRgba(false), (Rgba{1, 1, 1, 1}));

    QMimeData text;
    // The text names a colour, but the mime data holds no colour data, and that decides.
    text.setText(QStringLiteral("red"));
    QDragEnterEvent refused(QPoint(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r->colorButton(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    QMimeData colour;
    colour.setColorData(QColor(1, 2, 3));
    QDragEnterEvent taken(QPoint(2, 2), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r->colorButton(), &taken);
    EXPECT_TRUE(taken.isAccepted());
}

// The undo and redo lists name a colour edit with the numbers the row shows (display space,
// 0..255), not the stored linear values: one form for one colour. Dialog and drop alike.
TEST_F(RgbaRow, UndoTextsWriteTheColourAsTheRowDoes) {
    Node node = make("rowInputs", "n");
    node.input("tint").setRgba({0.0078, 0.0273, 0.2627, 1});  // sRGB 23 46 140
    RgbaUI* r = row<RgbaUI>(node.input("tint"));
    const std::string name = std::string(node.label().buf()) + " : " +
                             node.input("tint").label().buf() + " = ";
    // Taken before any edit, because an undo entry shows the colour that undoing brings back.
    const std::string before = name + r->colorButton()->label().toStdString();
    ASSERT_EQ(r->colorButton()->label().split(' ').size(), 4);
    // Guards the test itself: 0.0078, 0.0273 and 0.2627 times 255 round to 2, 7 and 67, so this
    // label would mean that the linear values are shown unconverted.
    ASSERT_NE(r->colorButton()->label(), QStringLiteral("2 7 67 255"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    watchDialogs();
    act = [](QColorDialog* d) {
        d->setCurrentColor(QColor(200, 10, 10));
        d->setCurrentColor(QColor(255, 0, 0));
        d->accept();
    };
    r->colorButton()->click();
    EXPECT_EQ(r->colorButton()->label(), QStringLiteral("255 0 0 255"));
    ASSERT_FALSE(scene.undoList().empty());
    EXPECT_EQ(std::string(scene.undoList().front().buf()), before);
    ASSERT_TRUE(scene.undo(1));
    ASSERT_FALSE(scene.redoList().empty());
    // The redo entry carries the final colour; the intermediate 200 10 10 appears nowhere.
    EXPECT_EQ(std::string(scene.redoList().front().buf()), name + "255 0 0 255");

    emit r->colorButton()->colorDrop(QColor(0, 128, 255, 255));
    // The undo above restored the old colour, so the drop starts from the same text as the dialog
    // did.
    EXPECT_EQ(std::string(scene.undoList().front().buf()), before);
    ASSERT_TRUE(scene.undo(1));
    EXPECT_EQ(std::string(scene.redoList().front().buf()), name + "0 128 255 255");
}

TEST_F(RgbaRow, BorderColourKeepsTheTexturesSpace) {
    Node tex = make("fileTexture", "t");
    tex.input("borderColor").setRgba({0.5, 0.5, 0.5, 1});
    tex.input("colorSpace").setString("linear");
    RgbaUI* linear = row<RgbaUI>(tex.input("borderColor"));
    EXPECT_EQ(linear->colorButton()->label(), QStringLiteral("0.5000 0.5000 0.5000 1.0000"));
    EXPECT_FALSE(shown(linear->inputSpaceButton()));

    tex.input("colorSpace").setString("sRGB");
    // A new row for the same stored 0.5, now read as sRGB: 0.5 * 255 = 127.5 gives 128 with no
    // further curve applied.
    RgbaUI* srgb = row<RgbaUI>(tex.input("borderColor"));
    EXPECT_EQ(srgb->colorButton()->label(), QStringLiteral("128 128 128 255"));
    // A picked display colour goes to linear and then to the texture's sRGB: white stays 1.
    const Rgba picked = srgb->pickedValue(QColor(255, 255, 255));
    EXPECT_NEAR(picked.r, 1, 1e-6);
    // White maps to 1 under either curve and cannot reveal a missing step. Mid grey can: 128 / 255
    // is about 0.502, but would be about 0.216 if left linear.
    const Rgba mid = srgb->pickedValue(QColor(128, 128, 128));
    EXPECT_NEAR(mid.r, 128 / 255.0, 1e-3);
}
