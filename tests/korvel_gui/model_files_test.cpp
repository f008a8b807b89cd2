// Model files in the main window: imports under the world as one undo step, their groups and
// placement, missing and failing files, drops, and models opened as the whole scene.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/panels/world_tree.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/settings.h"
#include "korvel_gui/windows/window_settings.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "tests/korvel_gui/support/file_dialog.h"
#include "tests/korvel_gui/support/render_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using korvel_gui_test::RenderWindowFixture;

// Drives a real main window through imports, drops and opens of model files, then compares what it
// leaves behind: the world's children, transforms, undo and redo lists, stored settings, console
// text and message boxes. Tests copy or write their input below the fixture's home folder, and a
// list of files reaches the window through the stored last import paths. Placement is checked with
// exact matrices, so the helpers build transforms that need no rounding. A BoxWatch has to exist
// before a call that may open a message box, because that call does not return until the box is
// answered.
const std::string kImportData = KORVEL_GUI_TEST_DATA_DIR "/../import";
const std::string kModels = "/usr/share/assimp/models";

// Every message box shown while it lives, each answered with OK.
struct BoxWatch {
    struct State {
        bool alive = true;
        QStringList titles;
        QStringList texts;
    };
    // Shared with the pending timer callback, which holds its own reference and can still read
    // alive after the watch itself has been destroyed.
    std::shared_ptr<State> state = std::make_shared<State>();

    BoxWatch() { poll(state); }
    // The pending shot is not cancelled: it fires once more, sees false and does not arm another.
    // Without this the polling would go on after the test and accept boxes that belong to later
    // ones.
    ~BoxWatch() { state->alive = false; }

    static void poll(std::shared_ptr<State> s) {
        // A modal box runs its own event loop, and timers fire in it too. That is how the box gets
        // answered while the tested call is still waiting inside it.
        QTimer::singleShot(5, [s] {
            if (!s->alive) return;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                s->titles << box->windowTitle();
                s->texts << box->text();
                box->accept();
            }
            // Armed again after a box was accepted as well, so a second box from the same call is
            // recorded too and shows up as a second title.
            poll(s);
        });
    }
};

// A quarter turn written with exact 0, 1 and -1. The cosine of 90 degrees computed in floating
// point is about 6e-17 instead of 0, and the comparisons with EXPECT_EQ have no tolerance for
// that.
Mat4 turnAboutZ() {
    Mat4 m = Mat4::identity();
    m(0, 0) = 0;
    m(0, 1) = 1;
    m(1, 0) = -1;
    m(1, 1) = 0;
    return m;
}

// The offset sits in elements 12 to 14 of the sixteen, so translation(3, 0, 0) differs from the
// identity in m[12] alone.
Mat4 translation(double x, double y, double z) {
    Mat4 m = Mat4::identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Gives the xform of the node's first step. A node without steps gets one first, so calling this
// just to read can change the node.
hl::korvel_sdk::Input transformOf(Node node) {
    hl::korvel_sdk::Input steps = node.input("steps");
    if (steps.inputCount() == 0) steps.appendElement();
    // The cast selects the lookup by index: a plain 0 is also a null pointer constant and could
    // match the overload that takes a name.
    return steps.input(uint64_t(0)).input("xform");
}

// Keeps the order of the children list, so back() is the last child. Entries without a node are
// skipped, which means the result can be shorter than the list's inputCount().
std::vector<std::string> childNames(Node node) {
    std::vector<std::string> names;
    const hl::korvel_sdk::Input list = node.input("children");
    for (uint64_t i = 0; i < list.inputCount(); ++i)
        if (Node child = list.input(i).asNode()) names.push_back(child.name().buf());
    return names;
}

// Collects one matrix per path from the world to a geometry, not one per node. The transform is
// that of the path, so a turn on the world is part of it.
std::vector<Mat4> leafTransforms(Node world) {
    std::vector<Mat4> result;
    for (const hl::korvel_sdk::Path& path : world.paths(hl::String("geometry")))
        result.push_back(path.transform());
    return result;
}

// A key that was never stored reads as an empty list, so callers can compare before and after
// without checking that it exists.
QStringList storedList(const char* key) {
    QStringList list;
    hl::gui::util::withSettings([&](QSettings& s) { list = s.value(key).toStringList(); });
    return list;
}

struct ModelFiles : RenderWindowFixture {
    void SetUp() override {
        RenderWindowFixture::SetUp();
        // Qt then shows its own widget dialogs, which code in this process can find and answer; a
        // native dialog would be out of reach. It has to be set before a dialog is made.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        breakPreviewScene();
        makeWindow();
        showAndOpen();
    }

    // Copies of the fixtures in a folder of the test's own.
    QStringList copies(const std::string& folder, std::vector<std::string> names) {
        const fs::path dir = home.path / folder;
        fs::create_directories(dir);
        QStringList paths;
        for (const std::string& name : names) {
            fs::copy_file(fs::path(kImportData) / name, dir / name,
                          fs::copy_options::overwrite_existing);
            paths << QString::fromStdString((dir / name).string());
        }
        return paths;
    }

    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = home.path / name;
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the path is returned.
        std::ofstream(path) << bytes;
        return path.string();
    }

    // Imports a list without a dialog: the paths are stored as the last imported ones, and the
    // empty name together with true makes the window take them from there. The same empty name
    // with false opens the file dialog instead.
    NodeVector reimport(const QStringList& files) {
        hl::gui::util::storeLastFileImportPaths(files);
        return window->importModel(hl::String(), true);
    }

    Node world() { return window->scene().world(true); }

    // Without a current row the index is invalid and its data converts to an empty string.
    std::string currentTreeRow() {
        return window->treePanel()->tree()->currentIndex().data().toString().toStdString();
    }
};

TEST_F(ModelFiles, TwoFilesFromOneFolderMakeAGroupAndAgainASecondOneInItsPlace) {
    const QStringList files = copies("models", {"tri_quad.obj", "ngons.obj"});
    BoxWatch boxes;
    const NodeVector first = reimport(files);
    ASSERT_EQ(first.size(), 2u);
    Node group = window->scene().findNode("models");
    ASSERT_TRUE(group);
    EXPECT_EQ(group.type(), hl::String("xform"));
    // indexIn gives a position in the parent's children, so a result of 0 or more means that the
    // node is a direct child.
    EXPECT_GE(first[0].indexIn(group), 0);
    EXPECT_GE(first[1].indexIn(group), 0);
    EXPECT_GE(group.indexIn(world()), 0);
    EXPECT_EQ(currentTreeRow(), "models");

    // Moved away from where the import put it, so that the second group's equal transform below
    // must come from this group and not from a default.
    transformOf(group).set(translation(3, 0, 0));
    const NodeVector second = reimport(files);
    ASSERT_EQ(second.size(), 2u);
    const std::vector<std::string> under = childNames(world());
    ASSERT_GE(under.size(), 2u);
    // The second group cannot be looked up as "models", which finds the first one, so its name is
    // taken from the world's last child.
    Node again = window->scene().findNode(hl::String(under.back().c_str()));
    EXPECT_NE(again, group);
    EXPECT_GE(second[0].indexIn(again), 0);
    EXPECT_EQ(transformOf(again).asMat4(), translation(3, 0, 0));
    EXPECT_TRUE(boxes.state->titles.isEmpty());
    // Two imports of the same two files leave two entries, not four: a repeated path is not listed
    // twice.
    EXPECT_EQ(storedList("recentImportedFiles").size(), 2);
}

TEST_F(ModelFiles, UnderATurnedWorldASecondGroupLandsWhereTheFirstOneIs) {
    const QStringList files = copies("turned", {"tri_quad.obj", "ngons.obj"});
    transformOf(world()).set(turnAboutZ());
    ASSERT_EQ(reimport(files).size(), 2u);
    const Mat4 first = transformOf(window->scene().findNode("turned")).asMat4();
    // The group undoes the world's turn: the inverse combined with the turn is the identity, so
    // the models stand as they would under an unturned world.
    EXPECT_EQ(first, hl::math::inverse(turnAboutZ()));
    ASSERT_EQ(reimport(files).size(), 2u);
    const std::vector<std::string> under = childNames(world());
    Node again = window->scene().findNode(hl::String(under.back().c_str()));
    EXPECT_NE(again, window->scene().findNode("turned"));
    // Same matrix as the first group. Applying the inverse a second time would give a half turn
    // instead.
    EXPECT_EQ(transformOf(again).asMat4(), first);
}

TEST_F(ModelFiles, OneFileUnderATurnedWorldKeepsThePlacementOfAPlainImport) {
    const std::string file = kImportData + "/tri_quad.obj";
    // The reference comes from a separate engine whose world is never turned, so nothing done to
    // the window's scene can affect it.
    hl::korvel_sdk::Engine plain;
    hl::korvel_sdk::Scene empty = plain.scene();
    ASSERT_TRUE(empty.loadDefs(hl::String()));
    Node plainRoot = empty.import(hl::String(file.c_str()), nullptr, true);
    ASSERT_TRUE(plainRoot);
    plainRoot.parentTo(empty.world(true));
    const std::vector<Mat4> expected = leafTransforms(empty.world(true));
    // Two empty lists would have equal sizes and the loop at the end would compare nothing, so the
    // reference must hold at least one geometry.
    ASSERT_FALSE(expected.empty());

    Node w = world();
    // The names are collected first because unparenting shortens the very list being walked. The
    // old children have to go, or their geometry would add paths to the result.
    const std::vector<std::string> before = childNames(w);
    for (const std::string& name : before)
        window->scene().findNode(hl::String(name.c_str())).unparentFrom(w);
    transformOf(w).set(turnAboutZ());

    const NodeVector roots = window->importModel(hl::String(file.c_str()), false);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_GE(roots[0].indexIn(w), 0) << "straight under the world";
    const std::vector<Mat4> got = leafTransforms(w);
    ASSERT_EQ(got.size(), expected.size());
    // These matrices include the world's turn, so they can equal the unturned reference only if
    // the import cancelled that turn for the model.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST_F(ModelFiles, OneUndoTakesTheWholeImportBackAndOneRedoRestoresIt) {
    const QStringList files = copies("pair", {"tri_quad.obj", "ngons.obj"});
    // The turn gives the group a transform other than the identity, so the check after the redo
    // also proves that its matrix came back.
    transformOf(world()).set(turnAboutZ());
    const std::vector<std::string> before = childNames(world());
    const NodeVector roots = reimport(files);
    ASSERT_EQ(roots.size(), 2u);
    const std::vector<std::string> after = childNames(world());
    const Mat4 placed = transformOf(window->scene().findNode("pair")).asMat4();
    // The front of the list is the step that undo(1) takes back. After that the same step heads
    // the redo list under its "Restore" name.
    ASSERT_EQ(std::string(window->scene().undoList().front().buf()), "Undo Import");

    window->undo(1);
    EXPECT_EQ(childNames(world()), before);
    EXPECT_TRUE(window->scene().findNode("pair").isNull());
    ASSERT_EQ(std::string(window->scene().redoList().front().buf()), "Restore Import");
    window->redo(1);
    EXPECT_EQ(childNames(world()), after);
    EXPECT_EQ(transformOf(window->scene().findNode("pair")).asMat4(), placed);
}

// Every row text of the tree below parent.
void treeTexts(const QAbstractItemModel* model, const QModelIndex& parent, QStringList& out) {
    // Walks depth first and writes a parent before its children, so two lists are equal only when
    // the texts match in the same order.
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex at = model->index(r, 0, parent);
        out << at.data().toString();
        treeTexts(model, at, out);
    }
}

TEST_F(ModelFiles, UndoAndRedoOfAnImportRestoreItExactly) {
    const QStringList files = copies("one", {"materials.obj"});
    // Turns the scene into text that can be compared: it is written to a file and read back
    // without its time line. rfind with position 0 matches only at the start of a line.
    const auto saved = [&](const char* name) {
        const std::string path = (home.path / name).string();
        EXPECT_TRUE(window->scene().write(hl::String(path.c_str()), nullptr));
        std::ifstream in(path);
        std::string text, line;
        // The time of writing is the one line that differs between two saves.
        while (std::getline(in, line))
            if (line.rfind("# time:", 0) != 0) text += line + "\n";
        return text;
    };
    // Pending events run first, so that tree updates still waiting in the queue are included in
    // the rows.
    const auto rows = [&] {
        QCoreApplication::processEvents();
        QStringList texts;
        treeTexts(window->treePanel()->tree()->model(), QModelIndex(), texts);
        return texts;
    };
    // Counts the raw entries of the list instead of using childNames, which skips entries without
    // a node and would hide an empty slot left behind by the undo.
    const uint64_t worldChildren = world().input("children").inputCount();
    const QStringList rowsBefore = rows();
    ASSERT_EQ(reimport(files).size(), 1u);
    const std::string imported = saved("imported.ksa");
    const QStringList rowsImported = rows();
    // If the import added no rows, the comparisons after undo and redo would prove nothing about
    // the tree.
    ASSERT_GT(rowsImported.size(), rowsBefore.size());

    // The second round starts from a redone scene, so it also checks that undo and redo leave a
    // state from which they can be repeated.
    for (int round = 0; round < 2; ++round) {
        window->undo(1);
        EXPECT_EQ(world().input("children").inputCount(), worldChildren);
        EXPECT_EQ(rows(), rowsBefore);
        window->redo(1);
        EXPECT_EQ(rows(), rowsImported);
        // The comparison above would accept such a row if the first import had already shown it.
        EXPECT_FALSE(rows().contains(QStringLiteral("(empty)")));
        EXPECT_EQ(saved("redone.ksa"), imported) << "round " << round;
    }
}

TEST_F(ModelFiles, AMissingRecentFileIsLoggedAndDroppedWithoutAFailureBox) {
    const QStringList files = copies("gone", {"tri_quad.obj"});
    hl::gui::util::mergeRecentList("recentImportedFiles", files, 64, nullptr);
    // Read back from the settings, so that the later lookup uses the path exactly as it was
    // stored.
    const QString recent = storedList("recentImportedFiles").front();
    // Removed only after it was stored, which leaves an entry in the recent list that points to no
    // file.
    fs::remove(files.front().toStdString());
    const std::vector<std::string> before = childNames(world());
    BoxWatch boxes;
    const NodeVector roots = window->importModel(hl::gui::toString(recent), true);
    EXPECT_TRUE(roots.empty());
    EXPECT_NE(consoleText().find("Import: file not found: "), std::string::npos);
    EXPECT_FALSE(storedList("recentImportedFiles").contains(recent));
    EXPECT_EQ(childNames(world()), before);
    // A missing file is told in the console alone, unlike a file that exists but cannot be read,
    // which brings up the failure box.
    EXPECT_TRUE(boxes.state->titles.isEmpty());
}

TEST_F(ModelFiles, FilesThatFailAreReportedOnceAndTheGoodOnesStay) {
    struct Case {
        const char* bad;
        const char* bytes;
    };
    // One XML text cut off inside a tag, and one file that has the right signature but no valid
    // content. The \x01 escape ends before the g, which is not a hex digit.
    for (const Case& c : {Case{"broken.dae", "<?xml version=\"1.0\"?><COLLADA><libr"},
                          Case{"binary.usdc", "PXR-USDC\x01garbage"}}) {
        SCOPED_TRACE(c.bad);
        QStringList files = copies(std::string("mixed_") + c.bad, {"tri_quad.obj", "ngons.obj"});
        // Placed between the two good files, so the import has to carry on after the failure to
        // return two roots.
        files.insert(1, QString::fromStdString(write(c.bad, c.bytes)));
        BoxWatch boxes;
        const NodeVector roots = reimport(files);
        EXPECT_EQ(roots.size(), 2u);
        ASSERT_EQ(boxes.state->titles, QStringList{"Import Failure"});
        EXPECT_EQ(boxes.state->texts.front(),
                  "One or more files failed to import, see Console for details.");
        // The files that did load are still recorded as an import that can be undone.
        EXPECT_EQ(std::string(window->scene().undoList().front().buf()), "Undo Import");
    }
}

TEST_F(ModelFiles, ACancelledDialogImportsNothingAndKeepsTheSettings) {
    const QStringList last = storedList("lastFileImportPaths");
    const QStringList recent = storedList("recentImportedFiles");
    korvel_gui_test::DialogSeen seen;
    // Arranged before the call, because importModel stays inside the dialog until it is closed.
    korvel_gui_test::answerFileDialog(QString(), &seen);
    EXPECT_TRUE(window->importModel(hl::String(), false).empty());
    // An import that never opened a dialog would also return nothing, so this tells the two apart.
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, "Choose Files");
    EXPECT_EQ(storedList("lastFileImportPaths"), last);
    EXPECT_EQ(storedList("recentImportedFiles"), recent);
}

TEST_F(ModelFiles, ADroppedModelIsImported) {
    const std::string file = kImportData + "/ngons.obj";
    const size_t before = childNames(world()).size();
    // The events hold a plain pointer to the data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> data(new QMimeData);
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    // Qt delivers a drop only to a widget that accepted the enter event. sendEvent goes around
    // that rule, so it is checked here.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // A single file adds exactly one child to the world.
    EXPECT_EQ(childNames(world()).size(), before + 1);
}

TEST_F(ModelFiles, AModelOpensAsTheWholeScene) {
    const std::string spider = kModels + "/FBX/spider.fbx";
    if (!fs::exists(spider)) GTEST_SKIP() << "assimp-testmodels is not installed";
    // openFile takes no arguments, so the file and the direct mode have to be set before it.
    window->setCurrentFile(hl::Path(hl::String(spider.c_str()), true));
    window->setDirectOpen(true);
    window->openFile();
    hl::korvel_sdk::Scene opened = window->scene();
    EXPECT_TRUE(opened.eventsEnabled());
    EXPECT_TRUE(opened.undoEnabled());
    // Opening replaces the scene and is not a step that can be undone.
    EXPECT_TRUE(opened.undoList().empty());
    EXPECT_FALSE(opened.world(false).paths(hl::String("geometry")).empty());
    const std::string console = consoleText();
    const size_t banner = console.find("OPEN: spider.fbx");
    ASSERT_NE(banner, std::string::npos);
    EXPECT_EQ(console.find("OPEN: spider.fbx", banner + 1), std::string::npos);  // once
    EXPECT_NE(console.find("Open: "), std::string::npos);
    EXPECT_FALSE(currentTreeRow().empty());
}

// The open did not happen: engine and panels keep the scene they had, and the window no file.
TEST_F(ModelFiles, AFailedOpenShowsItsBoxAndThePanelsShowTheEnginesScene) {
    const std::string bad = write("broken.dae", "<?xml version=\"1.0\"?><COLLADA><libr");
    const hl::korvel_sdk::Scene before = window->scene();
    BoxWatch boxes;
    window->setCurrentFile(hl::Path(hl::String(bad.c_str()), true));
    window->setDirectOpen(true);
    window->openFile();
    // Stops the test when no box was shown, since front() below needs at least one text.
    ASSERT_EQ(boxes.state->titles, QStringList{"Open Failure"});
    EXPECT_EQ(boxes.state->texts.front(),
              "One or more files failed to open, see Console for details.");
    hl::korvel_sdk::Scene fresh = window->scene();
    EXPECT_TRUE(fresh.eventsEnabled());
    EXPECT_TRUE(fresh.undoEnabled());
    EXPECT_EQ(window->treePanel()->tree()->scene(), fresh);
    EXPECT_EQ(fresh, before);
    // The path was set before the open, so the failure has to clear it again.
    EXPECT_TRUE(window->currentFile().isEmpty());
}

}  // namespace
