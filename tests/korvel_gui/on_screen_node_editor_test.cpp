// The node editor as a top-level window on a real X display over the room scene in IPR: a new
// intensity typed into the point light's row shows in the next image. Runs in the suite's second
// pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <cstdlib>

#include "korvel_gui/autoui/scalar_ui.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

// The average grey value, from 0 to 255. A null image counts as 0, which also keeps the division
// below from having a zero pixel count.
double meanBrightness(const QImage& image) {
    if (image.isNull()) return 0;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (image.width() * image.height());
}

TEST(OnScreenNodeEditor, AnIntensityTypedIntoTheLightsRowChangesTheNextImage) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_test::TempDir dir("gui_node_editor_room");
    const std::string command =
        std::string("\"") + KORVEL_ROOM + "\" \"" + dir.path.string() + "\" 64 1 > /dev/null";
    // Runs through the shell, with both paths quoted in case they contain spaces. A nonzero status
    // ends the test before the scene file is looked for.
    ASSERT_EQ(std::system(command.c_str()), 0);
    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::TestAppCtx ctx;
    ASSERT_TRUE(ctx.engineHandle.loadScene(
        hl::String((dir.path / "room.ksx").string().c_str()), nullptr));
    hl::korvel_sdk::Scene scene = ctx.scene();
    hl::korvel_sdk::Node light = scene.findNode("pointLight");
    ASSERT_FALSE(light.isNull());

    hl::gui::NodeEditor editor(&ctx, nullptr);
    editor.setScene(scene);
    editor.resize(400, 640);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Selecting the light comes before the search for its row, since the panel's rows belong to
    // the selected node.
    editor.recordSelection(light.id(), hl::String("nodelist"));
    hl::gui::ScalarUI* row = nullptr;
    for (auto* r : editor.attrsPanel()->findChildren<hl::gui::ScalarUI*>())
        if (r->input().name() == hl::String("intensity")) row = r;
    ASSERT_TRUE(row) << "the light's panel has an intensity row";

    hl::gui::EngineObserver bridge;
    QImage latest;
    int images = 0;
    // With the editor as context the slot runs on the GUI thread, so `latest` and `images` need no
    // lock.
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, &editor,
                     [&](QString, QImage image) {
                         latest = image;
                         ++images;
                     });
    ASSERT_TRUE(ctx.engineHandle.subscribe(&bridge));
    ctx.engineHandle.enableInteractiveMode();
    ASSERT_TRUE(ctx.engineHandle.start());
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return images > 0; }, 120000));
    // After the first image, waits for the render to finish, so that `before` is measured on a
    // settled picture and not on one still being refined.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return !ctx.engineHandle.rendering(); },
                                                120000));
    const double before = meanBrightness(latest);
    const double oldIntensity = light.input("intensity").asReal(false);
    // Eight times the old value, 10 becoming 80 for example, for a change well visible in the
    // mean. An intensity of zero can't be scaled, so 200 is used then.
    const double typed = oldIntensity > 0 ? oldIntensity * 8 : 200;

    // Typed as a user does: the row's field, its text replaced, Return.
    hl::gui::NumericLineEdit* field = row->slider()->lineEdit();
    editor.activateWindow();
    field->show();
    field->setFocus();
    field->selectAll();
    // Typed with one decimal, so the comparison to 1e-6 below holds when the value has no more
    // than one: 12.5 * 8 is typed as "100.0".
    QTest::keyClicks(field, QString::number(typed, 'f', 1));
    QTest::keyClick(field, Qt::Key_Return);
    // Read from the scene right after Return, so the row has to write the value without waiting
    // for the event loop.
    EXPECT_NEAR(light.input("intensity").asReal(false), typed, 1e-6);

    // `latest` is replaced by the slot while events are served, so each check sees the newest
    // image. A difference of more than 2 grey levels counts as a change.
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return std::abs(meanBrightness(latest) - before) > 2.0; }, 120000))
        << "before " << before << ", now " << meanBrightness(latest);
    // The engine is stopped while the bridge is still subscribed, and both happen before the
    // bridge goes out of scope.
    ctx.engineHandle.stop(true, false);
    ctx.engineHandle.unsubscribe(&bridge);
    QTest::qWait(100);
    // Window id 0 grabs the whole screen instead of one window.
    const QImage shot = editor.screen()->grabWindow(0).toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(korvel_gui_test::artifactPath("node_editor_screen.png"), "PNG"));
}

}  // namespace
