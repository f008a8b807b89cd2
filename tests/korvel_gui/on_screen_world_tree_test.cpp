// The world tree panel as a window beside an interactive render of the bundled room: the
// selected sphere row names the instance the engine picks, E frames it, and cycling its
// visibility cell to hidden takes the sphere out of the next image. The screen is kept as a
// picture. Runs in the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/panels/world_tree.h"
#include "korvel_gui/panels/world_tree_model.h"
#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

TEST(OnScreenWorldTree, PickFrameAndHideTheSphereDuringAnInteractiveRender) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_test::TempDir dir("gui_world_tree_room");
    const std::string room = korvel_gui_test::writeRoom(dir);
    ASSERT_FALSE(room.empty());
    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::TestAppCtx ctx;
    ASSERT_TRUE(ctx.engineHandle.loadScene(hl::String(room.c_str()), nullptr));
    hl::korvel_sdk::Scene scene = ctx.scene();

    hl::gui::TreeEditor editor(&ctx, nullptr);
    editor.setScene(scene);
    hl::gui::WorldTree* tree = editor.tree();
    ASSERT_TRUE(tree->combineLeaves());

    hl::gui::EngineObserver bridge;
    int images = 0;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, &editor,
                     [&](QString, QImage) { ++images; });
    ASSERT_TRUE(ctx.engineHandle.subscribe(&bridge));
    korvel_gui_test::StopBeforeUnsubscribing stopFirst{ctx.engineHandle, &bridge};
    ctx.engineHandle.enableInteractiveMode();
    ASSERT_TRUE(ctx.engineHandle.start());
    editor.resize(320, 420);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return images >= 1; }, 120000));

    const auto spherePixels = [&] {
        std::vector<QPoint> sphere;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (ctx.engineHandle.pickInstance(x, y).id() == "sphereXform") sphere.push_back({x, y});
        return sphere;
    };
    const std::vector<QPoint> sphere = spherePixels();
    ASSERT_GT(sphere.size(), 20u) << "the sphere is in the picture";
    const QPoint onSphere = sphere[sphere.size() / 2];
    hl::korvel_sdk::Node object, material;
    hl::String name;
    const uint64_t key = ctx.engineHandle.pickInstanceAndMaterial(object, material, name,
                                                                  onSphere.x(), onSphere.y());
    ASSERT_NE(key, 0u);

    // The pick selects the sphere's row, whose instance id is the engine's key.
    ASSERT_TRUE(editor.selectPicked(object, name, key, false));
    const QModelIndex row = tree->currentIndex().siblingAtColumn(0);
    EXPECT_EQ(tree->treeModel()->itemFor(row)->path(), "world|sphereXform");
    hl::ds::UInt64Vector ids;
    editor.selectInstances(ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], key);

    // E frames it: the camera moves toward the sphere.
    const hl::korvel_sdk::Mat4 before = scene.cameraPath().transform();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_E);
    const hl::korvel_sdk::Mat4 after = scene.cameraPath().transform();
    bool moved = false;
    for (int i = 12; i < 15; ++i) moved = moved || before[i] != after[i];
    EXPECT_TRUE(moved) << "the camera moved";

    // Cycling the visibility cell to hidden removes the sphere from the picture.
    // The framed view's render: a new image, or one already finished (a one-sample interactive
    // render may send a single image).
    // Picks find nothing while the engine merges the camera's edit.
    const int framedAt = images;
    std::vector<QPoint> framed;
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] {
            if (images == framedAt && ctx.engineHandle.rendering()) return false;
            framed = spherePixels();
            return !framed.empty();
        },
        120000));
    const QPoint cell = tree->visualRect(row.siblingAtColumn(4)).center();
    for (int click = 0; click < 3 && scene.findNode("sphereXform").input("visibility").asString() !=
                                          hl::String("hidden");
         ++click)
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_EQ(std::string(scene.findNode("sphereXform").input("visibility").asString().buf()),
              "hidden");
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] {
            return ctx.engineHandle.pickInstance(framed[framed.size() / 2].x(),
                                                 framed[framed.size() / 2].y())
                           .id() != "sphereXform";
        },
        120000))
        << "the sphere left the picture";

    QTest::qWait(200);  // let the first paints settle
    const QImage screen = editor.screen()->grabWindow(0).toImage();
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(screen.save(korvel_gui_test::artifactPath("world_tree_room_screen.png"), "PNG"));
}

}  // namespace
