// The main window's scene files: the filter text, drops, open, recent files, save and save as,
// and the questions they ask.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "korvel_gui/autoui/xform_ui.h"
#include "korvel_gui/controls/double_spin.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/panels/world_tree.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/settings.h"
#include "korvel_gui/windows/window_settings.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "tests/korvel_gui/support/box_answers.h"
#include "tests/korvel_gui/support/file_dialog.h"
#include "tests/korvel_gui/support/file_drops.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/menu_lines.h"
#include "tests/korvel_gui/support/render_window_fixture.h"
#include "tests/korvel_sdk/test_zip.h"

namespace {

using korvel_gui_test::answerBox;
using korvel_gui_test::BoxSeen;
using korvel_gui_test::RenderWindowFixture;

// Gives each test a shown window on its default scene, and helpers that put files into the
// fixture's home folder. The helpers go through `window`, so a test that resets it must make a new
// one before it calls writeScene() or drop().
struct FilesFixture : RenderWindowFixture {
    void SetUp() override {
        RenderWindowFixture::SetUp();
        // Set before a window or dialog exists: Qt then builds its own widget dialogs, which a
        // test can find and answer inside the process, unlike the platform's.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        breakPreviewScene();
        makeWindow();
        showAndOpen();
    }

    // The window's default scene written as a file of ours.
    std::string writeScene(const char* name) {
        const std::string path = (home.path / name).string();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns a string. A failed write is therefore reported while the caller
        // goes on with the path.
        EXPECT_TRUE(window->scene().write(hl::String(path.c_str()), nullptr));
        return path;
    }

    void drop(const QStringList& paths) {
        // A failed ASSERT leaves just this helper; the calling test carries on with the checks
        // after the drop.
        ASSERT_TRUE(korvel_gui_test::dropFiles(window.get(), paths));
    }

    // A file's bytes, to see that nothing wrote it.
    static std::string bytes(const std::string& path) {
        // A file that cannot be opened reads as an empty string, so a missing file and an empty
        // one compare equal here.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A text file of the scene extension that holds no scene.
    std::string writeNoScene(const char* name) {
        const std::string path = (home.path / name).string();
        // The stream is a temporary that is destroyed at the end of the statement, so the text is
        // flushed and the file closed before anyone opens the path.
        std::ofstream(path, std::ios::binary) << "this is no scene {";
        return path;
    }

    // The window holds `scene` in its engine and every panel; Save, whatever it writes, leaves
    // the files named alone.
    void expectSceneKeptAndSaveWritesNone(const hl::korvel_sdk::Scene& scene,
                                          const std::vector<std::string>& files) {
        EXPECT_TRUE(window->engine().scene() == scene);
        EXPECT_TRUE(window->treePanel()->tree()->scene() == scene);
        EXPECT_TRUE(window->nodesPanel()->list()->scene() == scene);
        EXPECT_FALSE(window->scene().beautyPass().isNull());
        // The bytes are read before Save runs. A file that the window rightly holds as its current
        // one does not belong in `files`, since Save may write it.
        std::vector<std::string> before;
        for (const std::string& f : files) before.push_back(bytes(f));
        // Read before saving, as it decides whether a dialog must be answered: an untitled window
        // turns Save into Save As, a titled one must show no dialog.
        const bool untitled = window->currentFile().isEmpty();
        korvel_gui_test::DialogSeen saveAs;
        if (untitled) korvel_gui_test::answerFileDialog(QString(), &saveAs);  // Save As, cancelled
        // Save is tried both ways because a disabled QAction ignores trigger(): on an untitled
        // window the direct call is what brings up the dialog.
        window->actionSave()->trigger();
        window->saveFile();
        EXPECT_EQ(saveAs.seen, untitled);
        for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(bytes(files[i]), before[i]) << files[i];
    }

    bool dragAccepted(const QStringList& paths) {
        return korvel_gui_test::dragAccepted(window.get(), paths);
    }
};

TEST(GuiFileFilters, FilterTextListsEveryRowThenAllSupported) {
    // Only what opens: Alembic is refused on open, so it is not offered.
    EXPECT_EQ(hl::gui::supportedFilesFilter().toStdString(),
              "Korvel (*.ksx *.ksa *.ksz);;USD (*.usd *.usda *.usdc *.usdz);;"
              "3DS (*.3ds);;Blender (*.blend);;Collada (*.dae);;FBX (*.fbx);;OBJ (*.obj);;"
              "STL (*.stl);;All supported (*.ksx *.ksa *.ksz *.usd *.usda *.usdc *.usdz "
              "*.3ds *.blend *.dae *.fbx *.obj *.stl)");
    // The entry the dialogs start on, in full, as a dialog matches it.
    EXPECT_TRUE(hl::gui::supportedFilesFilter().endsWith(";;" + hl::gui::allSupportedFilter()));
    EXPECT_TRUE(hl::gui::allSupportedFilter().startsWith("All supported (*.ksx"));
}

TEST_F(FilesFixture, OpenAndImportDialogsStartOnAllSupported) {
    // A model beside the scene is shown on the first open: the dialogs start on the full
    // "All supported (...)" entry, which lists it.
    writeScene("scene.ksa");
    // The stream closes at the end of the statement, so the model is on disk before the first
    // dialog lists the folder.
    std::ofstream(home.path / "box.obj") << "v 0 0 0\n";
    window->setLastOpenedFile(QString::fromStdString((home.path / "scene.ksa").string()));
    korvel_gui_test::DialogSeen opened;
    // An empty answer cancels the dialog, so nothing is opened or imported and just the way the
    // dialog came up is looked at. It is arranged first because the dialog runs inside the call
    // that follows.
    korvel_gui_test::answerFileDialog(QString(), &opened);
    window->openFile();
    korvel_gui_test::DialogSeen imported;
    korvel_gui_test::answerFileDialog(QString(), &imported);
    window->importModel(hl::String(), false);
    for (const auto* seen : {&opened, &imported}) {
        ASSERT_TRUE(seen->seen);
        EXPECT_EQ(seen->selectedFilter, hl::gui::allSupportedFilter());
        EXPECT_TRUE(seen->selectedFilter.contains("*.obj"));
        EXPECT_FALSE(seen->filters.join(";;").contains("*.abc"));
    }
}

// Extensions are matched without regard to case, the order of the URLs is kept, and what is
// neither an openable scene nor an openable model, here .abc and .txt, is in neither list.
TEST(GuiFileFilters, MimeListsSplitSceneAndModelFiles) {
    std::unique_ptr<QMimeData> data =
        korvel_gui_test::fileUrls({"/a/one.KSX", "/a/two.ksa", "/a/m.obj", "/a/c.abc", "/a/n.txt"});
    // A web address with a scene extension: it must be left out of the scene list, as it names no
    // local file.
    data->setUrls(data->urls() << QUrl(QStringLiteral("https://example.com/x.ksx")));
    EXPECT_EQ(hl::gui::sceneFilesFromMime(data.get()), (QStringList{"/a/one.KSX", "/a/two.ksa"}));
    EXPECT_EQ(hl::gui::modelFilesFromMime(data.get()), (QStringList{"/a/m.obj"}));
    EXPECT_TRUE(hl::gui::sceneFilesFromMime(nullptr).isEmpty());
    // The check mark lies outside Latin-1, so a conversion through a narrower encoding than UTF-8
    // would lose it on the way there and back.
    const QString text = QString::fromUtf8("größe ✓");
    EXPECT_EQ(hl::gui::toQString(hl::gui::toString(text)), text);
}

TEST_F(FilesFixture, DragsAreAcceptedForExactlyOneSceneOrOneModel) {
    struct Row {
        QStringList paths;
        bool accepted;
    };
    // The two kinds are counted apart, and one of either is enough. Two scenes are refused, yet
    // two scenes with one .fbx are accepted, because the model count is exactly one.
    const Row rows[] = {
        {{"/x/a.ksx"}, true},
        {{"/x/a.KSZ"}, true},
        {{"/x/a.obj"}, true},
        {{"/x/a.abc"}, false},
        {{"/x/a.ksx", "/x/b.ksa"}, false},
        {{"/x/a.ksx", "/x/b.ksa", "/x/c.fbx"}, true},
        {{"/x/a.txt"}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(dragAccepted(row.paths), row.accepted) << row.paths.join(',').toStdString();
}

TEST_F(FilesFixture, DroppedSceneOpensAndBecomesTheCurrentFile) {
    // The upper-case extension checks that a drop recognises the file as a scene whatever the
    // case, and that the path keeps its spelling in the title and the current file.
    const std::string path = writeScene("dropped.KSX");
    // Changed after the file was written, so the file still holds 0.025 and the window 0.5.
    // Reading 0.025 after the drop proves that the scene came from the file.
    window->scene().findNode("sphere").input("radius").set(0.5);
    // The modified state is not relied on right after the edit: events are processed until it
    // shows. Dropping earlier could miss the question about unsaved changes.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return window->isModified(); }));
    BoxSeen discard;
    auto answer = answerBox(QStringLiteral("&Discard"), &discard);
    drop({QString::fromStdString(path)});
    EXPECT_EQ(discard.title, QStringLiteral("Scene Modified"));
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), path);
    EXPECT_FLOAT_EQ(window->scene().findNode("sphere").input("radius").asReal(), 0.025f);
    EXPECT_NE(window->windowTitle().toStdString().find("[" + path + "]"), std::string::npos);
    EXPECT_EQ(window->windowTitle().right(2) == QStringLiteral(" *"), false);
    EXPECT_TRUE(window->actionSave()->isEnabled());
    EXPECT_NE(consoleText().find("File successfully opened in"), std::string::npos);
}

// A drop replaces the scene as an open does, so it asks about unsaved changes first: Cancel
// keeps the scene, its file, its title and its edit, which can still be undone (Discard opens
// the file, as above).
TEST_F(FilesFixture, ADropOnAModifiedSceneAsksAndCancelKeepsTheEdit) {
    const std::string first = writeScene("first.ksx");
    const std::string second = writeScene("second.ksa");
    // The scene has no edit yet, so this drop asks nothing and no answer is prepared for it.
    drop({QString::fromStdString(first)});
    // The copy refers to the same scene as the window: the undo at the end is run on the window
    // and its result is read through `open`.
    hl::korvel_sdk::Scene open = window->scene();
    ASSERT_TRUE(open.settings(true).input("threads").setInt(3));
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return window->isModified(); }));
    const QString title = window->windowTitle();
    ASSERT_TRUE(title.endsWith(QStringLiteral(" *"))) << title.toStdString();
    // Kept so that the size can be compared after Cancel: the declined drop must neither clear the
    // undo list nor add a step to it.
    const hl::StringVector undo = window->undoList();
    ASSERT_FALSE(undo.empty());

    BoxSeen cancel;
    auto answer = answerBox(QStringLiteral("&Cancel"), &cancel);
    drop({QString::fromStdString(second)});
    EXPECT_EQ(cancel.title, QStringLiteral("Scene Modified"));
    EXPECT_EQ(cancel.text, QStringLiteral("The Scene contains unsaved changes!"));
    EXPECT_TRUE(window->engine().scene() == open);
    EXPECT_TRUE(window->treePanel()->tree()->scene() == open);
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), first);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_TRUE(window->isModified());
    EXPECT_EQ(open.settings(true).input("threads").asInt(), 3);
    EXPECT_EQ(window->undoList().size(), undo.size());
    // One step back takes the threads from 3 to the -1 they had before the edit, which shows that
    // the undo entry still works on the kept scene and is not just listed.
    window->undo(1);
    EXPECT_EQ(open.settings(true).input("threads").asInt(), -1);
}

TEST_F(FilesFixture, ATransformRowAfterNewAndOpenKeepsTheOtherParts) {
    // A transform placed at x = 4 and scaled by 2, shown once in the node editor.
    hl::korvel_sdk::Scene current = window->scene();
    hl::korvel_sdk::Node box = current.createNode("xform", "box", "box");
    ASSERT_FALSE(box.isNull());
    ASSERT_TRUE(box.parentTo(current.world(true)));
    hl::korvel_sdk::Input steps = box.input("steps");
    // A new transform may have no steps, and the matrix below is set on element 0, so one is
    // appended when the list is empty.
    if (steps.inputCount() == 0) steps.appendElement();
    // The translation sits in the last row, so m(3, 0) = 4 moves the box along x, and the diagonal
    // of 2 scales it on all three axes. The row shows them as field 0 and field 6.
    hl::korvel_sdk::Mat4 m = hl::korvel_sdk::Mat4::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = 2;
    m(3, 0) = 4;
    ASSERT_TRUE(steps.input(uint64_t(0)).input("xform").setMat4(m));
    const std::string path = writeScene("placed.ksa");
    // Looks the row up anew on each call, since New and Open can replace the editor's widgets and
    // an old pointer would dangle. If no row turns up before the wait ends, it reports a failure
    // and returns null, so callers check the result.
    const auto showBox = [&] {
        window->selectNode(hl::String("box"), hl::String("nodelist"));
        hl::gui::Xform4UI* row = nullptr;
        EXPECT_TRUE(korvel_gui_test::waitProcessing([&] {
            row = window->editorPanel()->findChild<hl::gui::Xform4UI*>();
            return row != nullptr;
        }));
        return row;
    };
    // The row is shown once before New and Open on purpose, so that anything the editor remembers
    // about the old "box" would come into play when the node of that name is shown again.
    ASSERT_NE(showBox(), nullptr);

    BoxSeen discard;
    auto answer = answerBox(QStringLiteral("&Discard"), &discard);
    // Creating the box left unsaved changes, so New asks first and the prepared Discard lets it go
    // on.
    window->newFile();
    EXPECT_TRUE(discard.seen);
    window->setCurrentFile(hl::Path(hl::String(path.c_str()), true));
    // With direct open set, openFile() takes the current file from the line above and shows no
    // dialog, which is why no dialog answer is prepared.
    window->setDirectOpen(true);
    window->openFile();
    hl::gui::Xform4UI* row = showBox();
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(row->field(0)->value(), 4);
    EXPECT_DOUBLE_EQ(row->field(6)->value(), 2);
    row->field(6)->setValue(3);
    // Qt emits editingFinished when the user presses Enter or leaves the field, not on setValue(),
    // so the signal is sent by hand to complete the edit.
    emit row->field(6)->editingFinished();
    const hl::korvel_sdk::Mat4 edited = window->scene()
                                            .findNode("box")
                                            .input("steps")
                                            .input(uint64_t(0))
                                            .input("xform")
                                            .asMat4();
    // Just the x scale may change, from 2 to 3. An edit built on values other than the ones shown,
    // such as an identity matrix, would give 1 for the other scales and 0 for the position.
    EXPECT_DOUBLE_EQ(edited(0, 0), 3);
    EXPECT_DOUBLE_EQ(edited(1, 1), 2);
    EXPECT_DOUBLE_EQ(edited(2, 2), 2);
    EXPECT_DOUBLE_EQ(edited(3, 0), 4);
}

TEST_F(FilesFixture, NewLeavesNoPixelOfTheOldRenderInThePanel) {
    hl::gui::RenderBuffer* panel = window->renderPanel();
    // Counts the red that is really on the screen, not what the panel would paint if asked:
    // grabbing the widget would make it repaint and hide pixels left over from before. The short
    // wait lets pending paints reach the screen.
    const auto redPixels = [&] {
        QTest::qWait(50);
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        // The grab covers the whole window, so the panel's corner is mapped into window
        // coordinates. QRect's right() and bottom() are the last pixels inside, hence <= in the
        // loops.
        const QRect area(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                // The comparison adds 1 or 0. The limits leave room for small colour shifts on the
                // way to the screen.
                count += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return count;
    };
    QImage old(320, 200, QImage::Format_RGB32);
    old.fill(QColor(255, 0, 0));
    panel->addPass(window->scene().beautyPass().name(), old);
    // Every second pixel is sampled in both directions, so the 320 x 200 image shown at full size
    // counts about 160 * 100 = 16000. Over 100 is enough to prove that there is red to remove;
    // without it the zero below would mean nothing.
    ASSERT_GT(redPixels(), 100) << "the old render is on show";
    window->newFile();
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(FilesFixture, KszWithATwinAsksBeforeOverwritingIt) {
    // The two names share their stem, which makes the .ksx the file that the archive would unpack
    // over.
    const std::string ksx = writeScene("twin.ksx");
    const std::string ksz = writeScene("twin.ksz");
    const QString kszPath = QString::fromStdString(ksz);

    // From the recent list: asked, and declining keeps the window's file.
    BoxSeen seen;
    auto answer = answerBox(QStringLiteral("&Cancel"), &seen);
    window->openRecentFile(kszPath);
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("Overwrite KSX?"));

    // Dropped: the question stands too; accepted, the archive opens.
    BoxSeen again;
    auto answerAgain = answerBox(QStringLiteral("&Overwrite"), &again);
    drop({kszPath});
    EXPECT_TRUE(again.seen);
    // The archive unpacks over its twin, which becomes the window's file.
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), ksx);
    EXPECT_NE(consoleText().find("OPEN: twin.ksz"), std::string::npos);
}

// Overwrite agreed to on an archive whose scene does not read: the twin and every file of its
// res folder stay byte for byte, and the window keeps the scene it had.
TEST_F(FilesFixture, OverwriteWithAnArchiveThatDoesNotReadKeepsTheTwinAndItsFolder) {
    const std::string ksx = writeScene("bad.ksx");
    std::filesystem::create_directories(home.path / "res");
    std::ofstream(home.path / "res/tiles_color.png", std::ios::binary) << "the user's tiles";
    std::ofstream(home.path / "res/grain.png", std::ios::binary) << "the user's grain";
    // The text is filled up with '#' to 120 bytes; it stays unreadable as a scene, so the failure
    // comes after the user has agreed to overwrite.
    std::string noScene = "camera {{{ not a scene ";
    noScene.resize(120, '#');
    const std::string ksz = (home.path / "bad.ksz").string();
    // The archive differs from the disk in three ways: tiles_color.png clashes with the user's,
    // new.png exists just in the archive, and grain.png just on disk. An unpack that is not undone
    // would show in the first two, a folder replaced whole in the third.
    std::ofstream(ksz, std::ios::binary)
        << korvel_test::storedZip({{"bad.ksx", noScene},
                                   {"res/tiles_color.png", "the archive's tiles"},
                                   {"res/new.png", "the archive's new file"}});
    // A function, so that the same set of files is read before and after the open and compared by
    // name and content.
    const auto beside = [&] {
        return korvel_test::filesBelow(home.path, {"bad.ksx", "bad.ksz", "res"});
    };
    const std::map<std::string, std::string> before = beside();
    ASSERT_EQ(before.size(), 5u);
    const hl::korvel_sdk::Scene open = window->scene();
    const QString title = window->windowTitle();

    BoxSeen overwrite, failed;
    // The answers are used in the order in which the boxes appear: first the overwrite question,
    // then the report that the read failed.
    auto answers = korvel_gui_test::answerBoxes(
        {QStringLiteral("&Overwrite"), QStringLiteral("OK")}, {&overwrite, &failed});
    window->openRecentFile(QString::fromStdString(ksz));
    EXPECT_EQ(overwrite.title, QStringLiteral("Overwrite KSX?"));
    EXPECT_EQ(failed.text, QStringLiteral("Failed to read 'bad.ksz' (see Console for details)."));
    EXPECT_EQ(korvel_test::changedNames(before, beside()), std::vector<std::string>());
    EXPECT_FALSE(std::filesystem::exists(home.path / "res/new.png"));
    EXPECT_EQ(window->windowTitle(), title);
    expectSceneKeptAndSaveWritesNone(open, {ksx, ksz});
}

// Without a question there is no agreement to replace the twin: it stays as it was and the
// archive opens from a folder of its own.
TEST_F(FilesFixture, KszOnTheCommandLineOpensWithoutAQuestion) {
    const std::string ksx = writeScene("line.ksx");
    const std::string ksz = writeScene("line.ksz");
    // Replaces the scene just written with plain text after the archive was made, so that
    // unpacking or saving over the twin would be seen in its content.
    std::ofstream(ksx, std::ios::binary) << "the user's own twin";
    // The fixture's window was made without arguments. It is destroyed first, and the new one gets
    // "-i:" at construction, while the file is opened in showAndOpen().
    window.reset();
    makeWindow({"-i:" + ksz});
    BoxSeen seen;
    // No box is expected, but an answer is prepared all the same: a question that did appear would
    // be recorded and cancelled, and the test would fail instead of waiting for a user.
    auto answer = answerBox(QStringLiteral("&Cancel"), &seen);
    showAndOpen();
    EXPECT_FALSE(seen.seen);
    EXPECT_NE(consoleText().find("OPEN: line.ksz"), std::string::npos);
    EXPECT_NE(consoleText().find("Keeping " + ksx), std::string::npos);
    // The window's file is the archive, never the temporary folder it opened from: Save
    // writes the archive and leaves the twin alone.
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), ksz);
    // The scene's own location differs from the window's current file: the scene was read from the
    // unpacked copy, the window stands for the archive.
    const std::string scenePath = window->scene().location(true).buf();
    EXPECT_NE(scenePath, ksx);
    // "/line.ksx" is 9 characters long, so this compares the end of the path: the copy keeps the
    // twin's file name in another folder.
    EXPECT_EQ(scenePath.substr(scenePath.size() - 9), "/line.ksx");
    window->scene().findNode("sphere").input("radius").set(0.5);
    const auto before = std::filesystem::last_write_time(ksz);
    // The archive's time is set back an hour, so that a save within the same clock tick of the
    // file system still gives a later time than the one compared with.
    std::filesystem::last_write_time(ksz, before - std::chrono::hours(1));
    window->saveFile();
    EXPECT_GT(std::filesystem::last_write_time(ksz), before - std::chrono::hours(1));
    std::ifstream twin(ksx, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(twin), {}), "the user's own twin");
    // Read back, the archive holds the edit.
    hl::korvel_sdk::Scene reread;
    ASSERT_TRUE(reread.loadDefs(""));
    ASSERT_TRUE(reread.read(hl::String(ksz.c_str())));
    EXPECT_FLOAT_EQ(reread.findNode("sphere").input("radius").asReal(), 0.5f);
    // Checked a second time because the read just above opened the archive too, this time through
    // the scene itself and not the window.
    std::ifstream twinAfter(ksx, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(twinAfter), {}), "the user's own twin");
}

// CTRL+N, then Open on an archive beside its twin, declined: the new scene stays untitled.
TEST_F(FilesFixture, ADeclinedArchiveOpenChangesNothing) {
    // The room differs from the new scene, so that writing the one over the other shows.
    window->scene().findNode("sphere").input("radius").set(0.5);
    const std::string ksx = writeScene("room.ksx");
    const std::string ksz = writeScene("room.ksz");
    // Comes before newFile(), for which no answer about unsaved changes is prepared although the
    // radius was edited.
    window->updateTitle(false);
    window->newFile();
    const hl::korvel_sdk::Scene fresh = window->scene();
    const QString title = window->windowTitle();
    ASSERT_TRUE(title.endsWith(QStringLiteral("[untitled]")));
    korvel_gui_test::DialogSeen dialog;
    // Two answers are needed here: the dialog picks the archive, and the box then declines to
    // overwrite its twin.
    korvel_gui_test::answerFileDialog(QString::fromStdString(ksz), &dialog);
    BoxSeen seen;
    auto answer = answerBox(QStringLiteral("&Cancel"), &seen);
    window->openFile();
    // Fatal, because without the question the checks below would also hold for an open that never
    // got as far as the archive.
    ASSERT_EQ(seen.title, QStringLiteral("Overwrite KSX?"));
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_TRUE(window->currentFile().isEmpty());
    EXPECT_FALSE(window->actionSave()->isEnabled());
    expectSceneKeptAndSaveWritesNone(fresh, {ksx, ksz});
}

// A file that holds no scene, opened over an open one (from the Open dialog or dropped), and
// its box closed: the open scene stays with its file, title, engine and panels.
TEST_F(FilesFixture, AFileThatIsNoSceneLeavesTheOpenSceneAsItWas) {
    const std::string kept = writeScene("kept.ksx");
    const std::string broken = writeNoScene("broken.ksa");
    drop({QString::fromStdString(kept)});
    const hl::korvel_sdk::Scene open = window->scene();
    const QString title = window->windowTitle();
    ASSERT_NE(title.toStdString().find("[" + kept + "]"), std::string::npos);
    // Both ways of opening run on the same window, so the second pass also shows that the first
    // failure left it fit for another open.
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped);
        BoxSeen seen;
        auto answer = answerBox(QStringLiteral("OK"), &seen);
        korvel_gui_test::DialogSeen dialog;
        if (dropped) {
            drop({QString::fromStdString(broken)});
        } else {
            korvel_gui_test::answerFileDialog(QString::fromStdString(broken), &dialog);
            window->openFile();
        }
        ASSERT_EQ(seen.text,
                  QStringLiteral("Failed to read 'broken.ksa' (see Console for details)."));
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(std::string(window->currentFile().canonical().buf()), kept);
        // kept.ksx is not listed: it is still the window's file, so Save may write it.
        expectSceneKeptAndSaveWritesNone(open, {broken});
    }
}

// The same file on the command line: after its box the window holds a new, untitled scene.
TEST_F(FilesFixture, ACommandLineFileThatIsNoSceneLeavesAnUntitledScene) {
    const std::string broken = writeNoScene("broken.ksa");
    window.reset();
    makeWindow({"-i:" + broken});
    BoxSeen seen;
    // Prepared before showAndOpen(), since the command-line file is opened, and its failure
    // reported, inside that call.
    auto answer = answerBox(QStringLiteral("OK"), &seen);
    showAndOpen();
    ASSERT_EQ(seen.text, QStringLiteral("Failed to read 'broken.ksa' (see Console for details)."));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("[untitled]")));
    EXPECT_TRUE(window->currentFile().isEmpty());
    EXPECT_FALSE(window->scene().findNode("sphere").isNull()) << "the default scene";
    expectSceneKeptAndSaveWritesNone(window->scene(), {broken});
}

// A window whose engine does not take the previous scene back.
struct RestoreRefusingWindow : hl::gui::RenderWindow {
    using hl::gui::RenderWindow::RenderWindow;
    // Counts the attempts, so the test can tell that the refusal was really reached, and reached
    // once.
    int refused = 0;
    // Refuses without touching the scene or calling the base class, which drives the window into
    // the path for a restore that fails.
    bool giveSceneBack(hl::korvel_sdk::Scene) override {
        ++refused;
        return false;
    }
};

// A failed open whose scene cannot be given back says so and ends, as a failed "-i:" does, in a
// new untitled scene that the engine and every panel hold alike.
TEST_F(FilesFixture, AFailedRestoreOfThePreviousSceneEndsInAnUntitledScene) {
    window.reset();
    makeWindow<RestoreRefusingWindow>();
    showAndOpen();
    // Written after the new window is up, because writeScene() saves the scene of whatever
    // `window` holds.
    const std::string kept = writeScene("kept.ksx");
    const std::string broken = writeNoScene("broken.ksa");
    drop({QString::fromStdString(kept)});
    const hl::korvel_sdk::Scene open = window->scene();
    ASSERT_FALSE(window->currentFile().isEmpty());

    BoxSeen failed, restore;
    // Two boxes come one after the other: the unreadable file, then the scene that could not be
    // given back.
    auto answers = korvel_gui_test::answerBoxes({QStringLiteral("OK"), QStringLiteral("OK")},
                                                {&failed, &restore});
    drop({QString::fromStdString(broken)});
    EXPECT_EQ(failed.text,
              QStringLiteral("Failed to read 'broken.ksa' (see Console for details)."));
    EXPECT_EQ(restore.title, QStringLiteral("Open Error"));
    // The cast holds because makeWindow() above was asked for this very type.
    EXPECT_EQ(static_cast<RestoreRefusingWindow*>(window.get())->refused, 1);
    EXPECT_NE(consoleText().find("Failed to restore the previous scene"), std::string::npos);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("[untitled]")));
    EXPECT_TRUE(window->currentFile().isEmpty());
    hl::korvel_sdk::Scene now = window->engine().scene();
    // Neither the broken file nor the earlier scene may be left in the engine; the sphere on the
    // next line shows that a default scene took their place.
    EXPECT_FALSE(now == open);
    EXPECT_FALSE(now.findNode("sphere").isNull()) << "the default scene";
    // Unlike after a restore that works, kept.ksx is listed as well: the window is untitled now,
    // so Save has no claim on either file.
    expectSceneKeptAndSaveWritesNone(now, {kept, broken});
}

TEST_F(FilesFixture, UnreadableFileIsReportedByName) {
    const std::string path = (home.path / "broken.ksx").string();
    std::ofstream(path) << "camera {{{ not a scene";
    BoxSeen seen;
    auto answer = answerBox(QStringLiteral("OK"), &seen);
    drop({QString::fromStdString(path)});
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.text, QStringLiteral("Failed to read 'broken.ksx' (see Console for details)."));
}

// Saving to .ksz is an export: the call succeeds and the archive is written, but the window's
// file, its title and the recent list go on naming the .ksx.
TEST_F(FilesFixture, SaveAsKszExportsAndKeepsTheWindowsFile) {
    const std::string ksx = writeScene("kept.ksx");
    drop({QString::fromStdString(ksx)});
    const QString title = window->windowTitle();
    const std::string archive = (home.path / "export.ksz").string();
    korvel_gui_test::DialogSeen dialog;
    korvel_gui_test::answerFileDialog(QString::fromStdString(archive), &dialog);
    BoxSeen question;
    auto answer = answerBox(QStringLiteral("All"), &question);
    EXPECT_TRUE(window->saveFileAsInternal());
    EXPECT_EQ(question.title, QStringLiteral("Save unreferenced resources?"));
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), ksx);
    EXPECT_TRUE(window->scene().global(false).input("writeMinimalKsz").asBool());
    for (const QString& recent : window->recentFiles())
        EXPECT_FALSE(recent.endsWith(QStringLiteral(".ksz"))) << recent.toStdString();
}

// A Save As that cannot be written says so, naming the file and the reason, and the window's
// file, its recent files and the file to reopen stay as they were.
TEST_F(FilesFixture, AFailedSaveAsSaysWhyAndChangesNothing) {
    const QStringList recent = window->recentFiles();
    // Linux lets no one create ordinary files under /proc, not even root, so the write fails
    // whichever user runs the test. A folder without write permission would not stop root.
    const QString bad = QStringLiteral("/proc/korvel-scene.ksa");
    korvel_gui_test::DialogSeen dialog;
    korvel_gui_test::answerFileDialog(bad, &dialog);
    BoxSeen box;
    auto answer = answerBox(QStringLiteral("&OK"), &box);
    EXPECT_FALSE(window->saveFileAsInternal());
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.title, QStringLiteral("Save Error"));
    // The details are the path, an empty line and the reason. The size must exceed the path plus
    // the two line breaks, so an empty reason fails.
    EXPECT_TRUE(box.details.startsWith(bad + QStringLiteral("\n\n")) &&
                box.details.size() > bad.size() + 2)
        << box.details.toStdString();
    EXPECT_TRUE(window->currentFile().isEmpty());
    EXPECT_EQ(window->recentFiles(), recent);
    // The file to reopen is set by saves that succeed; a failed one must not leave a path there
    // that does not exist.
    EXPECT_TRUE(hl::gui::util::lastOpenedFile().isEmpty());
}

TEST_F(FilesFixture, SaveOnAnUntitledSceneRunsSaveAsAndCancellingKeepsIt) {
    ASSERT_TRUE(window->currentFile().isEmpty());
    korvel_gui_test::DialogSeen dialog;
    korvel_gui_test::answerFileDialog(QString(), &dialog);
    window->saveFile();
    EXPECT_TRUE(dialog.seen);
    EXPECT_EQ(dialog.title, QStringLiteral("Choose File"));
    // The cancelled Save As must leave the default scene in place, so the second save has
    // something to write.
    EXPECT_TRUE(window->scene().findNode("sphereXform"));

    const std::string path = (home.path / "saved.ksa").string();
    korvel_gui_test::answerFileDialog(QString::fromStdString(path), &dialog);
    window->saveFile();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::string(window->currentFile().canonical().buf()), path);
    // value(0) gives an empty string when the list is empty, so a missing entry fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(window->recentFiles().value(0).toStdString(), path);
}

TEST_F(FilesFixture, SavingStoresTheShownMaterialsPreviewCamera) {
    pickNewMaterial("red");
    hl::gui::MaterialEditor* editor = window->materialPanel();
    // Picking the material does not fill the editor at once, so events are processed until it
    // shows "red", for up to 30 seconds. The camera read below would otherwise belong to another
    // preview.
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return editor->material().name() == hl::String("red"); }, 30000));
    const hl::String xform("xform");
    // Nothing is stored on the material yet, so an xform found after the save can only have been
    // put there by saving.
    ASSERT_FALSE(window->scene().findNode("red").input("preview").hasInput(xform));

    // The user turns the preview's camera; only the editor's preview scene knows of it.
    hl::korvel_sdk::Path camera = editor->previewEngine().scene().cameraPath();
    ASSERT_FALSE(camera.isNull());
    // The camera is placed by its parent transform, so the turn is made on the first step of that
    // node and not on the camera.
    hl::korvel_sdk::Input turned = camera.parent(0).input("steps").input(uint64_t(0)).input(xform);
    hl::korvel_sdk::Mat4 moved = turned.asMat4();
    moved(0, 3) += 1.5;
    moved(2, 3) -= 0.25;
    ASSERT_TRUE(turned.setMat4(moved));

    const std::string path = writeScene("material_camera.ksx");
    // Gives the window a file to save to, so that saveFileInternal() needs no dialog. The copy
    // written by writeScene() has no preview camera; the window's own save has to add it.
    window->setCurrentFile(hl::Path(hl::String(path.c_str()), true));
    ASSERT_TRUE(window->saveFileInternal());
    hl::korvel_sdk::Scene reread;
    ASSERT_TRUE(reread.loadDefs(hl::String()));
    // Read into a fresh scene, so the checks look at what reached the file and not at the window's
    // material.
    ASSERT_FALSE(reread.read(hl::String(path.c_str())).isNull());
    const hl::korvel_sdk::Input preview = reread.findNode("red").input("preview");
    ASSERT_TRUE(preview.hasInput(xform));
    EXPECT_TRUE(preview.hasInput(hl::String("focusDist")));
    EXPECT_EQ(preview.input(xform).asMat4(), moved);
}

TEST_F(FilesFixture, RecentFilesShowFiveThenMoreAndAGoneFileIsDropped) {
    QStringList paths;
    for (int i = 0; i < 7; ++i)
        paths << QString::fromStdString(writeScene(("recent" + std::to_string(i) + ".ksx").c_str()));
    // Each drop puts its file at the head of the list, so recent6 ends up as number 1 and recent0
    // as number 7. None of the scenes is edited, so no drop asks a question.
    for (const QString& p : paths) drop({p});
    const std::vector<std::string> lines = korvel_gui_test::menuLines(*window->menuFile());
    // Five files stand in the menu itself and the other two under "More...", where the numbers run
    // on with 6 and 7.
    const std::vector<std::string> expected = {
        "&New", "&Open", "&Reload", "---", "&Import", "---", "&Save", "Save &As", "---",
        "1. recent6.ksx", "2. recent5.ksx", "3. recent4.ksx", "4. recent3.ksx", "5. recent2.ksx",
        "More... >", "  6. recent1.ksx", "  7. recent0.ksx", "---", "&Quit"};
    EXPECT_EQ(lines, expected);

    // recent0 is the oldest entry and not the window's current file, so removing it affects
    // nothing but the recent list.
    std::filesystem::remove(paths[0].toStdString());
    BoxSeen seen;
    auto answer = answerBox(QStringLiteral("OK"), &seen);
    window->openRecentFile(paths[0]);
    EXPECT_EQ(seen.title, QStringLiteral("File not found"));
    EXPECT_EQ(seen.text, paths[0] + QStringLiteral(" was not found."));
    EXPECT_FALSE(window->recentFiles().contains(paths[0]));
}

TEST_F(FilesFixture, DeletedFileShowsUntitledAndDisablesSave) {
    const std::string path = writeScene("gone.ksx");
    drop({QString::fromStdString(path)});
    ASSERT_TRUE(window->actionSave()->isEnabled());
    // The file goes away without the window being told; its title and Save action are brought up
    // to date by the updateTitle() call that follows.
    std::filesystem::remove(path);
    window->updateTitle(false);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("[untitled]")));
    EXPECT_FALSE(window->actionSave()->isEnabled());
}

}  // namespace
