// The node editor's decorations: tabs of related nodes, the region row and the grating preview.
#include <gtest/gtest.h>

#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QThread>
#include <thread>

#include "hl/bufref.h"
#include "korvel_gui/autoui/expando.h"
#include "korvel_sdk/output.h"
#include "tests/korvel_gui/support/modal.h"
#include "tests/korvel_gui/support/node_editor_fixture.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Vec2;
using korvel_gui_test::NodeEditorScene;

using NodeEditorTabs = NodeEditorScene;
using NodeEditorRegion = NodeEditorScene;
using NodeEditorPreview = NodeEditorScene;

// Checks what the node editor adds around a node's attributes: tabs of related nodes, the region's
// Pick and Clear buttons, and the grating's preview image. A test shows a scene node by name, acts
// on a widget or an input, and then reads the editor and the scene's undo list. Preview pixels are
// compared with those of a second grating node that has the same inputs, so the expected image is
// computed and not stored. Equal widget pointers before and after an action prove that nothing was
// rebuilt.
const std::vector<std::string> kCameraTabs = {"Settings", "Camera", "Sensor",
                                              "Thin Lens", "Region", "Tonemapping"};

// Marks the checked tab with a star, as tabs() reports it: checked(kCameraTabs, 1) gives
// "Settings", "Camera*", "Sensor" and so on. The list is taken by value, so the constant stays
// unchanged.
std::vector<std::string> checked(std::vector<std::string> tips, size_t index) {
    tips[index] += "*";
    return tips;
}

TEST_F(NodeEditorTabs, ShownNodeDecidesTheTabs) {
    struct Case {
        const char* before;  // shown first, so that "tabs stay" is visible
        const char* shown;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> settingsTabs = {"Settings", "Camera", "Color Dome", "Sun",
                                                   "Beauty Pass"};
    // spareSensor shown after cam keeps cam's tabs with "Camera" still checked, while sensor,
    // which has a tab there, moves the check to "Sensor". wood ends up with no tabs even after
    // cam.
    const Case cases[] = {
        {"wood", "cam", checked(kCameraTabs, 1)},
        {"wood", "sensor", checked(kCameraTabs, 2)},
        {"cam", "spareSensor", checked(kCameraTabs, 1)},
        {"cam", "cam2", checked(kCameraTabs, 1)},
        {"wood", "settings", checked(settingsTabs, 0)},
        {"cam", "wood", {}},
    };
    for (const Case& c : cases) {
        show(c.before);
        show(c.shown);
        ASSERT_EQ(editor->node(), node(c.shown));
        // Deletes widgets left over from the node shown before, so that their tabs are not read as
        // current ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(tabs(), c.expected) << c.before << " then " << c.shown;
    }
}

TEST_F(NodeEditorTabs, ClickingATabShowsItsNodeAndTheCheckedTabRebuildsNothing) {
    show("cam");
    QList<QPushButton*> buttons = tabButtons();
    ASSERT_EQ(buttons.size(), 6);
    QWidget* panel = editor->attrsPanel();
    // Tab 1 is already the checked one. The click must not toggle it off, and the panel and
    // buttons must remain the same objects.
    buttons[1]->click();
    EXPECT_EQ(editor->attrsPanel(), panel);
    EXPECT_TRUE(buttons[1]->isChecked());
    EXPECT_EQ(tabButtons(), buttons);

    editor->disableSelectionRecording();
    buttons[3]->click();  // tabs push whatever the recording flag
    EXPECT_EQ(editor->node(), node("lens"));
    EXPECT_EQ(tabs(), checked(kCameraTabs, 3));
}

TEST_F(NodeEditorRegion, ClearZeroesTheRectangleInOneStep) {
    // Values other than zero, so that both the clearing and its undo can be seen.
    ASSERT_TRUE(node("region").input("size").set(Vec2{10.0, 20.0}));
    ASSERT_TRUE(node("region").input("offset").set(Vec2{1.0, 2.0}));
    // Drops the steps made by the setup, so that the list afterwards holds the button's step
    // alone.
    scene.clearUndo();
    show("region");
    QPushButton* pick = nullptr;
    QPushButton* clear = nullptr;
    // Both buttons share one object name and are told apart by their text.
    for (QPushButton* b : editor->attrsPanel()->findChildren<QPushButton*>("NodeCmdButton")) {
        if (b->text() == "Pick") pick = b;
        if (b->text() == "Clear") clear = b;
    }
    ASSERT_TRUE(pick && clear);
    EXPECT_EQ(pick->statusTip().toStdString(), "Use the mouse to pick a region rectangle.");
    EXPECT_EQ(clear->statusTip().toStdString(), "Clear the current region rectangle.");
    EXPECT_TRUE(editor->attrsPanel()->findChild<QLabel*>("AttrLabelSpacer"));
    EXPECT_TRUE(editor->attrsPanel()->findChild<QLabel*>("AttrRightSpacer"));

    clear->click();
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(node("region").input("size").asVec2(), (Vec2{0.0, 0.0}));
    EXPECT_EQ(node("region").input("offset").asVec2(), (Vec2{0.0, 0.0}));
    const hl::StringVector steps = scene.undoList();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_STREQ(steps.front().buf(), "Clear Region");
    // One undo brings back both size and offset, which shows that the two changes were recorded
    // together.
    ASSERT_TRUE(scene.undo());
    EXPECT_EQ(node("region").input("size").asVec2(), (Vec2{10.0, 20.0}));
    EXPECT_EQ(node("region").input("offset").asVec2(), (Vec2{1.0, 2.0}));
}

TEST_F(NodeEditorRegion, PickNeedsAnImageAndSetsTheContextsRectangleInOneStep) {
    show("region");
    QString boxText;
    // Armed before pickRegion, which waits inside its box. Any other kind of modal is closed too,
    // so the test fails on the empty text instead of hanging.
    korvel_gui_test::answerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box) boxText = box->windowTitle() + "|" + box->text();
        modal->close();
    });
    editor->pickRegion();
    EXPECT_EQ(boxText.toStdString(),
              "Pick region|Cannot pick a region because there is not yet any rendered image.");
    EXPECT_TRUE(scene.undoList().empty());

    // From here on the context reports a rendered image, so pickRegion goes on to ask it for a
    // rectangle; pickAnswers decides whether it gets one.
    ctx.currentPass = true;
    ctx.pickAnswers = false;
    editor->pickRegion();
    EXPECT_TRUE(scene.undoList().empty()) << "a cancelled pick records nothing";

    ctx.pickAnswers = true;
    editor->pickRegion();
    EXPECT_EQ(node("region").input("size").asVec2(), (Vec2{50.0, 60.0}));
    EXPECT_EQ(node("region").input("offset").asVec2(), (Vec2{3.0, 4.0}));
    const hl::StringVector steps = scene.undoList();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_STREQ(steps.front().buf(), "Set Region");
}

/// The grating's own image at 512, drawn by a node of the test scene.
QImage gratingAt512(hl::korvel_sdk::Scene scene, const Node& grating) {
    Node copy = scene.createNode("gratingFilter", "gratingCopy", "");
    // Copies the inputs to a second node, so that the shown grating is not touched. The name is
    // left out because the copy has its own.
    for (uint64_t i = 0; i < grating.inputCount(); ++i) {
        const hl::korvel_sdk::Input from = grating.input(i);
        if (from.name() != hl::String("name")) copy.input(from.name()).set(from);
    }
    // Set after the loop, which has just copied the grating's own resolution.
    copy.input("resolution").set(uint64_t(512));
    // Fills outBuffer from the inputs, so it has to come after the last of them is set and before
    // the buffer is read.
    copy.nodePrep();
    const hl::BufRef buffer = copy.output("outBuffer").asBuffer();
    QImage image;
    // Accepts only 262144 elements of three bytes each. Otherwise the image stays null, and a
    // comparison with a 512 preview then fails.
    if (buffer.count == 512u * 512u && buffer.typeSize() == 3) {
        image = QImage(512, 512, QImage::Format_RGB32);
        const auto* p = static_cast<const uint8_t*>(buffer.ptr) + buffer.offset;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x, p += 3) image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
    // Removed after the pixels were copied, so the returned image does not depend on the node's
    // buffer.
    scene.removeNode(copy);
    return image;
}

// Without a preview label the image is null. The conversion gives both sides of a comparison the
// same opaque alpha, so pixels differ by colour alone.
QImage shownPreview(const hl::gui::NodeEditor& editor) {
    if (!editor.previewLabel()) return QImage();
    return editor.previewLabel()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

/// Pixels that differ between two images of the same size, counted on every 8th line.
int differingPixels(const QImage& a, const QImage& b) {
    // -1 fails the checks for equal images as well as those for different ones, so a wrong size
    // cannot pass as either.
    if (a.size() != b.size()) return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); y += 8)
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

int litPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) lit += qRed(image.pixel(x, y)) > 0;
    return lit;
}

TEST_F(NodeEditorPreview, ShowsTheGratingImageAndRedrawsItInPlace) {
    show("grating");
    int groups = 0;
    for (hl::gui::Expando* g : editor->attrsPanel()->findChildren<hl::gui::Expando*>())
        groups += g->title() == "Filter Preview";
    EXPECT_EQ(groups, 1);
    const QImage first = shownPreview(*editor);
    ASSERT_EQ(first.size(), QSize(512, 512));
    const QImage expected = gratingAt512(scene, grating);
    ASSERT_FALSE(expected.isNull());
    // Two blank images would also compare as equal.
    EXPECT_GT(litPixels(expected), 0) << "the image has lines";
    EXPECT_EQ(differingPixels(first, expected), 0);

    QWidget* panel = editor->attrsPanel();
    hl::gui::Expando* group = editor->previewGroup();
    // The preview is expected to follow at once: no events are processed between this change and
    // the checks.
    ASSERT_TRUE(grating.input("type").set("parallel"));
    EXPECT_EQ(editor->attrsPanel(), panel);
    EXPECT_EQ(editor->previewGroup(), group);
    const QImage parallel = shownPreview(*editor);
    EXPECT_GT(differingPixels(parallel, first), 0);
    EXPECT_EQ(differingPixels(parallel, gratingAt512(scene, grating)), 0);
}

TEST_F(NodeEditorPreview, WideSpacingShowsTheTopLeftOfTheLargerImage) {
    ASSERT_TRUE(grating.input("lineSpacing").set(uint64_t(1024)));
    show("grating");
    const QImage shown = shownPreview(*editor);
    ASSERT_EQ(shown.size(), QSize(512, 512));
    // The preview node drew the 1024-square image: the same image read 1024 wide.
    Node copy = scene.createNode("gratingFilter", "wide", "");
    for (uint64_t i = 0; i < grating.inputCount(); ++i) {
        const hl::korvel_sdk::Input from = grating.input(i);
        if (from.name() != hl::String("name")) copy.input(from.name()).set(from);
    }
    copy.input("resolution").set(uint64_t(512));
    copy.nodePrep();
    const hl::BufRef buffer = copy.output("outBuffer").asBuffer();
    // With a line spacing of 1024 the node makes a 1024-square image although 512 was asked for.
    // The reads below rely on that size.
    ASSERT_EQ(buffer.count, 1024u * 1024u);
    const auto* bytes = static_cast<const uint8_t*>(buffer.ptr) + buffer.offset;
    int differing = 0;
    for (int y = 0; y < 512; y += 4)
        for (int x = 0; x < 512; ++x) {
            // Rows are 1024 pixels apart even though only 512 are compared: x = 2 in row 4 starts
            // at byte (4 * 1024 + 2) * 3 = 12294.
            const uint8_t* p = bytes + (uint64_t(y) * 1024 + x) * 3;
            differing += shown.pixel(x, y) != qRgb(p[0], p[1], p[2]);
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(NodeEditorPreview, AnEmptyBufferShowsNoPreview) {
    ASSERT_TRUE(grating.input("lineSpacing").set(uint64_t(0)));
    show("grating");
    EXPECT_EQ(editor->previewLabel(), nullptr);
    EXPECT_EQ(editor->previewGroup(), nullptr);
    // The attribute rows are still there; just the preview is left out.
    ASSERT_FALSE(rows().isEmpty());
}

TEST_F(NodeEditorPreview, AChangeOnAWorkerThreadArrivesThroughTheEventLoop) {
    show("grating");
    const QImage before = shownPreview(*editor);
    std::thread worker([this] { grating.input("type").set("parallel"); });
    // The change is complete once the thread has joined, so an old picture after this point means
    // that the update is still queued.
    worker.join();
    EXPECT_EQ(differingPixels(shownPreview(*editor), before), 0) << "not before the loop runs";
    // Processes events until the picture changes. Widgets may be touched only on the GUI thread,
    // so the redraw has to wait for its loop.
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return differingPixels(shownPreview(*editor), before) > 0; }));
    EXPECT_EQ(differingPixels(shownPreview(*editor), gratingAt512(scene, grating)), 0);
}

}  // namespace
