// The image viewer on a real X display: the rubber band of a region pick as the screen shows
// it while the mouse is held, the rectangle the pick answers, and the status overlay. Runs in
// the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "korvel_gui/controls/image_viewer.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_gui/support/viewer_support.h"

namespace {

QImage screenShot(QWidget& widget) {
    return widget.screen()->grabWindow(widget.winId()).toImage();
}

bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(OnScreenImageViewer, TheRegionBandAndTheStatusOverlayOnTheScreen) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_gui_test::ViewerCtx ctx;
    hl::gui::ImageViewer viewer(&ctx, true, "beauty");
    viewer.resize(320, 240);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.setScene(hl::korvel_sdk::Scene());
    QImage image(128, 96, QImage::Format_RGBA8888);
    image.fill(QColor(100, 100, 100));
    viewer.setImage(image);

    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor grey(100, 100, 100);
    auto blend = [&](int base, int top) { return base + (top - base) * 50 / 255; };
    const QColor tinted(blend(100, highlight.red()), blend(100, highlight.green()),
                        blend(100, highlight.blue()));
    // Widget points on exact image pixel corners (the image is centred on whole pixels).
    const QPoint origin(int(viewer.viewTransform().dx()), int(viewer.viewTransform().dy()));
    ASSERT_EQ(origin, QPoint(96, 72));
    const QPoint from = origin + QPoint(10, 20);
    const QPoint to = origin + QPoint(70, 60);
    const QPoint inside = (from + to) / 2;

    QImage during;
    QTimer::singleShot(0, &viewer, [&] {
        korvel_gui_test::press(&viewer, from, Qt::LeftButton);
        korvel_gui_test::move(&viewer, QPointF(to), Qt::LeftButton);
        // The band shows on the screen while the button is held.
        korvel_gui_test::waitProcessing([&] {
            during = screenShot(viewer);
            return near(during.pixelColor(inside), tinted);
        });
        korvel_gui_test::release(&viewer, QPointF(to), Qt::LeftButton);
    });
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(viewer.pickRegion(x, y, w, h));
    during.save(korvel_gui_test::artifactPath("image_viewer_region_screen.png"));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 40);
    EXPECT_TRUE(near(during.pixelColor(inside), tinted)) << "the band's fill over the image";
    bool outlined = false;
    for (int dx : {-1, 0, 1}) outlined |= near(during.pixelColor(from.x() + dx, inside.y()), highlight);
    EXPECT_TRUE(outlined) << "its outline";
    EXPECT_TRUE(near(during.pixelColor(to.x() + 4, inside.y()), grey)) << "the image beside it";

    // Afterwards the band is gone, and the status line sits in its dark box at the bottom.
    QImage after;
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] {
        after = screenShot(viewer);
        return near(after.pixelColor(inside), grey);
    }));
    after.save(korvel_gui_test::artifactPath("image_viewer_overlay_screen.png"));
    const QColor background = after.pixelColor(2, 2);
    int darker = 0;
    for (int px = 0; px < after.width(); ++px) {
        const QColor c = after.pixelColor(px, after.height() - 30);
        darker += c.blue() < background.blue() - 20;
    }
    EXPECT_GT(darker, 100) << "the overlay's box spans most of the width";
}

}  // namespace
