// The image viewer: how new images move the view, the painted image over its checker, the
// status line, picks in image pixels, the render region written to the camera, and camera
// drags as single undo steps.
#include "korvel_gui/controls/image_viewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "korvel_sdk/input.h"
#include "korvel_sdk/path.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_gui/support/viewer_support.h"

namespace {

using hl::gui::ImageViewer;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using korvel_gui_test::drag;
using korvel_gui_test::widgetPoint;

// fill() overwrites alpha too, so a transparent colour gives a transparent image and not a blend
// with the uninitialised pixels.
QImage filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

// The default 300 x 200 is the size behind the centring numbers in the tests. A failed ASSERT
// returns from this helper only, and the calling test carries on.
void showViewer(ImageViewer& viewer, QSize size = QSize(300, 200)) {
    viewer.resize(size);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
}

// The render panel changes size (docks opened or closed, the window resized): the image is
// centred in the new size at the zoom it had.
TEST(ImageViewer, AResizedViewerCentresItsImageAgain) {
    // The viewer is given this object's address, so the context is declared first and destroyed
    // last.
    korvel_gui_test::ViewerCtx ctx;
    ImageViewer viewer(&ctx, true, "beauty");
    showViewer(viewer);
    // Setting a scene drops the current image, so it has to come before setImage.
    viewer.setScene(Scene());
    viewer.setImage(filled(100, 50, Qt::red));
    // One wheel step of 120 doubles the zoom. The small shift then moves the view off centre, so
    // the offsets checked at the end can only come from centring again.
    korvel_gui_test::wheel(&viewer, QPointF(150, 100), 120);
    viewer.translateView(QPointF(7, 3));
    ASSERT_DOUBLE_EQ(viewer.zoom(), 2.0);

    viewer.resize(500, 400);
    // repaint() paints at once, without waiting for the event loop.
    viewer.repaint();
    EXPECT_DOUBLE_EQ(viewer.zoom(), 2.0);
    EXPECT_EQ(viewer.viewTransform().dx(), 150) << "(500 - 100 x 2) / 2";
    EXPECT_EQ(viewer.viewTransform().dy(), 150) << "(400 - 50 x 2) / 2";
}

TEST(ImageViewer, NewImagesCentreKeepOrShiftTheView) {
    korvel_gui_test::ViewerCtx ctx;
    ImageViewer viewer(&ctx, true, "beauty");
    EXPECT_STREQ(viewer.label().buf(), "beauty");
    showViewer(viewer);
    viewer.setScene(Scene());

    viewer.setImage(filled(100, 50, Qt::red));
    EXPECT_DOUBLE_EQ(viewer.zoom(), 1.0);
    EXPECT_EQ(viewer.viewTransform().dx(), 100) << "centred: (300 - 100) / 2";
    // The same rule for the height: (200 - 50) / 2.
    EXPECT_EQ(viewer.viewTransform().dy(), 75);
    // The image went in as RGBA8888, so this is a converted copy without alpha.
    EXPECT_EQ(viewer.rgbImage().format(), QImage::Format_RGB888);

    // Zoomed and panned by the user, then the next frame of the same size: kept.
    korvel_gui_test::wheel(&viewer, QPointF(150, 100), 120);
    viewer.translateView(QPointF(7, 3));
    // Kept by value, because the view is read again after the next image and compared with this
    // state.
    const QTransform before = viewer.viewTransform();
    ASSERT_DOUBLE_EQ(viewer.zoom(), 2.0);
    viewer.setImage(filled(100, 50, Qt::green));
    EXPECT_EQ(viewer.viewTransform(), before);
    EXPECT_DOUBLE_EQ(viewer.zoom(), 2.0);

    // A larger image: its centre stays on the widget point the old centre was on.
    const QPointF centre = QPointF(before.dx(), before.dy()) + QPointF(50, 25) * 2.0;
    // At zoom 2 the old centre lies (100, 50) from the image's origin and the new one (140, 90),
    // so the origin has to move by -40 in both directions to hold the centre still.
    viewer.setImage(filled(140, 90, Qt::blue));
    const QTransform& after = viewer.viewTransform();
    EXPECT_DOUBLE_EQ(after.dx() + 70 * 2.0, centre.x());
    EXPECT_DOUBLE_EQ(after.dy() + 45 * 2.0, centre.y());
    EXPECT_DOUBLE_EQ(viewer.zoom(), 2.0);

    // An empty image, then a new one: centred at 1 again.
    viewer.setImage(QImage());
    // With no image there is no old centre to keep, which is why the next image starts over at
    // zoom 1.
    EXPECT_TRUE(viewer.rgbImage().isNull());
    viewer.setImage(filled(100, 50, Qt::red));
    EXPECT_DOUBLE_EQ(viewer.zoom(), 1.0);
    EXPECT_EQ(viewer.viewTransform().dx(), 100);
    EXPECT_EQ(viewer.viewTransform().dy(), 75);

    // A new scene forgets the image, so the next one starts centred too.
    korvel_gui_test::wheel(&viewer, QPointF(150, 100), 120);
    // The wheel step before this makes the check meaningful: the zoom of 1 below has to come from
    // the reset.
    viewer.setScene(Scene());
    EXPECT_TRUE(viewer.image().isNull());
    viewer.setImage(filled(100, 50, Qt::red));
    EXPECT_DOUBLE_EQ(viewer.zoom(), 1.0);
}

TEST(ImageViewer, TransparencyShowsTheCheckerOnlyInRgbaMode) {
    korvel_gui_test::ViewerCtx ctx;
    ImageViewer viewer(&ctx, true, "beauty");
    showViewer(viewer);
    Scene scene;
    viewer.setScene(scene);
    // Left half fully transparent red, right half black at half alpha; 4 x 2 checker cells.
    QImage image = filled(96, 48, QColor(255, 0, 0, 0));
    // Overwrites columns 48 to 95 only. The left half keeps its red with alpha 0, which tells the
    // modes apart: red when alpha is ignored, the checker or the background when it is used.
    for (int y = 0; y < 48; ++y)
        for (int x = 48; x < 96; ++x) image.setPixelColor(x, y, QColor(0, 0, 0, 128));
    viewer.setImage(image);
    QPushButton* rgb = viewer.rgbButton();
    QPushButton* checker = viewer.checkerButton();
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(rgb->objectName(), "RgbaButton");
    EXPECT_EQ(rgb->text(), "RGB");
    EXPECT_TRUE(checker->isHidden()) << "no checker button while alpha is ignored";

    // Reads the colour shown for an image pixel. At zoom 1 the 96 x 48 image starts at (102, 76)
    // in the 300 x 200 widget, so image pixel (5, 5) is read at (107, 81) in the shot.
    auto at = [&](const QImage& shot, int x, int y) {
        const QPointF p = widgetPoint(viewer, x, y);
        return shot.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
    };
    auto grey = [](int level) { return QColor(level, level, level); };

    QImage shot = viewer.grab().toImage();
    // The result of save() is not checked, so a shot that cannot be written does not fail the
    // test.
    shot.save(korvel_gui_test::artifactPath("image_viewer_rgb.png"));
    EXPECT_EQ(at(shot, 5, 5), QColor(255, 0, 0)) << "RGB mode ignores alpha";
    EXPECT_EQ(at(shot, 60, 5), QColor(0, 0, 0));

    rgb->click();
    EXPECT_EQ(rgb->text(), "RGBA");
    EXPECT_TRUE(checker->isVisible());
    EXPECT_EQ(checker->text(), "CHECKER");
    shot = viewer.grab().toImage();
    shot.save(korvel_gui_test::artifactPath("image_viewer_rgba_checker.png"));
    // Cells of 24: (0, 0) and (1, 1) are 220, (1, 0) and (0, 1) 255.
    EXPECT_EQ(at(shot, 5, 5), grey(220));
    EXPECT_EQ(at(shot, 30, 5), grey(255));
    EXPECT_EQ(at(shot, 5, 30), grey(255));
    EXPECT_EQ(at(shot, 30, 30), grey(220));
    EXPECT_EQ(at(shot, 23, 23), grey(220)) << "a cell is 24 wide";
    EXPECT_EQ(at(shot, 24, 23), grey(255));
    // Half-transparent black over the checker: half its grey.
    const QColor dim = at(shot, 60, 5);  // cell (2, 0): 220
    // Alpha 128 lets 127/255 of the checker through: 220 becomes about 109.6 and 255 becomes 127.
    // The tolerance of 2 absorbs rounding in the blend.
    EXPECT_NEAR(dim.red(), 110, 2);
    EXPECT_EQ(dim.red(), dim.blue());
    EXPECT_NEAR(at(shot, 80, 5).red(), 127, 2);  // cell (3, 0): 255

    checker->click();
    EXPECT_EQ(checker->text(), "NONE");
    shot = viewer.grab().toImage();
    shot.save(korvel_gui_test::artifactPath("image_viewer_rgba_none.png"));
    // The image covers columns 102 to 197, so column 2 is plain background.
    const QColor background = shot.pixelColor(2, 100);
    EXPECT_EQ(at(shot, 5, 5), background) << "no checker: the surface's background shows";
    EXPECT_EQ(at(shot, 30, 5), background);
    EXPECT_NE(at(shot, 5, 5), grey(220));

    // Leaving RGBA mode hides the checker button again and brings back the red, whatever the
    // checker was set to.
    rgb->click();
    EXPECT_TRUE(checker->isHidden());
    EXPECT_EQ(at(viewer.grab().toImage(), 5, 5), QColor(255, 0, 0));
}

TEST(ImageViewer, StatusLineAndPicksInImagePixels) {
    korvel_gui_test::ViewerCtx ctx;
    ImageViewer viewer(&ctx, true, "beauty");
    showViewer(viewer);
    viewer.setScene(Scene());
    QImage image = filled(100, 50, QColor(10, 20, 30));
    // The one pixel that differs from the rest, so its colour in the status line proves that the
    // right position was read.
    image.setPixelColor(7, 9, QColor(200, 150, 5));
    viewer.setImage(image);
    // Without a hover the line shows zeros, not the colour 10 20 30 that pixel (0, 0) has.
    EXPECT_EQ(viewer.statusLine(), "  RGB:   0   0   0  |  POS:    0    0  |  ZOOM:  100%  ");

    // No hover yet: clicks pick nothing.
    korvel_gui_test::press(&viewer, QPointF(5, 5), Qt::LeftButton);
    korvel_gui_test::release(&viewer, QPointF(5, 5), Qt::LeftButton);
    EXPECT_TRUE(ctx.calls.empty());

    viewer.setPanEnabled(false);  // a click with the mouse a little off still counts
    const QPointF p = widgetPoint(viewer, 7, 9);
    korvel_gui_test::move(&viewer, p);
    EXPECT_EQ(viewer.statusLine(), "  RGB: 200 150   5  |  POS:    7    9  |  ZOOM:  100%  ");
    // Shift on the press extends the selection and Ctrl picks the focus. The releases are sent
    // without a modifier, so the choice has to be made from the press.
    korvel_gui_test::press(&viewer, p, Qt::LeftButton, Qt::ShiftModifier);
    korvel_gui_test::release(&viewer, p, Qt::LeftButton);
    korvel_gui_test::press(&viewer, p, Qt::LeftButton, Qt::ControlModifier);
    korvel_gui_test::release(&viewer, p, Qt::LeftButton);
    EXPECT_EQ(ctx.calls, (std::vector<std::string>{"pickAt 7 9 extend", "pickFocus 7 9"}));

    // Beyond the far edge the hover stays clamped to the last pixel.
    korvel_gui_test::move(&viewer, widgetPoint(viewer, 99.4, 49.4));
    // The columns run from 0 to 99 and the rows from 0 to 49, so no higher position may be
    // reported or read.
    EXPECT_TRUE(viewer.statusLine().contains("POS:   99   49"));
    korvel_gui_test::wheel(&viewer, p, 120);
    EXPECT_TRUE(viewer.statusLine().contains("ZOOM:  200%"));

    // Off the image: no hover, no pick.
    ctx.calls.clear();
    // Moving off the image has to clear the last hover, or the click would pick the pixel that was
    // under the mouse before.
    korvel_gui_test::move(&viewer, QPointF(2, 2));
    korvel_gui_test::press(&viewer, QPointF(2, 2), Qt::LeftButton);
    korvel_gui_test::release(&viewer, QPointF(2, 2), Qt::LeftButton);
    EXPECT_TRUE(ctx.calls.empty());

    // The preview's viewer picks nothing and has no buttons.
    ImageViewer preview(&ctx, false, "preview");
    // The second constructor argument is false here. Code that asks such a viewer for its button
    // has to expect null.
    EXPECT_EQ(preview.rgbButton(), nullptr);
    EXPECT_FALSE(preview.acceptDrops());
}

TEST(ImageViewer, GestureCursorsComeFromTheIcons) {
    korvel_gui_test::ViewerCtx ctx;
    ImageViewer viewer(&ctx, true, "beauty");
    for (const QCursor* cursor :
         {&viewer.panCursor(), &viewer.orbitCursor(), &viewer.zoomCursor()}) {
        EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32));
    }
    // QPixmap has no equality operator, so the drawings are compared as images.
    EXPECT_NE(viewer.panCursor().pixmap().toImage(), viewer.orbitCursor().pixmap().toImage());
    EXPECT_NE(viewer.orbitCursor().pixmap().toImage(), viewer.zoomCursor().pixmap().toImage());
}

/// A viewer over the tiny scene's 32 x 32 image at zoom 1 (the rhino navigation default).
struct ViewerOnScene : ::testing::Test {
    // The viewer is declared after the engine and the context it works with, so it is destroyed
    // before them.
    korvel_gui_test::TinyRender render;
    korvel_gui_test::ViewerCtx ctx;
    std::unique_ptr<ImageViewer> viewer;
    Scene scene;

    void SetUp() override {
        ASSERT_TRUE(render.loaded);
        ctx.engineHandle = render.engine;
        scene = render.engine.scene();
        // Undo has to be on before a test edits the scene, since the tests count the steps in the
        // undo list.
        scene.enableUndo();  // as the main window does
        viewer = std::make_unique<ImageViewer>(&ctx, true, "beauty");
        showViewer(*viewer);
        viewer->setScene(scene);
        viewer->setImage(filled(32, 32, Qt::gray));
    }
    // Returns the matrix by value, so a copy taken before a gesture stays unchanged for the
    // comparison after it.
    hl::math::MatT<4, double> cameraMatrix() { return scene.cameraPath().transform(); }
    Node settings() { return scene.settings(false); }
};

TEST_F(ViewerOnScene, CtrlDragWritesTheRegionAtFullSizeAsOneUndoStep) {
    ctx.engineHandle.enableInteractiveMode();
    ASSERT_TRUE(settings().input("iprScale").setReal(50));
    Node camera = scene.camera();
    // The camera must start without a region, or the drag would not have to create the node.
    ASSERT_TRUE(camera.input("region").asNode(false).isNull());
    // Counted after iprScale is set, so that edit cannot be mistaken for a step made by the drag.
    const size_t steps = scene.undoList().size();

    // Dragged from pixel corner (4, 6) to (14, 12): 10 x 6 at (4, 6) in the half-size render.
    const QPointF from = widgetPoint(*viewer, 3.5, 5.5), to = widgetPoint(*viewer, 13.5, 11.5);
    drag(viewer.get(), {from, from, to}, Qt::LeftButton, Qt::ControlModifier);

    Node region = camera.input("region").asNode(false);
    ASSERT_FALSE(region.isNull()) << "made for a camera without one";
    EXPECT_STREQ(region.type().buf(), "region");
    const auto size = region.input("size").asVec2(false);
    const auto offset = region.input("offset").asVec2(false);
    // At a scale of 50 the rectangle grows by 100 / 50 = 2: the size 10 x 6 becomes 20 x 12 and
    // the offset (4, 6) becomes (8, 12).
    EXPECT_EQ(size.x, 20);
    EXPECT_EQ(size.y, 12);
    EXPECT_EQ(offset.x, 8);
    EXPECT_EQ(offset.y, 12);
    const hl::StringVector undo = scene.undoList();
    ASSERT_EQ(undo.size(), steps + 1);
    // The newest step is at the front of the list.
    EXPECT_STREQ(undo[0].buf(), "Set Region");
    ASSERT_EQ(ctx.selection.size(), 1u);
    EXPECT_STREQ(ctx.selection[0].buf(), region.id().buf());
    EXPECT_EQ(ctx.selectionContext, "renderwindow");
    // One step takes the whole edit back, the new node included.
    ASSERT_TRUE(scene.undo(1));
    EXPECT_TRUE(camera.input("region").asNode(false).isNull());
    ASSERT_TRUE(scene.redo(1));
    // Redo has to bring back the same node, so the handle taken before the undo still compares
    // equal.
    ASSERT_TRUE(camera.input("region").asNode(false) == region);

    // A second drag reuses the node; a scale of 0 counts as 100.
    ASSERT_TRUE(settings().input("iprScale").setReal(0));
    // Reads the value back to make sure that the input really holds 0 and has not been limited to
    // some minimum.
    ASSERT_EQ(settings().input("iprScale").asReal(false), 0.0);
    drag(viewer.get(), {from, from, to}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(camera.input("region").asNode(false) == region);
    // Counting as 100, the scale leaves the rectangle as drawn, with width 10 and vertical offset
    // 6.
    EXPECT_EQ(region.input("size").asVec2(false).x, 10);
    EXPECT_EQ(region.input("offset").asVec2(false).y, 6);
    EXPECT_EQ(scene.nodes("region", false).size(), 1u);

    // Outside interactive rendering the rectangle is the image's.
    ASSERT_TRUE(settings().input("iprScale").setReal(25));
    ctx.engineHandle.disableInteractiveMode();
    drag(viewer.get(), {from, from, to}, Qt::LeftButton, Qt::ControlModifier);
    // A scale of 25 would have made the height 6 x 4 = 24. The plain 6 shows that the scale is
    // ignored here.
    EXPECT_EQ(region.input("size").asVec2(false).y, 6);
}

TEST_F(ViewerOnScene, EachCameraDragIsOneNamedUndoStep) {
    viewer->iprOn();
    // The cases below rely on this style: the right button alone orbits, with Shift it pans and
    // with Ctrl it zooms.
    ASSERT_TRUE(viewer->isRhinoNavigation()) << "the settings' default";
    struct Case {
        Qt::KeyboardModifiers mods;
        const char* name;
    };
    const QPointF a = widgetPoint(*viewer, 10, 10);
    for (const Case& c : {Case{Qt::NoModifier, "Orbit camera"}, Case{Qt::ShiftModifier, "Pan camera"},
                          Case{Qt::ControlModifier, "Zoom camera"}}) {
        SCOPED_TRACE(c.name);
        const size_t steps = scene.undoList().size();
        const auto before = cameraMatrix();
        korvel_gui_test::press(viewer.get(), a, Qt::RightButton, c.mods);
        // Four separate moves end at (8, 12), the release point. Each may change the camera, yet
        // together they must leave one undo step.
        for (int i = 1; i <= 4; ++i)
            korvel_gui_test::move(viewer.get(), a + QPointF(i * 2, i * 3), Qt::RightButton, c.mods);
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "the gesture's cursor";
        korvel_gui_test::release(viewer.get(), a + QPointF(8, 12), Qt::RightButton, c.mods);
        // Override cursors are stacked for the whole application, so each one set during the
        // gesture has to be restored by its release.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        const hl::StringVector undo = scene.undoList();
        ASSERT_EQ(undo.size(), steps + 1);
        EXPECT_STREQ(undo[0].buf(), c.name);
        EXPECT_NE(cameraMatrix(), before);
    }

    // Without an image the moves do nothing.
    viewer->setImage(QImage());
    // Taken after the image is cleared, so only the drag could make the matrices differ. They must
    // be exactly equal.
    const auto before = cameraMatrix();
    drag(viewer.get(), {a, a + QPointF(5, 5), a + QPointF(9, 9)}, Qt::RightButton);
    EXPECT_EQ(cameraMatrix(), before);
}

TEST_F(ViewerOnScene, ThePreviewWheelZoomsTheCameraAsOneStep) {
    ImageViewer preview(&ctx, false, "preview");
    preview.resize(100, 100);
    preview.setScene(scene);
    preview.setImage(filled(32, 32, Qt::gray));
    const size_t steps = scene.undoList().size();
    const auto before = cameraMatrix();
    // A wheel has no release to mark the end of a gesture, so the three steps are gathered in an
    // undo group that stays open after the last of them.
    for (int i = 0; i < 3; ++i) korvel_gui_test::wheel(&preview, QPointF(50, 50), 120);
    EXPECT_TRUE(scene.inUndoGroup()) << "the burst is still open";
    // The group closes only while events are processed, so the undo list is read after this wait.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return !scene.inUndoGroup(); }));
    const hl::StringVector undo = scene.undoList();
    ASSERT_EQ(undo.size(), steps + 1);
    EXPECT_STREQ(undo[0].buf(), "Zoom camera");
    EXPECT_NE(cameraMatrix(), before);
    // The same wheel step doubles the zoom in a viewer built with true. Here it moves the camera
    // and leaves the view alone.
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.0) << "the view does not zoom";
}

TEST_F(ViewerOnScene, TheStatusLineNamesTheNavigationStyleOfAScene) {
    // The NAV part appears because the viewer has a real scene; with an empty one the line ends
    // after the zoom.
    EXPECT_TRUE(viewer->statusLine().endsWith("ZOOM:  100%  |  NAV: RHINO  "));
    ASSERT_TRUE(settings().input("iprNavigation").setString("sketchup"));
    // Nothing but the setting changes between the two reads, so the style is looked up whenever
    // the line is built. The name is shown in capitals.
    EXPECT_TRUE(viewer->statusLine().endsWith("|  NAV: SKETCHUP  "));
}

}  // namespace
