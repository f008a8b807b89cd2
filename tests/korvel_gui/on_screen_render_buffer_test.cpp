// The render panel as a top-level window on a real X display over the room scene in IPR: an
// edit of the light shows in the view, and a region dragged with the mouse comes back from
// applyIprScale in final pixels. Runs in the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>

#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_gui/support/viewer_support.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

double meanLevel(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += c.red() + c.green() + c.blue();
        }
    }
    return sum / std::max(1, image.width() * image.height());
}

// The mean absolute difference of the two images' grey levels, per pixel.
double meanChange(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 0.0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / std::max(1, a.width() * a.height());
}

TEST(OnScreenRenderBuffer, AnIprEditShowsAndADraggedRegionComesBackInFinalPixels) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_test::TempDir dir("gui_render_buffer_room");
    const std::string command =
        std::string("\"") + KORVEL_ROOM + "\" \"" + dir.path.string() + "\" 64 1 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    korvel_gui_test::TestAppCtx ctx;
    ASSERT_TRUE(ctx.engineHandle.loadScene(
        hl::String((dir.path / "room.ksx").string().c_str()), nullptr));
    hl::korvel_sdk::Scene scene = ctx.scene();
    ASSERT_TRUE(scene.settings(true).input("iprScale").setReal(50));

    hl::gui::RenderBuffer panel(&ctx);
    hl::gui::EngineObserver bridge;
    int images = 0;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, &panel,
                     [&](QString pass, QImage image) {
                         ++images;
                         panel.addPass(hl::String(pass.toUtf8().constData()), image);
                     });
    ASSERT_TRUE(ctx.engineHandle.subscribe(&bridge));
    panel.resize(360, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    ctx.engineHandle.enableInteractiveMode();
    ASSERT_TRUE(ctx.engineHandle.start());
    const hl::String beauty = scene.beautyPass().name();
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return panel.passView(beauty) && !panel.passView(beauty)->image().isNull(); },
        60000));
    hl::gui::ImageViewer* view = panel.passView(beauty);
    EXPECT_EQ(view->image().size(), QSize(32, 32)) << "IPR at half of 64";
    // The room's one sample per pixel is done before the edit, which starts the render again.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return !ctx.engineHandle.rendering(); },
                                                60000));
    const QImage beforeEdit = view->image().copy();
    const double darkLevel = meanLevel(beforeEdit);

    // The edit restarts the render; its image reaches the view. The exposure may follow the
    // light, so the picture is judged by its change, not by its brightness alone.
    hl::korvel_sdk::Node light = scene.findNode("pointLight");
    ASSERT_FALSE(light.isNull());
    ASSERT_TRUE(light.input("intensity").setReal(200));
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return meanChange(beforeEdit, view->image()) > 2.0; }, 120000))
        << images << " " << darkLevel << " " << meanLevel(view->image()) << " "
        << "the edited light shows in the view";
    QScreen* screen = panel.screen();
    screen->grabWindow(0).save(korvel_gui_test::artifactPath("render_buffer_ipr_screen.png"));

    view->activateWindow();
    view->setFocus();
    QTimer::singleShot(0, view, [view] {
        using namespace korvel_gui_test;
        const QPointF half(0.5, 0.5);
        press(view, widgetPoint(*view, 2, 4) - half, Qt::LeftButton);
        move(view, widgetPoint(*view, 8, 9) - half, Qt::LeftButton);
        move(view, widgetPoint(*view, 12, 14) - half, Qt::LeftButton);
        release(view, widgetPoint(*view, 12, 14) - half, Qt::LeftButton);
    });
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(panel.applyIprScale(&x, &y, &w, &h));
    EXPECT_EQ(std::vector<int>({x, y, w, h}), (std::vector<int>{4, 8, 20, 20}));

    ctx.engineHandle.stop(true, false);
    ctx.engineHandle.unsubscribeAll();
}

// Pixels of the button that stand out from the colour at its corner (the bar's background).
int iconPixels(QWidget* button) {
    const QImage shot = button->grab().toImage();
    const QColor corner = shot.pixelColor(0, 0);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - corner.red()) + std::abs(c.green() - corner.green()) +
                    std::abs(c.blue() - corner.blue()) > 60)
                ++count;
        }
    return count;
}

// The pass bar's Render and IPR buttons draw their icons in every state, in the program's style.
TEST(OnScreenRenderBuffer, RenderAndIprButtonsDrawTheirIcons) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::TestAppCtx ctx;
    hl::gui::RenderBuffer panel(&ctx);
    panel.resize(360, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_NE(panel.renderButton(), nullptr);
    ASSERT_NE(panel.iprButton(), nullptr);
    // Idle, IPR running, final render running, starting.
    for (int state : {0, 1, 3, 4}) {
        panel.updateRenderButtons(state);
        QTest::qWait(20);
        EXPECT_GT(iconPixels(panel.renderButton()), 20) << "Render, state " << state;
        EXPECT_GT(iconPixels(panel.iprButton()), 20) << "IPR, state " << state;
    }
}

}  // namespace
