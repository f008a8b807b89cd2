// The render panel driven by direct calls, as the main window drives it: passes appearing with
// their first image or progress, the pass bar following the scene, the button states, the end
// of the panel, the pass menu, and region picks scaled for IPR.
#include "korvel_gui/panels/render_buffer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/controls/render_progress.h"
#include "tests/korvel_gui/render_buffer_support.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_gui/support/viewer_support.h"

namespace {

using hl::gui::RenderBuffer;
using hl::korvel_sdk::Progress;
using korvel_gui_test::filledImage;
using korvel_gui_test::RenderBufferFixture;

using RenderBufferPasses = RenderBufferFixture;

// Reads the pass names from the actions' data, since their texts show just one letter. The order
// is that of the bar.
QStringList barTexts(RenderBuffer& panel) {
    QStringList texts;
    for (QAction* a : panel.passActions()) texts << a->data().toString();
    return texts;
}

TEST_F(RenderBufferPasses, FirstImageMakesItsPassCurrentAndLaterPassesOnlyAddItems) {
    // Starts from an empty panel, so that the first image added is what makes a pass current.
    panel->clearPasses();
    EXPECT_FALSE(panel->hasPasses());
    panel->addPass("albedo", filledImage(32, 32, Qt::red));
    EXPECT_EQ(panel->currentPass(), "albedo");
    EXPECT_TRUE(panel->hasCurrentPass());
    ASSERT_NE(panel->passView("albedo"), nullptr);
    EXPECT_FALSE(panel->passView("albedo")->isHidden());
    EXPECT_EQ(panel->passView("albedo")->image().size(), QSize(32, 32));

    panel->addPass("beauty", filledImage(32, 32, Qt::blue));
    EXPECT_EQ(panel->currentPass(), "albedo") << "a second pass leaves the current one";
    ASSERT_NE(panel->passView("beauty"), nullptr);
    EXPECT_TRUE(panel->passView("beauty")->isHidden());
    // albedo was added first and yet stands second: the position comes from the scene and not from
    // the order of arrival.
    EXPECT_EQ(barTexts(*panel), QStringList({"beauty", "albedo"})) << "the scene's order";

    QAction* item = panel->findPassAction("albedo");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "A") << "the first letter of the node's type";
    EXPECT_TRUE(item->isChecked());
    EXPECT_FALSE(panel->findPassAction("beauty")->isChecked());
    // The tool bar makes the button for an action itself, so the button's name, style and menu are
    // reached through widgetForAction.
    auto* button = qobject_cast<QToolButton*>(panel->passBar()->widgetForAction(item));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), "PassesToolbarItem");
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(button->styleSheet(), "min-width:60px");
    ASSERT_NE(button->menu(), nullptr);
    EXPECT_EQ(button->menu()->objectName(), "PassMenu");

    // The bar reads: exit (hidden), the pass items, the progress bar, Render, IPR.
    const QList<QAction*> bar = panel->passBar()->actions();
    // Four fixed actions and two passes make 6. The passes take places 1 and 2, so the progress
    // bar stands at 3 here and its place moves with the number of passes.
    ASSERT_EQ(bar.size(), 6);
    EXPECT_EQ(bar[0], panel->exitAction());
    EXPECT_FALSE(bar[0]->isVisible());
    EXPECT_EQ(panel->passBar()->widgetForAction(bar[3]), panel->progressBar());
    EXPECT_EQ(bar[4], panel->renderAction());
    EXPECT_EQ(bar[5], panel->iprAction());

    // Clicking an item switches the shown view.
    panel->findPassAction("beauty")->trigger();
    EXPECT_EQ(panel->currentPass(), "beauty");
    EXPECT_FALSE(panel->passView("beauty")->isHidden());
    EXPECT_TRUE(panel->passView("albedo")->isHidden());

    panel->clearPasses();
    EXPECT_FALSE(panel->hasPasses());
    EXPECT_FALSE(panel->hasCurrentPass());
    EXPECT_TRUE(panel->passActions().isEmpty());
    // Only the four fixed actions remain, 6 - 2.
    EXPECT_EQ(panel->passBar()->actions().size(), 4);
}

TEST_F(RenderBufferPasses, ProgressMakesTheViewAndIsShownForTheCurrentPassOnly) {
    panel->showProgress("", Progress("no pass at all", 0.25));
    EXPECT_FALSE(panel->hasPasses()) << "an empty name only updates the bar";
    EXPECT_TRUE(panel->progressBar()->shownText().contains("no pass at all"));

    panel->showProgress("beauty", Progress("beauty half", 0.5));
    ASSERT_NE(panel->passView("beauty"), nullptr) << "progress before the first image";
    // The view exists with a null image until the first one arrives, so code that reads a pass's
    // image has to allow for that.
    EXPECT_TRUE(panel->passView("beauty")->image().isNull());
    EXPECT_NE(panel->findPassAction("beauty"), nullptr);
    // Progress alone makes a pass current when there is none yet, just as a first image does.
    EXPECT_EQ(panel->currentPass(), "beauty");
    EXPECT_TRUE(panel->progressBar()->shownText().contains("beauty half"));

    panel->showProgress("albedo", Progress("albedo quarter", 0.25));
    EXPECT_TRUE(panel->progressBar()->shownText().contains("beauty half"))
        << "a pass that is not current keeps its progress to itself";
    // The record sent while beauty was current was kept for albedo and appears on the switch,
    // without a new one being sent.
    panel->showPass("albedo", true);
    EXPECT_TRUE(panel->progressBar()->shownText().contains("albedo quarter"));
    panel->showPass("beauty", false);
    EXPECT_EQ(panel->currentPass(), "albedo") << "show false does nothing";
}

// The end record of a render stopped early (label and time, fraction 3) follows its
// post-processing (fraction 2): the bar keeps the sampling fraction and says it stopped, also
// for a pass shown again; the pass's next render reads as usual.
TEST_F(RenderBufferPasses, AStoppedRenderKeepsTheFractionItReached) {
    hl::gui::RenderProgress* bar = panel->progressBar();
    // A width of 400 turns fractions into round pixel counts: 0.25 gives 100.
    bar->resize(400, 20);
    panel->showProgress("beauty", Progress("Vantor", 0.25, 7, 0, -1));
    panel->showProgress("beauty", Progress("Vantor", 2.0, 8, 0, -1));
    EXPECT_EQ(bar->shownText(), QStringLiteral("Vantor | Elapsed: 8s | Post-processing..."));
    // This record has no sampling fraction of its own, so the 25% must come from the first one,
    // past the 2.0 in between, which is not a fraction reached.
    panel->showProgress("beauty", Progress("Vantor", 3.0, 9, 0, -1));
    const QString stopped = QStringLiteral("Vantor | Elapsed: 9s | Progress: 25.00% | Stopped");
    EXPECT_EQ(bar->shownText(), stopped);
    EXPECT_DOUBLE_EQ(bar->completedWidth(), 100.0);

    // Switching to a completed pass and back shows that the reached fraction is kept for each
    // pass: albedo must not pick up the 25%, and beauty must not lose it.
    panel->showProgress("albedo", Progress("Vantor", 1.0, 9, 0, -1));
    panel->showPass("albedo", true);
    EXPECT_EQ(bar->shownText(), QStringLiteral("Vantor | Elapsed: 9s | Complete"));
    panel->showPass("beauty", true);
    EXPECT_EQ(bar->shownText(), stopped);

    // Stopped before any sampling fraction came, in this render or after the start of the
    // next: an empty bar. Its next record reads as usual.
    panel->showProgress("albedoB", Progress("Vantor", 3.0, 1, 0, -1));
    // albedoB had no earlier record, so there is no percentage to show, and the 25% of beauty must
    // not leak into it.
    panel->showPass("albedoB", true);
    EXPECT_EQ(bar->shownText(), QStringLiteral("Vantor | Elapsed: 1s | Stopped"));
    EXPECT_DOUBLE_EQ(bar->completedWidth(), 0.0);
    panel->showPass("beauty", true);
    // Forgets the 25% remembered for beauty. Without this the stop record below would show the
    // fraction of the previous render.
    panel->resetProgress();
    panel->showProgress("beauty", Progress("Vantor", 3.0, 1, 0, -1));
    EXPECT_EQ(bar->shownText(), QStringLiteral("Vantor | Elapsed: 1s | Stopped"));
    EXPECT_DOUBLE_EQ(bar->completedWidth(), 0.0);
    // An ordinary record after a stop clears the stopped state: 0.1 reads as 10.00%.
    panel->showProgress("beauty", Progress("Vantor", 0.1, 1, 0, -1));
    EXPECT_EQ(bar->shownText(), QStringLiteral("Vantor | Elapsed: 1s | Progress: 10.00%"));
}

// The legacy solver's end record after a stop: the bar keeps the fraction its levels reached,
// and the text its level and time, without a next level.
TEST_F(RenderBufferPasses, AStoppedLegacyRenderKeepsItsLevelAndFraction) {
    hl::gui::RenderProgress* bar = panel->progressBar();
    bar->resize(400, 20);
    panel->showProgress("beauty", Progress("Corin", 0.5, 12, 30, 6, 4294967295ull, 354));
    EXPECT_EQ(bar->shownText(), QStringLiteral("Corin | Level: 12 | Next: 6s | Elapsed: 30s | "
                                               "Bench: 354"));
    panel->showProgress("beauty",
                        Progress("Corin", Progress::kStopped, 13, 36, 5, 4294967295ull, 354));
    // The record still carries 5 in the place that gave "Next: 6s" above, but a stopped render has
    // no next level, so the text leaves it out.
    EXPECT_EQ(bar->shownText(),
              QStringLiteral("Corin | Level: 13 | Elapsed: 36s | Bench: 354 | Stopped"));
    // The 0.5 of the record before the stop, 0.5 x 400 = 200.
    EXPECT_DOUBLE_EQ(bar->completedWidth(), 200.0);

    // A render that ended complete shows the full bar and no stop.
    panel->showProgress("beauty",
                        Progress("Corin", Progress::kComplete, 14, 40, 5, 4294967295ull, 354));
    // Sent straight after a stop record for the same pass, so it also shows that the stop does not
    // stick.
    EXPECT_FALSE(bar->shownText().contains(QStringLiteral("Stopped")));
    EXPECT_DOUBLE_EQ(bar->completedWidth(), 400.0);
}

TEST_F(RenderBufferPasses, UpdatePassesKeepsReordersAndRemovesItems) {
    for (const char* pass : {"beauty", "albedo", "albedoB"}) {
        panel->addPass(pass, filledImage(8, 8, Qt::green));
    }
    const QList<QAction*> before = panel->passBar()->actions();
    panel->updatePasses();
    // The lists hold pointers, so equality means the very same actions in the same order. A bar
    // rebuilt with equal texts would fail.
    EXPECT_EQ(panel->passBar()->actions(), before) << "an unchanged list keeps the bar";

    hl::korvel_sdk::Input extras = extraPasses();
    // Both nodes are read before either input is written, since the first write overwrites one of
    // them.
    const auto first = extras.input(uint64_t(0)).asNode(false);
    const auto second = extras.input(uint64_t(1)).asNode(false);
    ASSERT_TRUE(extras.input(uint64_t(0)).setNode(second));
    ASSERT_TRUE(extras.input(uint64_t(1)).setNode(first));
    // The item and the menu are remembered from before the update, to tell a moved item from one
    // made again.
    QAction* albedoItem = panel->findPassAction("albedo");
    QMenu* albedoMenu = panel->passMenu("albedo");
    panel->updatePasses();
    EXPECT_EQ(barTexts(*panel), QStringList({"beauty", "albedoB", "albedo"}));
    EXPECT_EQ(panel->findPassAction("albedo"), albedoItem) << "kept, not remade";
    EXPECT_EQ(panel->passMenu("albedo"), albedoMenu) << "its menu re-attached";
    // QToolBar makes a new button when an action is put back on it, so the name and the popup mode
    // have to be set again after a reorder. They are checked on the button that is there now.
    auto* button = qobject_cast<QToolButton*>(panel->passBar()->widgetForAction(albedoItem));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), "PassesToolbarItem");
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);

    // The current pass leaves the scene: it goes entirely and the beauty pass takes over.
    panel->showPass("albedo", true);
    // Gives the pass a record as well, so that the removal has a view, a menu, an item and
    // progress to drop.
    panel->showProgress("albedo", Progress("albedo", 0.5));
    // After the swap above, albedo is the last of the extra passes, so this removes the pass that
    // is current.
    ASSERT_TRUE(extras.removeLastInput());
    panel->updatePasses();
    EXPECT_EQ(barTexts(*panel), QStringList({"beauty", "albedoB"}));
    EXPECT_EQ(panel->passView("albedo"), nullptr);
    EXPECT_EQ(panel->passMenu("albedo"), nullptr);
    EXPECT_FALSE(panel->hasPassProgress("albedo"));
    EXPECT_EQ(panel->currentPass(), "beauty");
    EXPECT_FALSE(panel->passView("beauty")->isHidden());
}

TEST_F(RenderBufferPasses, APassWithoutANodeIsNamedByItsPassName) {
    panel->addPass("zebraPass", filledImage(4, 4, Qt::white));
    QAction* item = panel->findPassAction("zebraPass");
    ASSERT_NE(item, nullptr);
    // The scene has no node of this name to take a type from, so the letter is the first of the
    // pass name in upper case, z to Z, and the tooltip is the whole name.
    EXPECT_EQ(item->text(), "Z");
    EXPECT_EQ(item->toolTip(), "zebraPass");
    EXPECT_EQ(panel->currentPass(), "zebraPass");
    // An empty name matches no item and gives null.
    EXPECT_EQ(panel->findPassAction(""), nullptr);
}

TEST_F(RenderBufferPasses, ButtonStatesFollowTheTable) {
    // renderImage and iprImage are bare icon names. The checks below put them into the full style
    // sheet text, so a change to the path or the format of that text fails each row.
    struct Row {
        int state;
        const char* renderTip;
        const char* renderImage;
        bool renderEnabled;
        const char* iprTip;
        const char* iprImage;
        bool iprEnabled;
    };
    // A button can be pressed only in states 0, 1 and 3. States 2, 4 and 7 look the same: both
    // buttons disabled with empty tips. In state 3 the IPR button keeps its tip although it is
    // disabled.
    const Row rows[] = {
        {0, "Start Rendering", "render-start", true, "Start IPR", "ipr-start", true},
        {1, "Start Rendering", "render-disabled", false, "Stop IPR", "ipr-stop", true},
        {2, "", "render-disabled", false, "", "ipr-disabled", false},
        {3, "Stop Rendering (hold CTRL to abort immediately)", "render-stop", true, "Start IPR",
         "ipr-disabled", false},
        {4, "", "render-disabled", false, "", "ipr-disabled", false},
        {7, "", "render-disabled", false, "", "ipr-disabled", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        panel->updateRenderButtons(row.state);
        EXPECT_EQ(panel->renderAction()->statusTip(), row.renderTip);
        EXPECT_EQ(panel->renderButton()->styleSheet(),
                  QString("image:url(\":res/%1.svg\")").arg(row.renderImage));
        EXPECT_EQ(panel->renderAction()->isEnabled(), row.renderEnabled);
        EXPECT_EQ(panel->iprAction()->statusTip(), row.iprTip);
        EXPECT_EQ(panel->iprButton()->styleSheet(),
                  QString("image:url(\":res/%1.svg\")").arg(row.iprImage));
        EXPECT_EQ(panel->iprAction()->isEnabled(), row.iprEnabled);
    }
    EXPECT_EQ(panel->renderButton()->objectName(), "MenuBarRenderButton");
    EXPECT_EQ(panel->iprButton()->objectName(), "MenuBarIprButton");
    EXPECT_EQ(panel->renderButton()->focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(panel->renderAction()->text().isEmpty());

    // Goes back to the state with both buttons enabled, so that the disabling below is a visible
    // change.
    panel->updateRenderButtons(0);
    panel->disableRenderButtons();
    EXPECT_FALSE(panel->renderAction()->isEnabled());
    EXPECT_FALSE(panel->iprAction()->isEnabled());
    EXPECT_EQ(panel->iprButton()->styleSheet(), "image:url(\":res/ipr-disabled.svg\")");

    // Needed before the triggers, because a disabled QAction ignores trigger().
    panel->updateRenderButtons(0);
    panel->iprAction()->trigger();
    panel->renderAction()->trigger();
    // The context records the calls in order, so this checks both which request a button makes and
    // that it makes it once.
    EXPECT_EQ(ctx.calls, (std::vector<std::string>{"toggleIpr", "toggleRender"}));
    ctx.engineHandle.stop(true, false);
}

TEST_F(RenderBufferPasses, AfterShutdownNothingChangesAndASecondShutdownDoesNothing) {
    // Gives the shutdown a pass to drop.
    panel->addPass("beauty", filledImage(8, 8, Qt::green));
    panel->shutdown();
    EXPECT_FALSE(panel->hasPasses());
    EXPECT_FALSE(panel->hasCurrentPass());
    EXPECT_TRUE(panel->passBar()->actions().size() <= 1) << "fixed actions gone";
    // From here to resetProgress and showExitFullScreen, calls that may still come in late are
    // made on the panel after its shutdown. They must neither crash nor bring a pass back.
    panel->addPass("albedo", filledImage(8, 8, Qt::red));
    panel->showProgress("albedo", Progress("late", 0.5));
    panel->updateRenderButtons(3);
    panel->resetProgress();
    panel->showExitFullScreen();
    EXPECT_FALSE(panel->hasPasses());
    EXPECT_EQ(panel->findPassAction("albedo"), nullptr);
    panel->shutdown();
    panel.reset();  // the destructor's own shutdown is the third
}

TEST_F(RenderBufferPasses, KeysGoToTheMainWindowFirst) {
    std::vector<int> keys;
    // The slot answers through the accepted reference, which works because sender and receiver
    // share a thread and the call is direct. That answer becomes the result of the key event: F is
    // taken and gives true, G is offered too but gives false.
    QObject::connect(panel.get(), &RenderBuffer::keyPressed,
                     [&](int key, bool alt, bool shift, bool ctrl, bool& accepted) {
                         keys.push_back(key);
                         EXPECT_FALSE(alt);
                         EXPECT_TRUE(shift);
                         EXPECT_FALSE(ctrl);
                         accepted = key == Qt::Key_F;
                     });
    EXPECT_TRUE(korvel_gui_test::key(panel.get(), Qt::Key_F, Qt::ShiftModifier));
    EXPECT_FALSE(korvel_gui_test::key(panel.get(), Qt::Key_G, Qt::ShiftModifier));
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_F, Qt::Key_G}));
}

// ---- Pass menu ----

using RenderBufferMenu = RenderBufferFixture;

// Leaves separators out, so the expected lists name just the items a user can choose.
QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) texts << a->text();
    }
    return texts;
}

TEST_F(RenderBufferMenu, RerenderOnlyOnTheBeautyPassOfAFinalRender) {
    panel->addPass("beauty", filledImage(8, 8, Qt::green));
    panel->addPass("albedo", filledImage(8, 8, Qt::green));
    EXPECT_EQ(menuTexts(panel->passMenu("beauty")),
              QStringList({"Save Image &As", "&Copy to clipboard", "Re-render"}));
    EXPECT_EQ(menuTexts(panel->passMenu("albedo")),
              QStringList({"Save Image &As", "&Copy to clipboard"}));

    // The pass is dropped and added again so that its menu is made in interactive mode.
    panel->clearPasses();
    ctx.engineHandle.enableInteractiveMode();
    panel->addPass("beauty", filledImage(8, 8, Qt::green));
    EXPECT_EQ(menuTexts(panel->passMenu("beauty")),
              QStringList({"Save Image &As", "&Copy to clipboard"}))
        << "no Re-render for an IPR pass";
    ctx.engineHandle.disableInteractiveMode();
}

TEST_F(RenderBufferMenu, CopyPutsThePassImageOnTheClipboard) {
    // An empty clipboard at the start makes the null image below prove that nothing was copied.
    QApplication::clipboard()->clear();
    panel->showProgress("albedo", Progress("only progress", 0.1));
    // Items are reached by position, and copy is the second. Putting an item or a separator before
    // it would make this trigger something else.
    panel->passMenu("albedo")->actions()[1]->trigger();
    EXPECT_TRUE(QApplication::clipboard()->image().isNull()) << "an empty image copies nothing";

    // The alpha of 128 tells the two modes apart: the copy made in RGB mode comes out opaque at
    // 255, and the one made in RGBA mode keeps 128.
    panel->addPass("beauty", filledImage(24, 16, QColor(10, 200, 30, 128)));
    QAction* copy = panel->passMenu("beauty")->actions()[1];
    copy->trigger();
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(24, 16));
    EXPECT_EQ(qAlpha(copied.pixel(3, 3)), 255) << "RGB mode copies the RGB copy";

    hl::gui::ImageViewer* view = panel->passView("beauty");
    view->rgbButton()->click();  // RGBA mode: the image itself
    ASSERT_FALSE(view->showsRgb());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(24, 16));
    EXPECT_EQ(qAlpha(QApplication::clipboard()->image().pixel(3, 3)), 128);
}

TEST_F(RenderBufferMenu, RerenderIsDisabledWhileTheEngineRuns) {
    panel->addPass("beauty", filledImage(8, 8, Qt::green));
    QMenu* menu = panel->passMenu("beauty");
    // The enabled state is worked out when the menu is about to show, so the signal is sent again
    // after each change of the engine's state below.
    emit menu->aboutToShow();
    QAction* rerender = menu->actions().back();
    EXPECT_EQ(rerender->text(), "Re-render") << "the CPU solver keeps no ksi";
    EXPECT_TRUE(rerender->isEnabled());

    // A render that never ends on its own.
    ASSERT_TRUE(ctx.scene().findNode("beauty").input("samplesLimit").setReal(0.0));
    ASSERT_TRUE(ctx.engineHandle.start());
    // The engine may still report stopped just after start() returns, and the menu would then
    // rightly keep the item enabled.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return !ctx.engineHandle.stopped(); }));
    emit menu->aboutToShow();
    EXPECT_FALSE(rerender->isEnabled());
    ctx.engineHandle.stop(true, false);
    emit menu->aboutToShow();
    EXPECT_TRUE(rerender->isEnabled());
}

// ---- Region picks ----

using RenderBufferRegion = RenderBufferFixture;

/// Drags from image pixel (4, 6) to (14, 26) on the current view from inside the pick's wait.
bool dragRegion(RenderBuffer& panel, int* values) {
    hl::gui::ImageViewer* view = panel.passView(panel.currentPass());
    // Queued before the pick starts, because applyIprScale returns only once the drag is over. The
    // timer fires from the event loop that runs inside that call.
    QTimer::singleShot(0, view, [view] {
        using namespace korvel_gui_test;
        press(view, widgetPoint(*view, 4, 6) - QPointF(0.5, 0.5), Qt::LeftButton);
        // A point on the way that must not count: the region comes from the press and the last
        // position.
        move(view, widgetPoint(*view, 9, 12) - QPointF(0.5, 0.5), Qt::LeftButton);
        move(view, widgetPoint(*view, 14, 26) - QPointF(0.5, 0.5), Qt::LeftButton);
        release(view, widgetPoint(*view, 14, 26) - QPointF(0.5, 0.5), Qt::LeftButton);
    });
    return panel.applyIprScale(&values[0], &values[1], &values[2], &values[3]);
}

TEST_F(RenderBufferRegion, NoCurrentPassAnswersFalseAndZeros) {
    // Started at 7 so that the zeros show the outputs are written even when the answer is false.
    // No drag is queued, since without a current pass the call does not wait for one.
    int v[4] = {7, 7, 7, 7};
    EXPECT_FALSE(panel->applyIprScale(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(std::vector<int>(v, v + 4), std::vector<int>(4, 0));
}

TEST_F(RenderBufferRegion, TheDraggedRegionInFinalPixels) {
    panel->addPass("beauty", filledImage(32, 32, Qt::gray));
    panel->show();
    // The drag uses positions on the view as it is laid out on screen, so the window has to be up
    // before the points are worked out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->passView("beauty")->activateWindow();
    panel->passView("beauty")->setFocus();
    panel->passView("beauty")->forceRepaint();

    int v[4] = {};
    ASSERT_TRUE(dragRegion(*panel, v));
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{4, 6, 10, 20}))
        << "outside interactive mode unchanged";

    // factor is what the picked values are multiplied by at the given iprScale.
    struct Case {
        double iprScale;
        int factor;
    };
    ctx.engineHandle.enableInteractiveMode();
    hl::korvel_sdk::Node camera = ctx.scene().camera();
    ASSERT_TRUE(camera.input("resolution").setVec2({640, 640}));
    // The factor is 100 / iprScale, so 50 gives 2 and 100 gives 1. An iprScale of 0 cannot be
    // divided by and gives 10. At factor 2 the region becomes 8, 12, 20, 40, and at 10 it becomes
    // 40, 60, 100, 200, which still lies inside the 640 x 640 resolution.
    for (const Case c : {Case{50, 2}, Case{0, 10}, Case{100, 1}}) {
        SCOPED_TRACE(c.iprScale);
        ASSERT_TRUE(ctx.scene().settings(true).input("iprScale").setReal(c.iprScale));
        ASSERT_TRUE(dragRegion(*panel, v));
        EXPECT_EQ(std::vector<int>(v, v + 4),
                  (std::vector<int>{4 * c.factor, 6 * c.factor, 10 * c.factor, 20 * c.factor}));
    }
    ctx.engineHandle.disableInteractiveMode();
}

TEST_F(RenderBufferRegion, TheFirstIprImageOfANewPassIsShown) {
    // Set before the pass is added, so that its view is made in interactive mode.
    ctx.engineHandle.enableInteractiveMode();
    panel->addPass("beauty", filledImage(16, 16, Qt::yellow));
    hl::gui::ImageViewer* view = panel->passView("beauty");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->image().size(), QSize(16, 16)) << "bound to the scene before the image";
    // The three calls run over a panel with one pass. No result is compared, so the test only
    // shows that they can be made in this order.
    panel->iprOffAll();
    panel->iprOnAll();
    panel->repaintAll();
    ctx.engineHandle.disableInteractiveMode();
}

}  // namespace
