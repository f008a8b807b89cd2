// The main window as a user meets it on a real X display: the default scene rendered in IPR, then
// the room opened from the command line, where an intensity typed into the node editor dock
// changes the next image. Screenshots are kept. Runs in the suite's second pass, on an Xvfb of
// its own.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cmath>

#include "korvel_gui/autoui/scalar_ui.h"
#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_sdk/node.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/box_answers.h"
#include "tests/korvel_gui/support/render_window_fixture.h"

namespace {

using korvel_gui_test::centreLevel;
using korvel_gui_test::waitProcessing;

struct OnScreenRenderWindow : korvel_gui_test::RenderWindowFixture {
    QImage beautyImage() {
        hl::gui::ImageViewer* view =
            window->renderPanel()->passView(window->scene().beautyPass().name());
        return view ? view->image() : QImage();
    }

    void screenshot(const char* name) {
        QTest::qWait(100);
        const QImage shot = window->screen()->grabWindow(0).toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(korvel_gui_test::artifactPath(name), "PNG"));
    }
};

TEST_F(OnScreenRenderWindow, DefaultSceneRendersAndATypedIntensityChangesTheRoom) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_gui_test::AppStyleScope style;

    // The default scene, small enough for a quick preview.
    breakPreviewScene();
    makeWindow();
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitProcessing([&] { return !window->opensDirectly(); }, 60000));
    ASSERT_TRUE(window->scene().settings(false).input("iprScale").setReal(10));
    window->toggleIpr();
    // The sphere on its plane under the dome: a lit middle.
    ASSERT_TRUE(waitProcessing([&] { return centreLevel(beautyImage()) > 10; }, 120000))
        << "centre " << centreLevel(beautyImage());
    screenshot("render_window_default_scene.png");
    window->engine().abort(true);
    window.reset();

    // The room from the command line, in IPR.
    const std::string command =
        std::string(KORVEL_ROOM) + " " + home.path.string() + " 64 1 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    makeWindow({"-i:" + (home.path / "room.ksx").string(), "-ri"});
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitProcessing([&] { return !beautyImage().isNull(); }, 120000));
    ASSERT_TRUE(waitProcessing([&] { return !window->engine().rendering(); }, 120000));
    const double before = centreLevel(beautyImage());
    screenshot("render_window_room_before.png");

    hl::korvel_sdk::Node light = window->scene().findNode("pointLight");
    ASSERT_TRUE(light);
    window->selectNode(light.name(), hl::String("nodelist"));
    hl::gui::ScalarUI* row = nullptr;
    ASSERT_TRUE(waitProcessing([&] {
        for (auto* r : window->editorPanel()->attrsPanel()->findChildren<hl::gui::ScalarUI*>())
            if (r->input().name() == hl::String("intensity")) row = r;
        return row != nullptr;
    }, 20000)) << "the node editor dock shows the light";

    // Typed as a user does: the row's field, its text replaced, Return.
    const double typed = light.input("intensity").asReal(false) * 8;
    hl::gui::NumericLineEdit* field = row->slider()->lineEdit();
    window->activateWindow();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(typed, 'f', 1));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_NEAR(light.input("intensity").asReal(false), typed, 1e-6);
    EXPECT_TRUE(waitProcessing([&] { return std::abs(centreLevel(beautyImage()) - before) > 2.0; },
                               120000))
        << "before " << before << ", now " << centreLevel(beautyImage());
    screenshot("render_window_room_after.png");
    window->engine().abort(true);
}

}  // namespace
