// The main window's keys: no two shortcuts or menu-bar mnemonics alike, each key reaching its
// own action on the first press from whatever panel has the focus, and the Hotkeys Info page
// naming the keys the menus use.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <map>
#include <set>

#include "korvel_gui/panels/console.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/hotkeys_dialog.h"
#include "tests/korvel_gui/support/child_process.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/render_window_fixture.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

using korvel_gui_test::RenderWindowFixture;

// Takes every shortcut event the window's actions and its menu bar get, so that nothing runs.
struct ShortcutCatcher : QObject {
    // The target is the object the event was sent to, which the test compares with Key::owner.
    struct Hit {
        QObject* target;
        QKeySequence key;
        bool ambiguous;
    };
    std::vector<Hit> hits;
    // Returning true ends the delivery here, so a caught key does not trigger its action or open
    // its menu. Other events return false and go through, which leaves focus changes and key
    // presses working as usual.
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        auto* e = static_cast<QShortcutEvent*>(event);
        hits.push_back({target, e->key(), e->isAmbiguous()});
        return true;
    }
};

// The owner is the object Qt sends the QShortcutEvent to, so it is both where the filter is
// installed and what a hit is checked against.
struct Key {
    QKeySequence sequence;
    QObject* owner;  // the action, or the menu bar for a mnemonic
    QString name;
};

// Every key the window answers: shortcuts of its actions (an action seen once however many
// widgets show it), the menu bar's mnemonics and those of the buttons on show.
std::vector<Key> windowKeys(QMainWindow* window) {
    std::vector<Key> keys;
    std::set<QAction*> seen;
    for (QAction* action : window->findChildren<QAction*>()) {
        // An action attached to no widget or menu cannot be reached by a key, so its shortcuts
        // would be false entries in the list.
        if (!seen.insert(action).second || action->associatedObjects().isEmpty()) continue;
        // An action may have several shortcuts; they become separate entries with the same owner.
        for (const QKeySequence& k : action->shortcuts())
            if (!k.isEmpty()) keys.push_back({k, action, action->text()});
    }
    for (QAction* menu : window->menuBar()->actions()) {
        // A title such as "&File" gives Alt+F, and a title without an ampersand gives an empty
        // sequence. QMenuBar handles these shortcuts itself, so it is the owner here and not the
        // menu's action.
        const QKeySequence m = QKeySequence::mnemonic(menu->text());
        if (!m.isEmpty()) keys.push_back({m, window->menuBar(), menu->text()});
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // A button takes its shortcut from the ampersand in its text; while it is hidden the key
        // does not work, so it cannot clash.
        if (!button->isVisible() || button->shortcut().isEmpty()) continue;
        keys.push_back({button->shortcut(), button, button->objectName()});
    }
    return keys;
}

// The window has to be active before a test body runs, because Qt matches window shortcuts against
// the active window. If the wait fails, the fatal failure in SetUp keeps the body from running.
struct WindowKeys : RenderWindowFixture {
    void SetUp() override {
        RenderWindowFixture::SetUp();
        breakPreviewScene();
        makeWindow();
        showAndOpen();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

TEST_F(WindowKeys, NoTwoKeysAlikeAndEachReachesItsActionOnTheFirstPress) {
    const std::vector<Key> keys = windowKeys(window.get());
    // Guards the loops below, which would pass without checking anything on an empty list.
    ASSERT_GT(keys.size(), 20u);
    std::map<QString, QString> byKey;
    for (const Key& k : keys) {
        const QString text = k.sequence.toString();
        // If the key is taken, emplace keeps the earlier entry and returns an iterator to it, so
        // the message can name both holders.
        const auto [at, fresh] = byKey.emplace(text, k.name);
        EXPECT_TRUE(fresh) << text.toStdString() << ": " << at->second.toStdString() << " and "
                           << k.name.toStdString();
    }

    ShortcutCatcher catcher;
    // An owner with several keys comes up here repeatedly. Qt moves an already installed filter
    // instead of adding it again, so one press still gives one hit.
    for (const Key& k : keys) k.owner->installEventFilter(&catcher);
    // A disabled action takes no key; the catcher keeps any from running.
    std::vector<QAction*> disabled;
    // An action with two keys is stored once, since it is already enabled when its second key
    // comes up.
    for (const Key& k : keys)
        if (auto* a = qobject_cast<QAction*>(k.owner); a && !a->isEnabled()) {
            disabled.push_back(a);
            a->setEnabled(true);
        }
    // The focus in the render panel, in a tree dock and in the console.
    QWidget* tree = window->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    for (QWidget* focus : {static_cast<QWidget*>(window->renderPanel()), tree,
                           static_cast<QWidget*>(window->consolePanel())}) {
        focus->setFocus();
        QCoreApplication::processEvents();
        // In the console, R and Shift+R are skipped because nothing is left once Shift is masked
        // out; Alt+R leaves Alt and is pressed.
        for (const Key& k : keys) {
            // Plain letters are typed text in the console, as in any text field.
            if (focus == window->consolePanel() &&
                (k.sequence[0].keyboardModifiers() & ~Qt::ShiftModifier) == 0)
                continue;
            catcher.hits.clear();
            // The panel may hand its focus to a child, and a real key press would go to that child
            // first.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : focus;
            QTest::keyClick(target, k.sequence[0].key(), k.sequence[0].keyboardModifiers());
            QCoreApplication::processEvents();
            // No hit means that the focused widget kept the key or nothing answered it; two hits
            // mean that one press was delivered twice.
            ASSERT_EQ(catcher.hits.size(), 1u)
                << k.sequence.toString().toStdString() << " (" << k.name.toStdString()
                << ") with the focus in " << focus->metaObject()->className();
            EXPECT_EQ(catcher.hits[0].target, k.owner) << k.name.toStdString();
            // Qt marks the event ambiguous when several enabled shortcuts match, a clash the text
            // comparison above could miss.
            EXPECT_FALSE(catcher.hits[0].ambiguous) << k.name.toStdString();
        }
    }
    for (const Key& k : keys) k.owner->removeEventFilter(&catcher);
    for (QAction* a : disabled) a->setEnabled(false);
}

TEST_F(WindowKeys, HotkeysPageNamesTheKeysOfTheMenus) {
    const QString page = hl::gui::HotkeysDialog::page(QStringLiteral("rhino"));
    for (const char* row : {"Render", "IPR", "Core Docs", "Hotkeys Info"}) {
        QAction* action = nullptr;
        for (QAction* a : window->findChildren<QAction*>())
            if ((a->text().remove('&') == QLatin1String(row) ||
                 a->iconText().contains(QLatin1String(row))) &&
                !a->shortcut().isEmpty())
                action = a;
        ASSERT_NE(action, nullptr) << row;
        // The page spells keys in capitals with spaced plus signs, so "Alt+R" becomes "ALT + R"
        // before the search.
        const QString key = action->shortcut().toString().toUpper().replace("+", " + ");
        EXPECT_TRUE(page.contains(QStringLiteral("<td>%1</td><td>%2</td>").arg(row, key)))
            << row << " " << key.toStdString();
    }
}

// Run in a child whose search path holds no browser: the environment is read there alone.
struct DocsWithoutBrowser : RenderWindowFixture {
    // Has to match the suite and test name below exactly, as both the parent's run and the child's
    // own check use it.
    static constexpr const char* kChild = "DocsWithoutBrowser.ChildShowsTheAddressInTheWindow";
    void SetUp() override {
        // Skipping before the base SetUp means that an ordinary run builds no window for this
        // test.
        if (!korvel_gui_test::isChildRun(kChild)) GTEST_SKIP() << "run by its parent test";
        RenderWindowFixture::SetUp();
        breakPreviewScene();
        makeWindow();
        showAndOpen();
    }
};

TEST_F(DocsWithoutBrowser, ChildShowsTheAddressInTheWindow) {
    window->statusBar()->clearMessage();
    window->showCoreHelp();
    const QString core = window->statusBar()->currentMessage();
    window->showGuiHelp();
    // The message is not cleared between the two calls; the differing ends of the addresses show
    // that the second call replaced it.
    const QString gui = window->statusBar()->currentMessage();
    EXPECT_TRUE(core.contains("https://korvel.harrowlabs.com/docs/core")) << core.toStdString();
    EXPECT_TRUE(gui.contains("https://korvel.harrowlabs.com/docs/gui")) << gui.toStdString();

    // Help > Node Definitions (ALT+D) writes its page and says the same of it.
    QAction* nodeDefs = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(QStringLiteral("ALT+D"))) nodeDefs = a;
    ASSERT_NE(nodeDefs, nullptr);
    window->statusBar()->clearMessage();
    nodeDefs->trigger();
    const QString page = window->statusBar()->currentMessage();
    // The path between these two ends depends on where the page is written, so it is left out of
    // the check.
    EXPECT_TRUE(page.startsWith("No web browser could open file://")) << page.toStdString();
    EXPECT_TRUE(page.endsWith(".html.")) << page.toStdString();
}

TEST(GuiDocs, WithoutABrowserTheWindowSaysWhereTheDocsAre) {
    // An empty folder as the whole PATH leaves no program to be found by name. It has to exist
    // until the child has ended.
    korvel_test::TempDir empty("no_browser");
    EXPECT_EQ(korvel_gui_test::runChildTest(DocsWithoutBrowser::kChild,
                                            {{"PATH", empty.path.string()},
                                             {"BROWSER", ""},
                                             {"DEFAULT_BROWSER", ""}}),
              0);
}

// Unlike WindowKeys it has no SetUp of its own, since the scene file must be written before the
// window gets its arguments.
struct OnScreenRenderKey : RenderWindowFixture {};

TEST_F(OnScreenRenderKey, AltRStopsARunningFinalRenderFromThePanelInFocus) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    const std::string command =
        std::string(KORVEL_ROOM) + " " + home.path.string() + " 64 20000 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    makeWindow({"-i:" + (home.path / "room.ksx").string(), "-r"});
    showAndOpen();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The tool tip goes on after these words, hence the comparison of its start alone.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] {
        return window->actionRender()->toolTip().startsWith(QStringLiteral("Stop Rendering"));
    }, 120000));
    window->renderPanel()->setFocus();
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Sent to the focused widget and not to the window, so the key has to get past that widget to
    // reach the action.
    QTest::keyClick(focus, Qt::Key_R, Qt::AltModifier);
    // The engine and the button are waited for separately, so a failure tells which of them did
    // not come back.
    EXPECT_TRUE(korvel_gui_test::waitProcessing([&] { return !window->engine().rendering(); },
                                                60000));
    EXPECT_TRUE(korvel_gui_test::waitProcessing([&] {
        return window->actionRender()->toolTip() == QStringLiteral("Start Rendering");
    }, 60000));
}

}  // namespace
