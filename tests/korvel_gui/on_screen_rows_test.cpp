// What a user sees of the attribute rows on a real X display: a panel of a Real, an Int, a Bool,
// a choice and a text row, and the room camera's "EV" row driving an interactive render through
// the engine bridge. Runs in the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <string>

#include "korvel_gui/autoui/bool_ui.h"
#include "korvel_gui/autoui/enum_ui.h"
#include "korvel_gui/autoui/scalar_ui.h"
#include "korvel_gui/autoui/string_ui.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/room_render.h"
#include "tests/korvel_gui/support/test_editor.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

using hl::korvel_sdk::Node;

double meanBrightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            sum += qRed(c) + qGreen(c) + qBlue(c);
        }
    return image.isNull() ? 0 : sum / (3.0 * image.width() * image.height());
}

TEST(OnScreenRows, DraggingTheCameraEvBrightensTheInteractiveRender) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_test::TempDir dir{"gui_rows_room"};
    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::TestAppCtx ctx;
    ASSERT_NO_FATAL_FAILURE(korvel_gui_test::loadRoom(dir, ctx, "row_types.knd"));
    hl::korvel_sdk::Scene scene = ctx.scene();
    Node panelNode = scene.createNode("rowInputs", "panel", "Panel");
    ASSERT_TRUE(panelNode);
    Node camera = scene.camera();
    ASSERT_TRUE(camera);
    ASSERT_DOUBLE_EQ(camera.input("ev").asReal(false), 7.2);
    scene.enableUndo();

    korvel_gui_test::TestEditor editor(&ctx);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto add = [&](hl::gui::AttrUI* row) { column->addWidget(row); };
    hl::gui::SelectionHistory* history = editor.selectionHistory();
    add(new hl::gui::ScalarUI(&editor, panelNode.input("amount"), &ctx, history, &window));
    add(new hl::gui::ScalarUI(&editor, panelNode.input("count"), &ctx, history, &window));
    add(new hl::gui::BoolUI(&editor, panelNode.input("enabled"), &ctx, history, &window));
    add(new hl::gui::EnumUI(&editor, panelNode.input("mode"), &ctx, history, &window));
    add(new hl::gui::StringUI(&editor, panelNode.input("title"), &ctx, history, &window));
    auto* ev = new hl::gui::ScalarUI(&editor, camera.input("ev"), &ctx, history, &window);
    add(ev);
    auto* view = new QLabel(&window);
    view->setFixedSize(144, 144);
    column->addWidget(view);
    window.resize(420, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    korvel_gui_test::RoomRender render(ctx, view);
    ASSERT_TRUE(render.start());
    const double before = meanBrightness(render.latest);

    // Drag the EV slider from 7.2 towards 6: one undo step, a lower exposure value.
    hl::gui::NumericSlider* slider = ev->slider();
    const double w = slider->width();
    auto xOf = [&](double v) {
        return static_cast<int>((v - slider->softMinimum()) /
                                (slider->softMaximum() - slider->softMinimum()) * w);
    };
    const size_t steps = scene.undoList().size();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xOf(7.2), y));
    QTest::mouseMove(slider, QPoint(xOf(6.8), y));
    QTest::mouseMove(slider, QPoint(xOf(6.3), y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xOf(6.0), y));
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    const double lowered = camera.input("ev").asReal(false);
    EXPECT_LT(lowered, 6.5);
    EXPECT_GT(lowered, 5.5);

    // A later image shows the brighter exposure. Only an image of the new exposure can be
    // brighter, and an interactive render that has reached its samples may send just one more.
    render.images = 0;
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return render.images > 0 && meanBrightness(render.latest) > before + 4; }, 120000))
        << "before " << before << ", now " << meanBrightness(render.latest);
    render.stop();
    korvel_gui_test::saveScreenGrab(window, "attribute_rows_screen.png");
}

}  // namespace
