// What a user sees of the vector, transform and colour rows on a real X display: the room
// camera's stacked resolution row, a transform row in both modes and the "white" material's
// reflectance row beside an interactive render; blue accepted in the colour dialog is one undo
// step and turns the image bluer. Runs in the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "korvel_gui/autoui/rgba_ui.h"
#include "korvel_gui/autoui/vec2_ui.h"
#include "korvel_gui/autoui/xform_ui.h"
#include "korvel_gui/controls/color_button.h"
#include "tests/korvel_gui/support/room_render.h"
#include "tests/korvel_gui/support/test_editor.h"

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
    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::TestAppCtx ctx;
    ASSERT_NO_FATAL_FAILURE(korvel_gui_test::loadRoom(dir, ctx, "vector_row_types.knd"));
    hl::korvel_sdk::Scene scene = ctx.scene();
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

    korvel_gui_test::RoomRender render(ctx, view);
    ASSERT_TRUE(render.start());
    const double before = blueness(render.latest);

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

    // Only an image of the new colour can be bluer; a finished interactive render may send one.
    render.images = 0;
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return render.images > 0 && blueness(render.latest) > before + 4; }, 120000))
        << "before " << before << ", now " << blueness(render.latest);
    render.stop();
    korvel_gui_test::saveScreenGrab(window, "vector_rows_screen.png");
}

}  // namespace
