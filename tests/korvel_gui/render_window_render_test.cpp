// Final renders and IPR through the main window on the room scene: the button states, the
// questions before buffers or files are lost, the close during a render and the shut-down.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/controls/render_progress.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/box_answers.h"
#include "tests/korvel_gui/support/error_log.h"
#include "tests/korvel_gui/support/file_drops.h"
#include "tests/korvel_gui/support/render_window_fixture.h"
#include "tests/korvel_gui/support/viewer_support.h"

namespace {

using korvel_gui_test::answerBox;
using korvel_gui_test::BoxSeen;
using korvel_gui_test::centreLevel;
using korvel_gui_test::waitProcessing;

// A test calls writeRoom before makeWindow, because room is empty until then and the "-i:"
// argument is built from it.
struct RenderFixture : korvel_gui_test::RenderWindowFixture {
    std::string room;

    // Runs the scene generator through the shell and records the path of the file it leaves in the
    // test's home folder. A high sample count makes a render long enough to be interrupted; 1 or 4
    // lets it finish soon. A failed run returns from this helper alone, with room unchanged.
    void writeRoom(int samples) {
        const std::string command = std::string(KORVEL_ROOM) + " " + home.path.string() +
                                    " 64 " + std::to_string(samples) + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        room = (home.path / "room.ksx").string();
    }

    // Read from the window's current scene at each call, so it follows a newly opened file.
    hl::String beauty() { return window->scene().beautyPass().name(); }

    // Gives a null image while the panel has no view of the pass, so tests can poll isNull() until
    // the first picture arrives.
    QImage beautyImage() {
        hl::gui::ImageViewer* view = window->renderPanel()->passView(beauty());
        return view ? view->image() : QImage();
    }

    /// Render or IPR pressed, the box that may come answered with OK.
    BoxSeen press(bool ipr) {
        // The answer is set up before the action because the box opens and is answered inside that
        // call. If no box comes, the returned record stays as it was constructed.
        BoxSeen seen;
        auto answer = answerBox(QStringLiteral("OK"), &seen);
        if (ipr)
            window->onIprAction();
        else
            window->onRenderAction();
        return seen;
    }

    bool waitIdle() {
        // The three conditions belong together. "Start Rendering" is also the tool tip while a
        // render is starting, when the button is disabled, so the text alone could end the wait
        // too early; the engine may also be idle before the button has followed.
        return waitProcessing(
            [&] {
                return !window->engine().rendering() &&
                       window->actionRender()->toolTip() == QStringLiteral("Start Rendering") &&
                       window->actionRender()->isEnabled();
            },
            120000);
    }
};

TEST_F(RenderFixture, RenderOptionRendersTheFileThroughTheStates) {
    writeRoom(4);
    makeWindow({"-i:" + room, "-r"});
    std::vector<std::pair<QString, bool>> states;
    // Connected before showAndOpen, since "-r" starts the render from there and the first changes
    // would otherwise be missed.
    QObject::connect(window->actionRender(), &QAction::changed, window.get(), [&] {
        const std::pair<QString, bool> now{window->actionRender()->toolTip(),
                                           window->actionRender()->isEnabled()};
        // QAction::changed also fires for other properties, so a pair equal to the last one is
        // dropped.
        if (states.empty() || states.back() != now) states.push_back(now);
    });
    showAndOpen();
    // The console line marks the end of the render; the buttons may follow later, which is why
    // waitIdle comes after it.
    ASSERT_TRUE(waitProcessing([&] {
        return consoleText().find("Stopped: ") != std::string::npos;
    }, 120000)) << consoleText();
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(consoleText().find("Started: " + std::string(beauty().buf()) + " [solver: "),
              std::string::npos);

    // Final render starting (text kept, disabled), running, then idle.
    const QString stop = QStringLiteral("Stop Rendering (hold CTRL to abort immediately)");
    const QString start = QStringLiteral("Start Rendering");
    // Gives the index of the first match, or states.size() when there is none. For the states
    // (start, off), (stop, on), (start, on) the two lookups below give 0 and 1. The size checks
    // have to come before the order is compared, as a missing state would otherwise pass for a
    // late one.
    auto at = [&](const std::pair<QString, bool>& s) {
        return std::find(states.begin(), states.end(), s) - states.begin();
    };
    const auto starting = at({start, false});
    const auto running = at({stop, true});
    ASSERT_LT(starting, static_cast<long>(states.size()));
    ASSERT_LT(running, static_cast<long>(states.size()));
    EXPECT_LT(starting, running);
    EXPECT_EQ(states.back(), std::make_pair(start, true));

    // The picture can reach the panel after the engine and buttons are idle, so it has a wait of
    // its own.
    ASSERT_TRUE(waitProcessing([&] { return !beautyImage().isNull(); }, 60000));
    const QImage rendered = beautyImage();
    EXPECT_GT(centreLevel(rendered), 8.0) << "the lit room";

    // The image now on disk: another render asks before overwriting it.
    BoxSeen seen;
    auto answer = answerBox(QStringLiteral("&Cancel"), &seen);
    window->onRenderAction();
    EXPECT_EQ(seen.title, QStringLiteral("Overwrite?"));
    // Checked straight after the call: cancelling the question must leave the engine idle.
    EXPECT_FALSE(window->engine().rendering());
}

// Settings naming an output folder that does not exist: the render makes it and writes there,
// so a file beside the scene of the image's name is neither asked about nor touched.
TEST_F(RenderFixture, AMissingOutputFolderIsMadeAndTheFileBesideTheSceneLeftAlone) {
    writeRoom(1);
    makeWindow({"-i:" + room});
    showAndOpen();
    hl::korvel_sdk::Scene scene = window->scene();
    // Two levels are missing, so the render has to create the parent folder as well.
    const std::string missing = (home.path / "renders" / "today").string();
    ASSERT_TRUE(scene.settings(false).input("outputDir").set(hl::String(missing.c_str())));
    // While the folder is missing, outputPath falls back to the scene's own folder and gives
    // room.png there. With a file put at that path, a check that merely tested this path would ask
    // about a file the render will not write.
    const std::string beside = scene.outputPath(scene.beautyPass()).buf();
    ASSERT_EQ(beside, (home.path / "room.png").string());
    ASSERT_TRUE(korvel_test::writeFile(beside, "the user's own file"));
    EXPECT_FALSE(hl::gui::RenderWindow::outputsExist(scene));

    BoxSeen seen;
    // Set up although the question is not expected: if it came, it would be answered and the title
    // check would fail, instead of the box blocking the test.
    auto answer = answerBox(QStringLiteral("&Overwrite"), &seen);
    window->onRenderAction();
    EXPECT_NE(seen.title, QStringLiteral("Overwrite?"));
    ASSERT_TRUE(waitProcessing([&] {
        return consoleText().find("Stopped: ") != std::string::npos;
    }, 120000)) << consoleText();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(missing) / "room.png"));
    EXPECT_EQ(korvel_test::readFile(beside), "the user's own file");
    // A numbered name would mean that the render had gone to the scene's folder and stepped aside
    // for the existing file.
    EXPECT_FALSE(std::filesystem::exists(home.path / "room (1).png"));
}

TEST_F(RenderFixture, OutputsCountOnlyWhatThePassWrites) {
    writeRoom(4);
    makeWindow({"-i:" + room, "-r"});
    showAndOpen();
    ASSERT_TRUE(waitProcessing([&] {
        return consoleText().find("Stopped: ") != std::string::npos;
    }, 120000)) << consoleText();
    ASSERT_TRUE(waitIdle());
    hl::korvel_sdk::Scene scene = window->scene();
    hl::korvel_sdk::Node pass = scene.beautyPass();
    EXPECT_TRUE(hl::gui::RenderWindow::outputsExist(scene)) << "the image was written";
    // With -1 the pass does not write that file, while 0 counts as writing it, as the last check
    // shows.
    ASSERT_TRUE(pass.input("saveImage").set(int64_t(-1)));
    ASSERT_TRUE(pass.input("saveKsi").set(int64_t(-1)));
    // A ksi file of the pass stands there, but the pass does not write one.
    std::ofstream(scene.ksiPath(pass).buf()) << "ksi";
    // Both files are on disk at this point, the rendered image and the ksi file, yet neither
    // counts because both outputs are off.
    EXPECT_FALSE(hl::gui::RenderWindow::outputsExist(scene));
    ASSERT_TRUE(pass.input("saveKsi").set(int64_t(0)));
    // The image output is still off, so this result comes from the ksi file alone.
    EXPECT_TRUE(hl::gui::RenderWindow::outputsExist(scene));
}

TEST_F(RenderFixture, IprStartsPausesResumesAndEditsShow) {
    writeRoom(4);
    makeWindow({"-i:" + room});
    showAndOpen();
    // The same action starts IPR on the first press, pauses it on the second and resumes it on the
    // third.
    window->onIprAction();
    ASSERT_TRUE(waitProcessing([&] { return !beautyImage().isNull(); }, 120000));
    EXPECT_EQ(window->actionIpr()->toolTip(), QStringLiteral("Stop IPR"));
    EXPECT_FALSE(window->actionRender()->isEnabled());
    ASSERT_TRUE(waitProcessing([&] { return window->engine().running(); }, 60000));

    window->onIprAction();
    // Pausing is polled for, since the engine need not have reached that state when the call
    // returns.
    ASSERT_TRUE(waitProcessing([&] { return window->engine().paused(); }, 60000));
    window->onIprAction();
    EXPECT_TRUE(waitProcessing([&] { return !window->engine().paused(); }, 60000));

    // An edit of the light shows in the next image.
    ASSERT_TRUE(waitProcessing([&] { return !window->engine().rendering(); }, 120000));
    const QImage before = beautyImage();
    ASSERT_TRUE(window->scene().findNode("pointLight").input("intensity").set(400.0));
    EXPECT_TRUE(waitProcessing([&] { return beautyImage() != before; }, 120000));
    EXPECT_FALSE(consoleText().find("Started: ") != std::string::npos)
        << "interactive renders log no start lines";
}

TEST_F(RenderFixture, RendersWithoutPassesAreExplained) {
    breakPreviewScene();
    makeWindow();
    showAndOpen();
    hl::korvel_sdk::Scene scene = window->scene();
    // Setting a null node clears the link to the pass; the next check confirms that no other pass
    // is left to render.
    ASSERT_TRUE(scene.settings(false).input("beautyPass").set(hl::korvel_sdk::Node()));
    ASSERT_TRUE(scene.allPasses().empty());
    struct Row {
        bool ipr;
        const char* title;
    };
    // Both buttons go through press(), so the box is answered and its title shows which of the two
    // actions refused.
    for (const Row row : {Row{false, "Unable to Render"}, Row{true, "Unable to start IPR"}}) {
        const BoxSeen seen = press(row.ipr);
        EXPECT_EQ(seen.title.toStdString(), row.title);
        EXPECT_FALSE(window->engine().rendering());
    }
}

// The search goes on one character after each match, so overlapping ones count too: "aa" is found
// twice in "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A render or IPR that cannot start says why in the window, not only in the console: its box
// names the reason the start gave (an output folder that cannot be made; a lens without focal
// length, which the scene update refuses), the console has that line once, and the render
// buttons come back.
TEST_F(RenderFixture, ARenderThatCannotStartShowsItsReason) {
    writeRoom(1);
    makeWindow({"-i:" + room});
    showAndOpen();
    hl::korvel_sdk::Scene scene = window->scene();
    hl::korvel_sdk::Input outputDir = scene.settings(false).input("outputDir");
    hl::korvel_sdk::Node lens = scene.cameraPath().leaf().input("lens").asNode();
    // Without a lens node there would be no focal length to spoil, and the rows below would test
    // nothing.
    ASSERT_TRUE(lens);
    hl::korvel_sdk::Input focal = lens.input("steps").input(uint64_t(0)).input("focalLen");
    ASSERT_TRUE(focal);
    // The original values are kept so that each row breaks one setting and restores the other.
    // Otherwise the folder error of the first row would still be there when the lens is tested.
    const hl::String keptDir = outputDir.asString();
    const double keptFocal = focal.asReal();
    // The kernel lets nobody create folders under /proc, not even root, so this fails whatever
    // rights the test runs with.
    const std::string folder = "/proc/korvel-no-such-folder/renders";
    const std::string noFocalLength = "as its lens has focal length 0 mm.";
    struct Row {
        bool ipr;
        const char* title;
        std::string reason;
    };
    const std::string noFolder = "failed to create the output folder " + folder + ".";
    for (const Row& row : {Row{false, "Unable to Render", noFolder},
                           Row{false, "Unable to Render", noFocalLength},
                           Row{true, "Unable to start IPR", noFocalLength}}) {
        // The brackets matter: they join the literal to the std::string first, as two plain char
        // pointers cannot be added.
        SCOPED_TRACE(row.title + (": " + row.reason));
        const bool badFolder = row.reason == noFolder;
        ASSERT_TRUE(outputDir.set(badFolder ? hl::String(folder.c_str()) : keptDir));
        ASSERT_TRUE(focal.set(badFolder ? keptFocal : 0.0));
        // The console keeps its earlier lines, and the second and third rows share a reason. By
        // the third row that reason has been logged before, so the check is for one more than this
        // count and not for exactly one.
        const size_t logged = countOf(consoleText(), row.reason);
        const BoxSeen seen = press(row.ipr);
        // Reaching idle is itself part of the test: after a refused start the render button has to
        // be enabled again with its usual text.
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(seen.seen) << consoleText();
        EXPECT_EQ(seen.title.toStdString(), row.title);
        EXPECT_NE(seen.text.toStdString().find(row.reason), std::string::npos)
            << seen.text.toStdString();
        EXPECT_EQ(countOf(consoleText(), row.reason), logged + 1) << consoleText();
        EXPECT_FALSE(window->engine().rendering());
    }
}

// Render pressed again during a final render stops it: the bar keeps the fraction it reached
// and says that it stopped, where it would otherwise read as a finished render.
TEST_F(RenderFixture, AStoppedRenderShowsHowFarItGotAndThatItStopped) {
    // Enough samples that the render is still under way when it is stopped.
    writeRoom(20000);
    makeWindow({"-i:" + room, "-r"});
    showAndOpen();
    hl::gui::RenderProgress* bar = window->renderPanel()->progressBar();
    // Waits for a bar that is neither empty nor full, so the stop falls in the middle and the
    // strict comparisons below mean something.
    ASSERT_TRUE(waitProcessing([&] {
        return bar->completedWidth() > 0 && bar->completedWidth() < bar->width() &&
               bar->shownText().contains(QStringLiteral("Progress: "));
    }, 120000)) << bar->shownText().toStdString();
    window->onRenderAction();
    ASSERT_TRUE(waitIdle());
    // Lets updates still queued reach the bar before its text is read.
    QCoreApplication::processEvents();
    const QString text = bar->shownText();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" | Stopped"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Progress: "))) << text.toStdString();
    EXPECT_GT(bar->completedWidth(), 0);
    EXPECT_LT(bar->completedWidth(), bar->width()) << text.toStdString();

    // Shown again from what the panel keeps: still stopped where it was.
    const double width = bar->completedWidth();
    // Showing the pass again must rebuild the same text and width from stored values, though the
    // engine no longer reports any progress.
    window->renderPanel()->showPass(beauty(), true);
    EXPECT_EQ(bar->shownText(), text);
    EXPECT_EQ(bar->completedWidth(), width);
}

// The same for the legacy solver: its levels have no end of their own, so the status drops the
// time to the next level along with the stop.
TEST_F(RenderFixture, AStoppedLegacyRenderSaysThatItStopped) {
    writeRoom(4);
    {
        hl::korvel_sdk::Scene scene;
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        ASSERT_FALSE(scene.read(hl::String(room.c_str())).isNull());
        hl::korvel_sdk::Node pass = scene.beautyPass();
        ASSERT_TRUE(pass.input("solver").setString("corin"));
        // A high target keeps the solver from reaching its end before the stop.
        ASSERT_TRUE(pass.input("targetLevel").setInt(100));
        ASSERT_TRUE(scene.settings(true).input("threads").setInt(2));
        ASSERT_TRUE(scene.write(hl::String(room.c_str()), nullptr));
    }
    makeWindow({"-i:" + room, "-r"});
    showAndOpen();
    hl::gui::RenderProgress* bar = window->renderPanel()->progressBar();
    // Waits until "Next: " has been shown, so that its absence at the end is the work of the stop
    // and not of a status that had yet to come.
    ASSERT_TRUE(waitProcessing([&] {
        return bar->shownText().contains(QStringLiteral("| Level: ")) &&
               bar->shownText().contains(QStringLiteral("| Next: "));
    }, 120000)) << bar->shownText().toStdString();
    window->onRenderAction();
    ASSERT_TRUE(waitIdle());
    QCoreApplication::processEvents();
    const QString text = bar->shownText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Corin | Level: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" | Stopped"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Next: "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Remaining: "))) << text.toStdString();
    // A stopped render must not leave a full bar, which would read as finished.
    EXPECT_LT(bar->completedWidth(), bar->width()) << text.toStdString();
}

TEST_F(RenderFixture, ClosingDuringAFinalRenderAsksAbortStopOrCancel) {
    writeRoom(20000);
    makeWindow({"-i:" + room, "-r"});
    showAndOpen();
    ASSERT_TRUE(waitProcessing([&] {
        return window->actionRender()->toolTip().startsWith(QStringLiteral("Stop Rendering"));
    }, 120000));

    // IPR pressed meanwhile asks before the final render's buffers go.
    ASSERT_TRUE(waitProcessing([&] { return !beautyImage().isNull(); }, 120000));
    BoxSeen discard;
    auto answerDiscard = answerBox(QStringLiteral("&Cancel"), &discard);
    window->onIprAction();
    EXPECT_EQ(discard.title, QStringLiteral("Discard?"));
    // Cancel must leave the final render alone, so the engine may not have been switched to
    // interactive mode before the answer came.
    EXPECT_FALSE(window->engine().interactiveModeEnabled());

    BoxSeen cancel;
    auto answer = answerBox(QStringLiteral("&Cancel"), &cancel);
    // QWidget::close returns false when the close event is ignored, which is how a cancelled close
    // shows here.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(cancel.title, QStringLiteral("Rendering"));
    // QMessageBox orders its buttons by the platform's style, so the list is sorted before it is
    // compared.
    cancel.buttons.sort();
    EXPECT_EQ(cancel.buttons, (QStringList{"&Abort", "&Cancel", "&Stop"}));
    EXPECT_TRUE(window->engine().rendering());
    EXPECT_FALSE(window->isShutDown());

    BoxSeen abort;
    auto answerAbort = answerBox(QStringLiteral("&Abort"), &abort);
    // The abort and the shut-down are finished when close() returns, so no wait is needed before
    // the next check.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->isShutDown());

    // Shut down twice is harmless, and signals still queued change nothing.
    window->shutdownEngine();
    // The tool tip is noted after the shut-down; the late signals below would change it if the
    // window still listened to them.
    const QString tip = window->actionRender()->toolTip();
    emit window->engineBridge()->stopped(QStringLiteral("late"));
    emit window->engineBridge()->started(QStringLiteral("late"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->actionRender()->toolTip(), tip);
    EXPECT_EQ(consoleText().find("Stopped: late"), std::string::npos);
}

// A scene dropped during a final render asks the question an open asks: Cancel lets the render
// go on with its scene; Stop Rendering stops it and the dropped file opens.
TEST_F(RenderFixture, ADropDuringAFinalRenderAsksAsAnOpenDoes) {
    writeRoom(20000);
    const std::string other = (home.path / "other.ksx").string();
    // The copy has the same content under another path, so a change of scene shows in the path and
    // in the handle, not in what the scene holds.
    std::filesystem::copy_file(room, other);
    makeWindow({"-i:" + room, "-r"});
    showAndOpen();
    ASSERT_TRUE(waitProcessing(
        [&] {
            return window->actionRender()->toolTip().startsWith(QStringLiteral("Stop Rendering"));
        },
        120000));
    // Keeps a handle to the scene being rendered. The comparisons below go by identity: the
    // dropped copy has equal content, yet it must not compare equal to this.
    const hl::korvel_sdk::Scene rendered = window->scene();

    // The question asked by openFile serves as the reference, so the test stays valid if its
    // wording changes, as long as both ways of opening ask the same.
    BoxSeen opened;
    auto answerOpen = answerBox(QStringLiteral("Cancel"), &opened);
    window->openFile();
    ASSERT_EQ(opened.title, QStringLiteral("Rendering"));
    BoxSeen dropped;
    auto answerDrop = answerBox(QStringLiteral("Cancel"), &dropped);
    ASSERT_TRUE(korvel_gui_test::dropFiles(window.get(), {QString::fromStdString(other)}));
    EXPECT_EQ(dropped.title, opened.title);
    EXPECT_EQ(dropped.text, opened.text);
    EXPECT_EQ(dropped.buttons, opened.buttons);
    // After Cancel nothing may have changed: the engine still renders, and the window has the same
    // scene and the same file.
    EXPECT_TRUE(window->engine().rendering());
    EXPECT_TRUE(window->scene() == rendered);
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), room);

    BoxSeen stop;
    auto answerStop = answerBox(QStringLiteral("Stop Rendering"), &stop);
    ASSERT_TRUE(korvel_gui_test::dropFiles(window.get(), {QString::fromStdString(other)}));
    EXPECT_EQ(stop.title, QStringLiteral("Rendering"));
    // Opening the other file requires the render to have stopped, so this holds as soon as the
    // drop returns, without a wait.
    EXPECT_FALSE(window->engine().rendering());
    EXPECT_FALSE(window->scene() == rendered);
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), other);
}

// During IPR the render image takes dropped image files as textures, but a scene file dropped
// on it goes to the window, which opens it as a drop anywhere else does, questions first.
TEST_F(RenderFixture, DuringIprTheImageTakesImagesAndLeavesScenesToTheWindow) {
    writeRoom(20000);
    const std::string other = (home.path / "other.ksa").string();
    makeWindow({"-i:" + room, "-ri"});
    showAndOpen();
    // Writes the open scene under a second name, which gives the later drop a readable scene file.
    ASSERT_TRUE(window->scene().write(hl::String(other.c_str()), nullptr));
    ASSERT_TRUE(waitProcessing([&] { return !beautyImage().isNull(); }, 120000));
    hl::gui::ImageViewer* view = window->renderPanel()->passView(beauty());
    ASSERT_NE(view, nullptr);
    const int cx = beautyImage().width() / 2, cy = beautyImage().height() / 2;
    // Picking finds nothing until the engine has the scene ready, and a texture dropped where
    // there is no object would have nothing to go to. The loop therefore waits until an object is
    // found at the drop point.
    ASSERT_TRUE(waitProcessing([&] {
        hl::korvel_sdk::Node object, material;
        hl::String part;
        window->engine().pickInstanceAndMaterial(object, material, part, cx, cy);
        return !object.isNull();
    }, 120000)) << "something of the room under the middle";
    // The pick takes image pixels while the drop takes widget coordinates, so the same point is
    // converted by way of the view.
    const QPointF middle = korvel_gui_test::widgetPoint(*view, cx, cy);

    const QString texture = QString::fromStdString((home.path / "tex.png").string());
    QImage red(4, 4, QImage::Format_RGB888);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(texture, "PNG"));
    // Counted before the drop, so the check does not depend on how many textures the room has
    // already.
    const size_t textures = window->scene().nodes(hl::String("fileTexture"), false).size();
    // The returned widget is the one that took the drop: the view for an image, the window for a
    // scene file.
    EXPECT_EQ(korvel_gui_test::dropFilesAt(view, middle, {texture}), view);
    EXPECT_EQ(window->scene().nodes(hl::String("fileTexture"), false).size(), textures + 1);
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), room);

    // The edit makes sure that there are unsaved changes, so the scene drop has a question to ask.
    // The modified flag follows the edit with some delay, hence the wait.
    ASSERT_TRUE(window->scene().findNode("pointLight").input("intensity").set(50.0));
    ASSERT_TRUE(waitProcessing([&] { return window->isModified(); }));
    BoxSeen modified;
    auto answer = answerBox(QStringLiteral("&Discard"), &modified);
    EXPECT_EQ(korvel_gui_test::dropFilesAt(view, middle, {QString::fromStdString(other)}),
              window.get());
    EXPECT_EQ(modified.title.toStdString(), "Scene Modified");
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), other);
    // The newly opened scene starts unmodified; the flag of the discarded one must not carry over.
    EXPECT_FALSE(window->isModified());
}

TEST_F(RenderFixture, ClosingDuringIprAsksOnlyAboutUnsavedChanges) {
    writeRoom(20000);
    makeWindow({"-i:" + room, "-ri"});
    showAndOpen();
    ASSERT_TRUE(waitProcessing([&] { return window->engine().running(); }, 120000));
    window->scene().findNode("pointLight").input("intensity").set(50.0);
    ASSERT_TRUE(waitProcessing([&] { return window->isModified(); }, 10000));
    BoxSeen seen;
    auto answer = answerBox(QStringLiteral("&Cancel"), &seen);
    EXPECT_FALSE(window->close());
    // The box is about the changes and not about the render, although the engine is running.
    EXPECT_EQ(seen.title, QStringLiteral("Scene Modified"));
    EXPECT_FALSE(window->isShutDown());
    // Clears the modified state so that the second close has no changes to ask about. No answer is
    // set up for it, as no box should appear.
    window->updateTitle(false);
    EXPECT_TRUE(window->close()) << "nothing asked about the running IPR";
    EXPECT_TRUE(window->isShutDown());
    EXPECT_FALSE(window->engine().rendering());
}

TEST_F(RenderFixture, ClosingStopsTheMaterialPreviewWithoutErrors) {
    makeWindow();
    showAndOpen();
    pickNewMaterial("closingRed");
    hl::gui::MaterialEditor* editor = window->materialPanel();
    ASSERT_TRUE(waitProcessing(
        [&] { return editor->material().name() == hl::String("closingRed"); }, 30000));
    // The spy is connected before the button is pressed, so that the first preview image cannot be
    // missed.
    QSignalSpy images(editor->engineObserver(), &hl::gui::EngineObserver::image);
    emit editor->iprButton()->pressed();
    ASSERT_TRUE(waitProcessing([&] { return images.count() > 0; }, 120000));
    // The preview has to be running still, or the close would have nothing to stop.
    ASSERT_TRUE(editor->previewEngine().running());

    // Collects error lines from here until the window has been destroyed, so the start of the
    // preview is left out.
    korvel_gui_test::ErrorLines errors;
    window->updateTitle(false);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->isShutDown());
    EXPECT_FALSE(editor->previewEngine().running());
    // Either no scene or an empty one is accepted. These checks come before window.reset(), since
    // the editor belongs to the window and goes with it.
    hl::korvel_sdk::Scene left = editor->previewEngine().scene();
    EXPECT_TRUE(!left || left.nodeCount() == 0);
    EXPECT_TRUE(editor->material().isNull());
    // The window is destroyed before the errors are checked, so that messages from its destructor
    // count too.
    window.reset();
    // The streamed part is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(errors.lines.empty()) << errors.lines.front();
}

}  // namespace
