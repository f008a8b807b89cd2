// The Nodes panel on a real X display beside an interactive render of the bundled room:
// deleting the sphere's row takes the sphere out of the next image. The screen is kept as a
// picture. Runs in the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/panels/node_list_editor.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/input.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

using hl::korvel_sdk::Node;

TEST(OnScreenNodeList, DeletingTheSpheresRowDuringAnInteractiveRender) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_test::TempDir dir("gui_node_list_room");
    const std::string room = korvel_gui_test::writeRoom(dir);
    ASSERT_FALSE(room.empty());

    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::TestAppCtx ctx;
    ASSERT_TRUE(ctx.engineHandle.loadScene(hl::String(room.c_str()), nullptr));
    hl::korvel_sdk::Scene scene = ctx.scene();
    ASSERT_FALSE(scene.findNode("sphere").isNull());

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* editor = new hl::gui::NodeListEditor(&ctx, "Nodes", {}, &window);
    auto* view = new QLabel(&window);
    view->setFixedSize(256, 256);
    layout->addWidget(editor);
    layout->addWidget(view);
    editor->setScene(scene);

    hl::gui::EngineObserver bridge;
    QImage latest;
    int images = 0;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, view, [&](QString, QImage image) {
        latest = image;
        ++images;
        view->setPixmap(QPixmap::fromImage(image.scaled(view->size())));
    });
    ASSERT_TRUE(ctx.engineHandle.subscribe(&bridge));
    korvel_gui_test::StopBeforeUnsubscribing stopFirst{ctx.engineHandle, &bridge};
    ctx.engineHandle.enableInteractiveMode();
    ASSERT_TRUE(ctx.engineHandle.start());
    window.resize(560, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A one-sample interactive render may send a single image.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return images >= 1; }, 120000));
    ASSERT_EQ(latest.size(), QSize(64, 64));

    // The sphere's pixels, found by picking (the instance is the sphere's transform).
    std::vector<QPoint> sphere, elsewhere;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            (ctx.engineHandle.pickInstance(x, y).id() == "sphereXform" ? sphere : elsewhere)
                .push_back({x, y});
    ASSERT_GT(sphere.size(), 20u) << "the sphere is in the picture";
    const QPoint onSphere = sphere[sphere.size() / 2];
    const QImage before = latest;

    // The user clicks the sphere's row and presses Delete.
    hl::gui::NodeList* list = editor->list();
    QListWidgetItem* row = list->itemForNode(scene.findNode("sphere"));
    ASSERT_NE(row, nullptr);
    list->scrollToItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(row).center());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(scene.findNode("sphere").isNull());
    EXPECT_EQ(list->itemForNode(scene.findNode("sphere")), nullptr);

    // Where the sphere was the picture changed more than elsewhere (means over each region, so
    // the render's noise averages out). The whole room changes too: the sphere lit and shaded it.
    const auto change = [&](const std::vector<QPoint>& points) {
        double sum[3] = {0, 0, 0};
        for (const QPoint& p : points) {
            const QRgb a = before.pixel(p), b = latest.pixel(p);
            sum[0] += qRed(b) - qRed(a);
            sum[1] += qGreen(b) - qGreen(a);
            sum[2] += qBlue(b) - qBlue(a);
        }
        return (std::abs(sum[0]) + std::abs(sum[1]) + std::abs(sum[2])) / double(points.size());
    };
    // The engine's copy loses the sphere first; the images of the restarted render follow. A
    // finished interactive render sends no more images, so wait for what the picture shows.
    const bool shown = korvel_gui_test::waitProcessing(
        [&] {
            return ctx.engineHandle.pickInstance(onSphere.x(), onSphere.y()).id() != "sphereXform" &&
                   change(sphere) > change(elsewhere) + 10;
        },
        120000);
    EXPECT_TRUE(shown) << "the room shows where the sphere was: " << change(sphere) << " against "
                       << change(elsewhere) << " elsewhere";

    QTest::qWait(200);  // let the first paints settle
    const QImage screen = window.screen()->grabWindow(0).toImage();
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(screen.save(korvel_gui_test::artifactPath("node_list_room_screen.png"), "PNG"));
}

}  // namespace
