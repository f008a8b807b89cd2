// What a user sees of the vector, transform and colour rows on a real X display: the room
// camera's stacked resolution row, a transform row in both modes and the "white" material's
// reflectance row beside an interactive render; blue accepted in the colour dialog is one undo
// step and turns the image bluer. Runs in the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>

#include "korvel_gui/autoui/rgba_ui.h"
#include "korvel_gui/autoui/vec2_ui.h"
#include "korvel_gui/autoui/xform_ui.h"
#include "korvel_gui/controls/color_button.h"
#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/test_editor.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

using hl::korvel_sdk::Node;

// Mean blue minus mean red.
double blueness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qBlue(image.pixel(x, y)) - qRed(image.pixel(x, y));
    return image.isNull() ? 0 : sum / (double(image.width()) * image.height());
}

TEST(OnScreenVectorRows, BlueAcceptedInTheColourDialogTurnsTheRenderBlue) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_test::TempDir dir{"gui_vector_rows_room"};
    const std::string command =
        std::string(KORVEL_ROOM) + " " + dir.path.string() + " 48 2 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::TestAppCtx ctx;
    ASSERT_TRUE(ctx.engineHandle.loadScene(
        hl::String((dir.path / "room.ksx").string().c_str()), nullptr));
    hl::korvel_sdk::Scene scene = ctx.scene();
    QFile defs(QStringLiteral(KORVEL_GUI_TEST_DATA_DIR "/vector_row_types.knd"));
    ASSERT_TRUE(defs.open(QIODevice::ReadOnly));
    ASSERT_TRUE(scene.parseDefs(hl::String(defs.readAll().constData())));
    Node panelNode = scene.createNode("vectorRows", "panel", "Panel");
    ASSERT_TRUE(panelNode);
    Node camera = scene.camera();
    ASSERT_TRUE(camera);
    Node white = scene.findNode("white");
    ASSERT_TRUE(white);
    scene.enableUndo();

    korvel_gui_test::TestEditor editor(&ctx);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    hl::gui::SelectionHistory* history = editor.selectionHistory();
    auto* resolution =
        new hl::gui::Vec2UI(&editor, camera.input("resolution"), &ctx, history, &window);
    column->addWidget(resolution);
    auto* xform = new hl::gui::Xform4UI(&editor, panelNode.input("place"), &ctx, history, &window);
    column->addWidget(xform);
    auto* colour = new hl::gui::RgbaUI(&editor, white.input("reflectance"), &ctx, history, &window);
    column->addWidget(colour);
    auto* view = new QLabel(&window);
    view->setFixedSize(144, 144);
    column->addWidget(view);
    window.resize(480, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(resolution->stacked());
    xform->modeButton()->setChecked(true);
    EXPECT_TRUE(xform->matrixMode());
    xform->modeButton()->setChecked(false);
    EXPECT_FALSE(xform->matrixMode());

    // The swatch shows the display conversion of the stored value.
    QColor expected;
    QString text;
    colour->displayColor(expected, text);
    QTest::qWait(50);
    const QImage swatch = colour->colorButton()->grab().toImage();
    const QRgb px = swatch.pixel(swatch.width() / 8, swatch.height() / 2);
    EXPECT_NEAR(qRed(px), expected.red(), 2);
    EXPECT_NEAR(qGreen(px), expected.green(), 2);

    hl::gui::EngineObserver bridge;
    QImage latest;
    int images = 0;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, view, [&](QString, QImage image) {
        latest = image;
        ++images;
        view->setPixmap(QPixmap::fromImage(image.scaled(view->size())));
    });
    ASSERT_TRUE(ctx.engineHandle.subscribe(&bridge));
    ctx.engineHandle.enableInteractiveMode();
    ASSERT_TRUE(ctx.engineHandle.start());
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return images > 0; }, 120000));
    const double before = blueness(latest);

    QTimer poller;
    poller.setInterval(1);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            d->setCurrentColor(QColor(40, 60, 255));
            d->accept();
        }
    });
    poller.start();
    const size_t steps = scene.undoList().size();
    colour->colorButton()->click();
    poller.stop();
    EXPECT_EQ(scene.undoList().size(), steps + 1);

    images = 0;
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return images > 1 && blueness(latest) > before + 4; }, 120000))
        << "before " << before << ", now " << blueness(latest);
    ctx.engineHandle.stop(true, false);
    ctx.engineHandle.unsubscribe(&bridge);

    QTest::qWait(100);
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(korvel_gui_test::artifactPath("vector_rows_screen.png"), "PNG"));
}

}  // namespace
