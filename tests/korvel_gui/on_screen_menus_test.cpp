// The node menu and the hotkeys page on a real X display: the user clicks an input's button,
// picks a type in the menu that opens, and sees the dialogs as drawn on the screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "korvel_gui/windows/hotkeys_dialog.h"
#include "korvel_gui/windows/node_menus.h"
#include "tests/korvel_gui/support/gui_test_util.h"

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

// Under another platform plugin, such as offscreen, there is no X screen to grab from, and the
// tests skip themselves.
bool onX() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// Reads the window's pixels back from the screen. QWidget::grab() would paint the widget anew and
// not show what is really displayed.
QImage grabFromScreen(QWidget* w) { return w->screen()->grabWindow(w->winId()).toImage(); }

TEST(OnScreenNodeMenu, ClickCreatesAConnectedNodeThatOneUndoRemoves) {
    if (!onX()) GTEST_SKIP() << "needs a real X display";
    korvel_gui_test::AppStyleScope style;
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(hl::String()));
    // Turned on before the edits, so that the creation from the menu can be undone at the end.
    scene.enableUndo();
    Node x = scene.createNode("xform", "x", "");
    ASSERT_TRUE(x);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Material"));
    layout->addWidget(button);
    QMenu menu;
    Node created;
    QObject::connect(button, &QPushButton::clicked, &window, [&] {
        // The menu is filled anew at each click. The callback keeps only a node reported as new,
        // so `created` stays null if an existing one is picked.
        menu.clear();
        hl::gui::util::fillNodeMenu(&menu, scene, x.input("material"), false,
                                    [&](Node n, bool isNew) {
                                        if (isNew) created = n;
                                    });
        // popup() returns at once, where exec() would block in its own loop and the test could not
        // go on to click.
        menu.popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    window.resize(240, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::qWait(200);
    QAction* quick = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == QStringLiteral("Quick")) quick = a;
    ASSERT_NE(quick, nullptr);
    const QImage shot = grabFromScreen(&menu);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(korvel_gui_test::tempPath("node_menu_screen.png"), "PNG"));

    // The action's rectangle is in the menu's own coordinates, which is what mouseClick() expects
    // for that widget.
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(quick).center());
    ASSERT_TRUE(created);
    EXPECT_EQ(created.type(), hl::String("quickMaterial"));
    EXPECT_EQ(x.input("material").asNode(), created);
    EXPECT_FALSE(menu.isVisible());

    // Taken before the undo, to look the node up afterwards.
    const hl::String id = created.id();
    // A single step must take back both the connection and the node, as the two checks below
    // require.
    ASSERT_TRUE(scene.undo(1));
    EXPECT_FALSE(x.input("material").asNode());
    EXPECT_FALSE(scene.findNode(id));
}

TEST(OnScreenHotkeys, DialogAsDrawnOnTheScreen) {
    if (!onX()) GTEST_SKIP() << "needs a real X display";
    korvel_gui_test::AppStyleScope style;
    hl::gui::HotkeysDialog dialog(hl::String("rhino"), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(200);
    const QImage shot = grabFromScreen(&dialog);
    // The grab is in device pixels: at a ratio of 2 the 800 x 800 dialog gives 1600 x 1600.
    ASSERT_EQ(shot.size(), QSize(800, 800) * dialog.devicePixelRatio());
    EXPECT_TRUE(shot.save(korvel_gui_test::tempPath("hotkeys_screen.png"), "PNG"));
    // The page's dark body, not an unpainted window.
    const QRgb body = shot.pixel(shot.width() / 2, shot.height() - 80);
    // The three channels must sum to less than 192, an average below 64; a white pixel would give
    // 765.
    EXPECT_LT(qRed(body) + qGreen(body) + qBlue(body), 3 * 0x40);
}

}  // namespace
