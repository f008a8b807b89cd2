// The undo and redo buttons over a real scene: the lists and their summaries, hovering that
// selects the newer entries, and how many steps a click takes back.
#include "korvel_gui/controls/undo_tool_button.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include "korvel_sdk/input.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using hl::gui::UndoToolButton;

// One flag per row from the top, so that a whole selection can be compared with a single literal.
std::vector<bool> selected(const QListWidget& list) {
    std::vector<bool> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->isSelected());
    return out;
}

TEST(UndoToolButton, EmptyHistoriesSayThereIsNothingToDo) {
    korvel_gui_test::TestAppCtx ctx;
    UndoToolButton undo(&ctx, false), redo(&ctx, true);
    EXPECT_EQ(undo.text(), "Undo");
    EXPECT_EQ(undo.toolTip(), "Undo");
    EXPECT_EQ(redo.text(), "Redo");
    EXPECT_EQ(undo.width(), 75);
    EXPECT_EQ(undo.popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(undo.list()->objectName(), "UndoList");
    EXPECT_GE(undo.list()->minimumWidth(), 300);
    EXPECT_GE(undo.list()->minimumHeight(), 200);
    EXPECT_EQ(undo.list()->textElideMode(), Qt::ElideRight);
    // The lists and summaries are filled on aboutToShow, so emitting it by hand refreshes them
    // without opening a menu.
    emit undo.dropDown()->aboutToShow();
    emit redo.dropDown()->aboutToShow();
    EXPECT_EQ(undo.summary()->text(), "Nothing to undo.");
    EXPECT_EQ(redo.summary()->text(), "Nothing to redo.");
    EXPECT_EQ(undo.list()->count(), 0);
}

/// A real scene whose ball radius was set five times, with undo on as the main window has it.
struct UndoButtonsOverFiveSteps : ::testing::Test {
    // Members are destroyed in reverse order, so the render declared first outlives the context,
    // scene and input that work on its engine.
    korvel_gui_test::TinyRender render;
    korvel_gui_test::TestAppCtx ctx;
    hl::korvel_sdk::Scene scene;
    hl::korvel_sdk::Input radius;

    void SetUp() override {
        ASSERT_TRUE(render.loaded);
        // The engine handle has to be in place before ctx.scene() is asked for a scene, and undo
        // has to be on before the writes below for them to be recorded as steps.
        ctx.engineHandle = render.engine;
        scene = ctx.scene();
        scene.enableUndo();
        radius = scene.findNode("ball").input("radius");
        // The radius takes the values 2 to 6, one step each, so taking back n of the newest steps
        // leaves 6 - n as long as n is below 5.
        for (int i = 1; i <= 5; ++i) ASSERT_TRUE(radius.setReal(1 + i));
    }
};

TEST_F(UndoButtonsOverFiveSteps, HoverSelectsTheNewerStepsAndAClickTakesThemBack) {
    const hl::StringVector steps = scene.undoList();
    ASSERT_EQ(steps.size(), 5u);

    UndoToolButton undo(&ctx, false), redo(&ctx, true);
    QListWidget& list = *undo.list();
    emit undo.dropDown()->aboutToShow();
    ASSERT_EQ(list.count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.item(i)->text(), QString::fromUtf8(steps[i].buf()));
    EXPECT_EQ(undo.summary()->text(), "Undo 0 actions.");

    // The signal stands in for the mouse entering a row. Row i selects rows 0 to i and announces i
    // + 1 actions, so row 0 reads "Undo 1 action." in the singular.
    emit list.itemEntered(list.item(0));
    EXPECT_EQ(undo.summary()->text(), "Undo 1 action.");
    EXPECT_EQ(selected(list), (std::vector<bool>{true, false, false, false, false}));
    emit list.itemEntered(list.item(2));
    EXPECT_EQ(undo.summary()->text(), "Undo 3 actions.");
    EXPECT_EQ(selected(list), (std::vector<bool>{true, true, true, false, false}));
    emit list.itemEntered(list.item(1));
    EXPECT_EQ(selected(list), (std::vector<bool>{true, true, false, false, false}))
        << "moving back up unselects the older entries";

    // Clicking row 2 takes back three steps: 5 - 3 leaves two in the list, and the radius goes
    // from 6 to 3.
    emit list.itemClicked(list.item(2));
    EXPECT_EQ(ctx.calls, std::vector<std::string>{"undo 3"}) << "three steps in one call";
    EXPECT_EQ(scene.undoList().size(), 2u);
    EXPECT_DOUBLE_EQ(radius.asReal(false), 3);

    // The button itself, clicked outside its list, takes back a single step, which brings the
    // radius from 3 to 2.
    undo.click();
    EXPECT_EQ(ctx.calls.back(), "undo 1");
    EXPECT_EQ(scene.undoList().size(), 1u);

    // Reopened, the lists follow the scene.
    emit undo.dropDown()->aboutToShow();
    EXPECT_EQ(list.count(), 1);
    emit redo.dropDown()->aboutToShow();
    // Three steps from the list and one from the button were undone, so four can be redone.
    ASSERT_EQ(redo.list()->count(), 4);
    emit redo.list()->itemEntered(redo.list()->item(3));
    EXPECT_EQ(redo.summary()->text(), "Redo 4 actions.");
    // Row 1 redoes two steps and the button one more. With the single step left before, that makes
    // 1 + 2 + 1 = 4 undo entries, and the radius climbs from 2 to 5.
    emit redo.list()->itemClicked(redo.list()->item(1));
    EXPECT_EQ(ctx.calls.back(), "redo 2");
    redo.click();
    EXPECT_EQ(ctx.calls.back(), "redo 1");
    EXPECT_EQ(scene.undoList().size(), 4u);
    EXPECT_DOUBLE_EQ(radius.asReal(false), 5);
}

// Repeats the hover and click with an open menu and mouse events instead of signals emitted by
// hand, so the wiring between viewport, list and menu is covered too.
TEST_F(UndoButtonsOverFiveSteps, TheOpenListFollowsTheMouse) {

    UndoToolButton undo(&ctx, false);
    undo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&undo));
    // popup() returns at once, unlike exec(), so the test can go on sending events while the menu
    // is open.
    undo.dropDown()->popup(undo.mapToGlobal(QPoint(0, undo.height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(undo.dropDown()));
    QListWidget& list = *undo.list();
    ASSERT_EQ(list.count(), 5) << "filled as the list opens";
    EXPECT_GE(list.width(), 300);
    EXPECT_GE(list.height(), 200);

    // visualItemRect() is in viewport coordinates, which is why both the move and the click go to
    // the viewport and not to the list.
    const QPoint third = list.visualItemRect(list.item(2)).center();
    korvel_gui_test::move(list.viewport(), third);
    EXPECT_EQ(undo.summary()->text(), "Undo 3 actions.");
    EXPECT_EQ(selected(list), (std::vector<bool>{true, true, true, false, false}));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, third);
    // The whole call record is compared, which also shows that hovering alone undid nothing.
    EXPECT_EQ(ctx.calls, std::vector<std::string>{"undo 3"});
    EXPECT_FALSE(undo.dropDown()->isVisible()) << "closed by the choice";
    EXPECT_DOUBLE_EQ(radius.asReal(false), 3);
}

}  // namespace
