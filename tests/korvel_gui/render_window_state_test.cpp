// The main window's state: the title while loading, the selection fan-out, keys, panels and full
// screen, the axis drag, and the Help menu's pages, splash and notices.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDialog>
#include <QDockWidget>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <cmath>

#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/windows/axis_drag.h"
#include "korvel_gui/windows/hotkeys_dialog.h"
#include "korvel_gui/windows/splash_screen.h"
#include "korvel_sdk/node.h"
#include "tests/korvel_gui/support/box_answers.h"
#include "tests/korvel_gui/support/menu_lines.h"
#include "tests/korvel_gui/support/modal.h"
#include "tests/korvel_gui/support/render_window_fixture.h"

namespace {

using V3 = hl::math::VecT<3, float>;

// Records the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // QDesktopServices finds the slot by the string "open", so renaming it or changing its QUrl
    // parameter would compile and yet stop the capture. Addresses with a scheme other than file
    // and https are not caught.
    UrlCatcher() {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // The handlers are registered for the whole process, so they must be taken back before this
    // object goes; otherwise a later openUrl would call into a dead object.
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

struct StateFixture : korvel_gui_test::RenderWindowFixture {
    // The preview scene is broken before the window exists, so that the first show builds the
    // default scene. The tests below rely on its nodes by name: sphere, plane, colorDome and
    // thinLens.
    void SetUp() override {
        RenderWindowFixture::SetUp();
        breakPreviewScene();
        makeWindow();
        showAndOpen();
    }

    // The flag starts as false and keyPressed gets it by reference, so a true result means that
    // the window took the key.
    bool press(int key) {
        bool accepted = false;
        window->keyPressed(key, false, false, false, accepted);
        return accepted;
    }

    // Gives null when no dock has that object name; the lookup goes by objectName, not by the
    // visible title.
    QDockWidget* dock(const char* name) {
        return window->findChild<QDockWidget*>(QString::fromLatin1(name));
    }
};

// Each row drags along the line through origin in the direction of axis. A row with moves set to
// false expects an empty result, so its expected point is left at the default and not compared.
TEST(GuiAxisDrag, ClosestPointOfTheAxisToTheRay) {
    struct Row {
        V3 rayOrigin, rayDirection, origin, axis;
        float offset;
        bool moves;
        V3 expected;
    };
    // The offset counts in axis lengths. In the second row the ray meets the axis at parameter 2,
    // and 2 - 0.5 gives x = 1.5. In the third the axis is 2 long and the ray passes x = 4, so the
    // parameter is 2 and the point is (0,0,1) + 2 * (2,0,0) = (4,0,1).
    const Row rows[] = {
        // Looking down -y at the x axis from (2, 5, 0): the point below the eye.
        {{2, 5, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, 0.f, true, {2, 0, 0}},
        // The grab point sat half an axis length along: the selection keeps that distance.
        {{2, 5, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, 0.5f, true, {1.5f, 0, 0}},
        // A longer axis vector moves in its own units.
        {{4, 5, 1}, {0, -1, 0}, {0, 0, 1}, {2, 0, 0}, 0.f, true, {4, 0, 1}},
        // Ray along the axis: parallel, nothing moves.
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.f, false, {}},
        // The closest point lies behind the camera.
        {{2, 5, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, 0.f, false, {}},
    };
    for (const Row& row : rows) {
        const auto got =
            hl::gui::axisDragPoint(row.rayOrigin, row.rayDirection, row.origin, row.axis, row.offset);
        // An assertion that ends the test, because the lines after the skip dereference the
        // optional.
        ASSERT_EQ(got.has_value(), row.moves);
        if (!row.moves) continue;
        EXPECT_NEAR(got->x, row.expected.x, 1e-5f);
        EXPECT_NEAR(got->y, row.expected.y, 1e-5f);
        EXPECT_NEAR(got->z, row.expected.z, 1e-5f);
    }
}

TEST_F(StateFixture, NodesMadeWhileOpeningDoNotMarkTheScene) {
    // Direct open stands for a scene being read: nodes made while it is set are part of loading,
    // not the user's edits.
    window->setDirectOpen(true);
    window->scene().createNode("sphere", "duringOpen", "");
    // Pending events are run first, so that a title change still waiting in the queue would show
    // up here rather than slip past the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->windowTitle().endsWith(QStringLiteral(" *")));
    window->setDirectOpen(false);
    window->scene().createNode("sphere", "afterOpen", "");
    // Here the mark has to appear, so the test polls for it instead of looking once.
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return window->windowTitle().endsWith(QStringLiteral(" *")); }, 10000));
    EXPECT_TRUE(window->isModified());
    EXPECT_TRUE(window->actionClearUndo()->isEnabled());
}

TEST_F(StateFixture, SelectionsAreCopiedAndViewportOnesAreNotForwarded) {
    // The second argument names where the selection came from, and it decides whether the editor
    // panel is told. "nodelist" reaches the editor; "viewport" below changes the selection alone.
    window->onNodesSelected(hl::StringVector{"sphere"}, "nodelist");
    EXPECT_EQ(window->editorPanel()->node().name(), hl::String("sphere"));
    // Taken before the next selection, so that a reference or a shared buffer would show as
    // "plane" in the check further down.
    hl::StringVector copy = window->selectedNodes();
    window->onNodesSelected(hl::StringVector{"plane"}, "viewport");
    EXPECT_EQ(window->selectedNodes()[0], hl::String("plane"));
    EXPECT_EQ(copy[0], hl::String("sphere")) << "a returned selection is a copy";
    EXPECT_EQ(window->editorPanel()->node().name(), hl::String("sphere"))
        << "a pick reached the panels already";
    // Choosing by name with an empty sender is forwarded like a list selection.
    window->selectNode("colorDome", "");
    EXPECT_EQ(window->editorPanel()->node().name(), hl::String("colorDome"));
}

TEST_F(StateFixture, KeysToggleThePanelsAndFullScreenRestoresThem) {
    QDockWidget* tree = dock("_worldTree");
    ASSERT_TRUE(tree->isVisible());
    EXPECT_TRUE(press(Qt::Key_C));
    // The counterpart to the accepted keys: a key the window has no use for must come back
    // unaccepted.
    EXPECT_FALSE(press(Qt::Key_Q));
    EXPECT_TRUE(press(Qt::Key_E));

    // D works as a switch: the first press hides the panels and the File tool bar, the second
    // brings them back. The hierarchy dock stands in for the panels.
    EXPECT_TRUE(press(Qt::Key_D));
    EXPECT_TRUE(window->panelsAreHidden());
    EXPECT_FALSE(tree->isVisible());
    EXPECT_FALSE(window->toolBarFile()->isVisible());
    EXPECT_TRUE(press(Qt::Key_D));
    EXPECT_FALSE(window->panelsAreHidden());
    EXPECT_TRUE(tree->isVisible());

    EXPECT_TRUE(press(Qt::Key_F));
    // The window system may change the state after the call returns, so both entering and leaving
    // full screen are waited for.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return window->isFullScreen(); }, 10000));
    EXPECT_FALSE(tree->isVisible());
    EXPECT_FALSE(window->menuBar()->isVisible());
    // Toggling the panels in full screen does nothing.
    window->toggleAllPanels();
    // Full screen counts as having the panels hidden although D was not pressed; the toggle just
    // above must not flip that, or leaving would restore the wrong state.
    EXPECT_TRUE(window->panelsAreHidden());
    EXPECT_TRUE(press(Qt::Key_Escape));
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return !window->isFullScreen(); }, 10000));
    // The panels were visible before full screen, so leaving has to bring them back without
    // another D.
    EXPECT_TRUE(tree->isVisible());
    EXPECT_FALSE(window->panelsAreHidden());
    EXPECT_TRUE(window->menuBar()->isVisible());
    // Leaving full screen when not in it changes nothing.
    window->exitFullScreen();
    EXPECT_TRUE(tree->isVisible());
}

TEST_F(StateFixture, FocusPicksOnlyDuringIpr) {
    // The focus distance sits in the first element of the lens's steps array. The uint64_t cast
    // makes the 0 an index, where the String argument after it selects by name.
    hl::korvel_sdk::Input focus =
        window->scene().findNode("thinLens").input("steps").input(uint64_t(0)).input(
            hl::String("focusDist"));
    const double before = focus.asReal();
    // No IPR has been started in this test, so the pick must leave the input alone. The position
    // is half of the default camera's 960 by 540 resolution.
    window->pickFocus(480, 270);
    EXPECT_DOUBLE_EQ(focus.asReal(), before);
}

TEST_F(StateFixture, HelpOpensItsPagesAsAddresses) {
    // Created before the first help call, as a page opened earlier would go to the real desktop;
    // its destructor takes the handlers back when the test ends.
    UrlCatcher catcher;
    window->showGuiHelp();
    window->showCoreHelp();
    window->showNodeDefHelp();
    // Stops the test on a wrong count, since the entries are indexed right after.
    ASSERT_EQ(catcher.opened.size(), 3);
    EXPECT_EQ(catcher.opened[0].toString(), QStringLiteral("https://korvel.harrowlabs.com/docs/gui"));
    EXPECT_EQ(catcher.opened[1].toString(), QStringLiteral("https://korvel.harrowlabs.com/docs/core"));
    const QString page = catcher.opened[2].toString();
    EXPECT_TRUE(page.startsWith(QStringLiteral("file:///"))) << page.toStdString();
    // An absolute Unix path already begins with a slash, so putting the three-slash prefix in
    // front of it would make four.
    EXPECT_FALSE(page.startsWith(QStringLiteral("file:////"))) << page.toStdString();
    EXPECT_TRUE(QFileInfo::exists(catcher.opened[2].toLocalFile()));
}

TEST_F(StateFixture, NodeLibrariesListTheScenesLibraries) {
    QString text;
    // Set up before the call that opens the dialog: a modal dialog blocks its caller, so nothing
    // after that call could answer it.
    korvel_gui_test::answerNextModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Node Libraries"));
        auto* console = w->findChild<QTextEdit*>(QStringLiteral("Console"));
        if (console) text = console->toPlainText();
        // Rejecting ends the dialog and lets showNodeLibraries return; the text is copied out
        // first because the dialog may not outlive the call.
        static_cast<QDialog*>(w)->reject();
    });
    window->showNodeLibraries();
    // Which sentence appears depends on the libraries loaded. If the Console widget is missing,
    // text stays empty and matches neither, so the test still fails.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Nodelibs currently loaded into this scene:")) ||
                text == QStringLiteral("There are no nodelibs loaded into this scene."))
        << text.toStdString();
}

TEST(GuiSplashScreen, ShowsTheVersionAndItsLinkOpensTheNotices) {
    hl::gui::initResources();
    // It has no parent to own it, hence the delete at the end of the test.
    auto* splash = new hl::gui::SplashScreen(0, nullptr);
    EXPECT_EQ(splash->image().size(), QSize(800, 463));
    EXPECT_NE(splash->image().pixel(400, 5), 0xaaa08080u) << "the picture was drawn";
    splash->show();
    const QImage shown = splash->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(800, 463));
    EXPECT_TRUE(splash->linkLabel()->text().contains(QStringLiteral("3rd-Party License Info")));

    QString title;
    QString notices;
    korvel_gui_test::answerNextModal([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* view = w->findChild<QPlainTextEdit*>(QStringLiteral("BufferView")))
            notices = view->toPlainText();
        static_cast<QDialog*>(w)->reject();
    });
    // The signal is emitted by hand in place of a click. Title and notices are read on the next
    // lines, so the dialog has to open and be rejected within this emit.
    emit splash->linkLabel()->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(title, QStringLiteral("Korvel 3rd-party License Info"));
    EXPECT_TRUE(notices.contains(QStringLiteral("OpenImageIO")));
    delete splash;
}

TEST_F(StateFixture, EditAndCreateMenusFollowTheScene) {
    // Called directly as if the menu were about to open. The enabled state is refreshed at that
    // moment, which is why it is called again once the loose nodes exist.
    window->editMenuOpening();
    EXPECT_FALSE(window->actionRemoveUnreferenced()->isEnabled());
    window->scene().createNode("lambert", "looseMaterial", "");
    window->scene().createNode("sphere", "looseSphere", "");
    window->editMenuOpening();
    EXPECT_TRUE(window->actionRemoveUnreferenced()->isEnabled());

    // Keeping materials: the loose sphere goes, the loose material stays.
    korvel_gui_test::BoxSeen seen;
    auto answer = korvel_gui_test::answerBox(QStringLiteral("Yes"), &seen);
    window->removeUnreferenced();
    EXPECT_EQ(seen.title, QStringLiteral("Keep materials?"));
    EXPECT_FALSE(window->scene().findNode("looseSphere"));
    EXPECT_TRUE(window->scene().findNode("looseMaterial"));

    // Opening replaces the placeholder entry, which the menu carries from construction, with real
    // ones.
    window->createMenuOpening();
    EXPECT_GT(window->menuCreate()->actions().size(), 1);
    EXPECT_NE(window->menuCreate()->actions().front()->text(), QStringLiteral("macos_needs_this"));
    const uint64_t before = window->scene().nodeCount();
    window->createNodeFromMenu(window->scene().findDef("sphere"));
    EXPECT_EQ(window->scene().nodeCount(), before + 1);
    ASSERT_FALSE(window->undoList().empty());
    // The undo text tells what undoing will do, so creating a node is listed as "Remove ...".
    EXPECT_TRUE(window->undoList()[0].startsWith("Remove ")) << window->undoList()[0].buf();
    window->undo(1);
    EXPECT_EQ(window->scene().nodeCount(), before);
}

TEST_F(StateFixture, HotkeysFollowTheScenesNavigationAndTheReportItsMachine) {
    for (const char* mode : {"Rhino", "Maya"}) {
        ASSERT_TRUE(window->scene().settings(false).input("iprNavigation").set(mode));
        // Declared inside the loop so that the Rhino page cannot be left over and pass for the
        // Maya one.
        QString shown;
        korvel_gui_test::answerNextModal([&](QWidget* w) {
            // For a dialog of another type the cast gives null, shown stays empty, and the
            // emptiness check below fails.
            if (auto* dialog = qobject_cast<hl::gui::HotkeysDialog*>(w))
                shown = dialog->textEdit()->toHtml();
            static_cast<QDialog*>(w)->reject();
        });
        korvel_gui_test::findMenuAction(window->menuHelp(), QStringLiteral("&Hotkeys Info"))
            ->trigger();
        // Both pages pass through a QTextDocument because toHtml writes its own markup; comparing
        // plain text leaves the wording as the thing tested.
        QTextDocument expected;
        expected.setHtml(hl::gui::HotkeysDialog::page(QString::fromLatin1(mode)));
        QTextDocument got;
        got.setHtml(shown);
        // Two empty texts would be equal, so the comparison alone could pass with nothing shown.
        EXPECT_FALSE(got.toPlainText().isEmpty()) << mode;
        EXPECT_EQ(got.toPlainText().toStdString(), expected.toPlainText().toStdString()) << mode;
    }
    const std::string report = consoleText();
    for (const char* line : {" Machine:  ", " Config:   ", " CPU Info: ", " GPU Info: ",
                             "COMMAND-LINE"})
        EXPECT_NE(report.find(line), std::string::npos) << line;
    // Being set at all is what counts: an empty value also makes getenv return non-null and skips
    // this check.
    if (!std::getenv("KORVEL_VULKAN_ALLOW_CPU")) {
        EXPECT_NE(report.find(" GPU Info: No suitable GPU found."), std::string::npos);
    }
}

TEST_F(StateFixture, WarningsFlashInTheStatusBar) {
    window->flashWarning(QStringLiteral("careful"));
    // isHidden reports the label's own state, so the test does not depend on its parents being
    // visible.
    EXPECT_FALSE(window->warningText()->isHidden());
    EXPECT_EQ(window->warningText()->text(), QStringLiteral("careful"));
    // Nothing here hides the label; the window has to do so by itself within the limit.
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return window->warningText()->isHidden(); }, 20000));
}

TEST(GuiWindowIcon, HoldsTheLogoInItsSizes) {
    hl::gui::initResources();
    QImageReader reader(QStringLiteral(":/res/korvel.ico"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    // An ico file is a container of several images; read() then delivers the first of them,
    // expected to be the 16 by 16 one.
    EXPECT_EQ(reader.imageCount(), 7);
    const QImage first = reader.read();
    EXPECT_EQ(first.size(), QSize(16, 16));
    const QIcon icon(QStringLiteral(":/res/korvel.ico"));
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}

}  // namespace

#include "render_window_state_test.moc"
