// Model files in the main window: a model read as the whole scene, and one or more models
// imported under the world as a single undo step.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "hl/log.h"
#include "hl/path.h"
#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/windows/dev_switches.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/progress_dialog.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/settings.h"
#include "korvel_gui/windows/simplify_world.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_gui/windows/window_settings.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/node.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

// Lets Qt deliver pending events, so that the progress dialog gets painted before a long blocking
// step. Other handlers can run in here too, so callers must not rely on GUI state staying
// unchanged across the call.
void breathe() {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The developer switch has its own list, so imports made under it do not push entries out of the
// normal one.
QString recentImportsKey() {
    return util::isDevA() ? "recentImportedFilesDev" : "recentImportedFiles";
}

// The matrix of a transform's first step; with `create` the step is added when missing.
Input stepTransform(const Node& node, bool create) {
    // An empty Input stands for "no transform" throughout: the node has no steps input, or it has
    // no step yet and none was to be made. Callers must test the result before using it.
    Input steps = node.input("steps");
    if (!steps) return Input();
    if (steps.inputCount() == 0) {
        if (!create) return Input();
        steps.appendElement();
    }
    // The cast makes the 0 an index; a bare 0 could also be read as a null pointer, and inputs can
    // be looked up by name as well.
    return steps.input(uint64_t(0)).input("xform");
}

/// The load step of open and import: 0 when a node came back, 1 otherwise.
int loadOrImport(const hl::String& path, Scene scene, Node& node, util::ProgressDialog* dialog,
                 bool import) {
    // Must live until the load returns, since the scene reports through its address.
    SceneProgress progress(dialog);
    node = import ? scene.import(path, &progress, true) : scene.read(path, false, &progress);
    return node ? 0 : 1;
}

// The group that holds the roots of a multi-file import, named after their folder; a group of
// that name from an earlier import hands over its placement.
Node makeImportGroup(Scene scene, const QString& folder, bool& tookOver) {
    // "/models/car" gives "car". A folder without a last part, such as the root "/" or ".", falls
    // back to the fixed name.
    QString name = QDir(folder).dirName();
    if (name.isEmpty() || name == QStringLiteral(".")) name = QStringLiteral("multiImport");
    const hl::String groupName = toString(name);
    // Looked up before the new group is created; afterwards the same name could also find the new
    // group.
    const Node previous = scene.findNode(groupName);
    Node group = scene.createNode("xform", groupName, groupName);
    if (!group) return group;
    if (previous && previous.isTypeOf(hl::String("xform"))) {
        const Input from = stepTransform(previous, false);
        Input to = stepTransform(group, true);
        // Set only when both transforms exist and the copy worked. The caller then leaves out its
        // own placement step.
        tookOver = from && to && to.set(from);
    }
    return group;
}

// The root keeps the placement of its file under a world that carries a transform.
void placeUnderWorld(const Node& root, const Node& world) {
    const Input worldMatrix = stepTransform(world, false);
    if (!worldMatrix) return;
    Input rootMatrix = stepTransform(root, true);
    if (!rootMatrix) return;
    // Cancels the world's transform in advance. With the world moved by 10 along x and the root at
    // 3, the root becomes 3 - 10 = -7, and under the world it shows at -7 + 10 = 3 again. Without
    // a transform on the world there is nothing to cancel and the root is left alone.
    rootMatrix.set(rootMatrix.asMat4() * hl::math::inverse(worldMatrix.asMat4()));
}

}  // namespace

// Picks the files, imports each one, parents the results under the world and then selects the new
// root. A given path wins over everything else; a reimport reuses the last files and opens the
// dialog only when there are none. Returns the nodes the files produced, not the group made around
// them, and an empty vector when the user cancels.
NodeVector RenderWindow::importModel(hl::String optionalFilePathModel, bool reimport) {
    QStringList files = util::lastFileImportPaths();
    const QString folder =
        files.isEmpty() ? QDir::currentPath() : QFileInfo(files.front()).absolutePath();
    if (!optionalFilePathModel.isEmpty()) {
        files = QStringList{toQString(optionalFilePathModel)};
    } else if (!reimport || files.isEmpty()) {
        // Static, so the dialog opens with the filter chosen last time in this process.
        static QString selectedFilter = allSupportedFilter();
        files = QFileDialog::getOpenFileNames(this, QStringLiteral("Choose Files"), folder,
                                              supportedFilesFilter(), &selectedFilter);
    }
    if (files.isEmpty()) return NodeVector();

    // Stored before the import runs, so a reimport can retry files that failed.
    util::storeLastFileImportPaths(files);
    const int limit = util::isDevA() ? 256 : static_cast<int>(maxRecentFiles);
    util::mergeRecentList(recentImportsKey(), files, limit, [this] { rebuildFileMenu(); });

    Scene current = scene();
    Node world = current.world(true);
    QStringList failed;
    NodeVector produced;
    Node root;
    bool tookOver = false;
    current.enableUndo();
    {
        // The scopes end in reverse order: the undo step is closed first, then the events, and
        // window updates resume last.
        SuspendUpdates suspend(this);
        Scene::EventScope events(current);
        Scene::UndoScope undo(current, "Restore Import", "Undo Import");

        // The dialog of the previous run is only closed at its end, not deleted, so it is removed
        // here before the pointer is reused.
        delete progressDialog;
        progressDialog = new util::ProgressDialog(QStringLiteral("Import"), 0, 100, this);
        progressDialog->show();

        QString groupFolder;
        for (const QString& file : files) {
            const hl::Path path(toString(file), true);
            const hl::String canonical = path.canonical();
            if (!path.isFile()) {
                hl::logError("Import: file not found: %s", canonical.buf());
                util::removeFromRecentList(recentImportsKey(), file, [this] { rebuildFileMenu(); });
                // A missing file is logged and leaves the recent list, but it is not counted in
                // `failed`, so it alone does not bring up the failure box.
                continue;
            }
            // Overwritten by each file found, so with files from several folders the last one
            // names the group.
            groupFolder = QFileInfo(toQString(canonical)).absolutePath();
            hl::logInfo("Import: %s", canonical.buf());
            progressDialog->setText(QStringLiteral("Import: %1").arg(toQString(path.file(true))));
            progressDialog->setValue(-1);
            breathe();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Node node;
            if (loadOrImport(canonical, current, node, progressDialog, true) == 0)
                produced.push_back(node);
            else
                failed << file;
        }

        // Counts models that loaded, not files chosen: three files of which two fail get no group.
        if (produced.size() > 1) {
            root = makeImportGroup(current, groupFolder, tookOver);
            if (root) {
                root.parentTo(world);
                for (Node node : produced) node.parentTo(root);
            } else {
                // Without the group the models still belong under the world.
                hl::logError("Import: could not create the group node of %s.",
                             toString(groupFolder).buf());
                for (Node node : produced) node.parentTo(world);
            }
        } else if (produced.size() == 1) {
            root = produced.front();
            root.parentTo(world);
        }
        // Inside the undo group, so that one undo takes the whole import back. A transform taken
        // over from an earlier group is already placed under this world.
        if (root && root != world && !tookOver) placeUnderWorld(root, world);

        progressDialog->close();
        breathe();
        if (!failed.isEmpty())
            util::showCritical(QStringLiteral("Import Failure"),
                               QStringLiteral("One or more files failed to import, see Console "
                                              "for details."),
                               this);
    }

    // Done after the block, when updates are running again and the tree can show the new node.
    // `root` is still null if nothing loaded or the group could not be made.
    if (worldTree && root) {
        worldTree->selectNode(root);
        worldTree->revealNode(root);
    }
    repaint();
    return produced;
}

// Reads one file as the scene with events and undo switched off, so opening cannot be undone.
// Returns a null node when the read fails, after an error box.
Node RenderWindow::openModel(hl::String path) {
    Scene current = scene();
    current.world(true);
    Node opened;
    {
        SuspendUpdates suspend(this);
        // Both are switched on again by hand at the end of this block. A return added in between
        // would leave the scene without events and undo.
        current.disableEvents();
        current.disableUndo();
        const hl::Path file(path, true);
        const QString fileName = toQString(file.file(true));
        hl::logNewLine();
        hl::logBanner("OPEN: %s", file.file(true).buf());
        hl::logNewLine();
        delete progressDialog;
        progressDialog = new util::ProgressDialog(QStringLiteral("Open"), 0, 100, this);
        progressDialog->show();
        breathe();
        hl::logInfo("Open: %s", file.canonical().buf());
        progressDialog->setText(QStringLiteral("Open: %1").arg(fileName));
        breathe();

        const bool failed = loadOrImport(file.canonical(), current, opened, progressDialog, false);
        progressDialog->close();
        breathe();
        if (failed)
            util::showCritical(QStringLiteral("Open Failure"),
                               QStringLiteral("One or more files failed to open, see Console for "
                                              "details."),
                               this);
        current.enableEvents();
        current.enableUndo();
    }
    if (worldTree && opened) {
        worldTree->selectNode(opened);
        worldTree->revealNode(opened);
    }
    repaint();
    return opened;
}

void RenderWindow::simplifyWorld() { hl::gui::simplifyWorld(scene()); }

}  // namespace hl::gui
