// The main window's scene files: new, open, recent, reload, save and save as, drops, and the
// rebinding of every panel to a freshly loaded scene.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <chrono>
#include <thread>
#include <utility>

#include "hl/log.h"
#include "hl/time.h"
#include "korvel_gui/autoui/xform_ui.h"
#include "korvel_gui/controls/drawing_panel.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/panels/node_graph.h"
#include "korvel_gui/panels/node_list_editor.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/windows/dev_switches.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/flag_guard.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/progress_dialog.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/settings.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_gui/windows/window_settings.h"

namespace hl::gui {

namespace {

// Lets Qt handle waiting events, such as the painting of a dialog just shown, before a long call
// blocks the GUI thread, then yields for a millisecond. Event handlers may run inside this call,
// so whatever they read from the window has to be consistent beforehand.
void processAndBreathe() {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}


// Adding, removing and reading all take the key from here, so the list kept under isDevA() never
// mixes with the ordinary one.
QString recentFilesKey() { return util::isDevA() ? "recentFilesDev" : "recentFiles"; }
QString recentImportsKey() {
    return util::isDevA() ? "recentImportedFilesDev" : "recentImportedFiles";
}

// A key that was never stored gives an empty list. The lambda fills a local by reference, so it
// has to run before withSettings returns.
QStringList storedList(const QString& key) {
    QStringList list;
    util::withSettings([&](QSettings& s) { list = s.value(key).toStringList(); });
    return list;
}


}  // namespace

// Looks at the name only; the file need not exist. The extension is compared with its dot and in
// lower case, so "Shot.KSX" is a scene file, while "chair.obj" is not and takes the model route in
// openPath.
bool RenderWindow::isSceneFile(const hl::String& path) {
    const QString ext = toQString(hl::Path(path, false).ext(true)).toLower();
    return ext == ".ksa" || ext == ".ksx" || ext == ".ksz";
}

QString RenderWindow::lastOpenedFile() const { return util::lastOpenedFile(); }

void RenderWindow::setLastOpenedFile(const QString& path) { util::setLastOpenedFile(path); }

QStringList RenderWindow::recentFiles() const { return storedList(recentFilesKey()); }

QStringList RenderWindow::recentImportedFiles() const { return storedList(recentImportsKey()); }

void RenderWindow::addToRecentFiles() {
    // A path that names no existing file is not listed, as for a scene that has never been saved.
    if (!hl::Path::isFile(inputPath.input(), true)) return;
    const int limit = util::isDevA() ? 256 : static_cast<int>(maxRecentFiles);
    util::addToRecentList(recentFilesKey(), inputPath.canonical(), limit,
                          [this] { rebuildFileMenu(); });
}

void RenderWindow::newFile() {
    // With directOpen on, both questions are skipped. openPath relies on this when it falls back
    // to a new scene and there is nothing left to ask about.
    if (!directOpen && !(canProceedWith("new") && okToCloseFile())) return;
    FlagGuard direct(directOpen, true);
    FlagGuard archive(noArchiveQuestion, true);
    processAndBreathe();
    resetStatus();

    // The path is cleared together with the scene, so that a later save asks for a name and does
    // not write the new scene over the previous file.
    engineHandle.loadScene(hl::korvel_sdk::Scene());
    inputPath = hl::Path();
    hl::logNewLine();
    hl::logBanner("OPEN: new file");
    hl::logNewLine();
    hl::logInfo("New file.");
    // Fetched after the load, so that the steps below work on the new scene and not on the one
    // just replaced.
    hl::korvel_sdk::Scene current = scene();
    if (!current.loadDefs("")) hl::logInfo("Failed to load node definitions.");
    {
        // The default nodes are created and the panels rebound in one go, without updates in
        // between. The world is left unselected here because selectWorld follows below, once the
        // actions and title are up to date.
        SuspendUpdates suspend(this);
        createDefaultScene(current);
        resetPanels(false);
    }
    reloadColorConfig();
    processAndBreathe();
    updateRenderActions(0);
    updateTitle(false);
    directOpen = false;
    selectWorld();
    // Comes after the default content is in place, so that creating it is not among the steps the
    // user can undo.
    current.enableUndo();

    // Being static, the flag holds for the whole process and not per window. It is set only when a
    // library fails to load, so the check repeats with each new file until then; one failing
    // library is enough to show the dialog.
    static bool libraryDialogShown = false;
    if (!libraryDialogShown) {
        for (const hl::String& path : current.libPaths()) {
            if (!current.libInfo(path).ok()) {
                libraryDialogShown = true;
                showNodeLibraries();
                break;
            }
        }
    }
}

void RenderWindow::openFile() {
    if (directOpen) {
        // The file named beforehand (the command line's) is the window's only once it opens.
        const hl::Path named = std::exchange(inputPath, hl::Path());
        // inputPath is empty by now, and openPath takes that as the state to return to. A named
        // file that fails to open therefore leaves the window without a file.
        openPath(named);
        return;
    }
    if (!(canProceedWith("open") && okToCloseFile())) return;
    QString folder = QFileInfo(lastOpenedFile()).absolutePath();
    if (lastOpenedFile().isEmpty()) folder = QDir::currentPath();
    // Static, so the filter picked in one dialog is preselected in the next: getOpenFileName
    // writes the user's choice back through the pointer.
    static QString selectedFilter = allSupportedFilter();
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Choose File"), folder,
                                                        supportedFilesFilter(), &selectedFilter);
    // A cancelled dialog becomes an empty path, which openPath turns down without touching the
    // scene.
    openPath(chosen.isEmpty() ? hl::Path() : hl::Path(toString(chosen), true));
}

bool RenderWindow::openPath(const hl::Path& path) {
    // An open that is declined or fails changes nothing: the window keeps its file, title,
    // scene and panels, so that Save never writes a file that was not opened.
    const hl::Path previous = inputPath;
    const bool wasModified = modified;
    // Taken before anything changes. This handle is how the old scene gets back into the engine
    // after a failed load.
    hl::korvel_sdk::Scene kept = scene();
    const auto keepAsItWas = [&] {
        // When the user declines or the path does not exist, the engine still has the same scene
        // and nothing is reloaded. Only after a load has replaced it does giveSceneBack run.
        if (!(scene() == kept) && !giveSceneBack(kept)) {
            // Window and engine must hold one scene: a new one, as after a failed "-i:".
            hl::logError("Failed to restore the previous scene; a new scene replaces it.");
            util::showCritical(QStringLiteral("Open Error"),
                               QStringLiteral("The previous scene could not be restored, so a "
                                              "new scene replaces it (see Console for details)."),
                               this);
            FlagGuard direct(directOpen, true);
            newFile();
            return false;
        }
        inputPath = previous;
        updateRenderActions(0);
        FlagGuard interactive(directOpen, false);  // its changes are as unsaved as they were
        updateTitle(wasModified);
        return false;
    };
    if (path.isEmpty() || !hl::Path::exists(path.input())) return keepAsItWas();

    hl::sys::Time timer = hl::sys::Time::now();
    const hl::String canonical = path.canonical();
    const hl::String fileName = path.file(true);
    // Starts as the path asked for and becomes the scene's own location after most scene loads.
    // inputPath itself is not assigned until the open can no longer fail.
    hl::Path opened = path;
    if (isSceneFile(canonical)) {
        // Only an answer of the user lets the archive replace the files beside it.
        bool replaceAgreed = false;
        // For "w/shot.ksz" the question appears only if "w/shot.ksx" exists and the caller has
        // turned noArchiveQuestion off. In the other cases the load goes ahead with replaceAgreed
        // still false.
        if (!noArchiveQuestion && path.ext(true).compareNoCase(".ksz") == 0 &&
            hl::Path(hl::Path::changeExt(path.normalized(), "ksx"), true).exists()) {
            replaceAgreed = true;
            if (!util::askQuestion(
                    QStringLiteral("Overwrite KSX?"),
                    QStringLiteral("Opening this KSZ will overwrite its corresponding KSX file and "
                                   "embedded resources. Do you want to continue?"),
                    QStringLiteral("&Overwrite"), QStringLiteral("&Cancel"), true, this, true))
                return keepAsItWas();
            timer = hl::sys::Time::now();  // the time the question was open is the user's
        }
        hl::logNewLine();
        hl::logBanner("OPEN: %s", fileName.buf());
        hl::logNewLine();
        delete progressDialog;
        progressDialog = new util::ProgressDialog(QStringLiteral("Open"), 0, 100, this);
        progressDialog->show();
        hl::logInfo("Open: %s", canonical.buf());
        progressDialog->setText(QStringLiteral("Open: %1").arg(toQString(fileName)));
        processAndBreathe();
        resetStatus();
        SceneProgress progress(progressDialog);
        // The permission is set on the scene that is current before the load. Afterwards scene()
        // may be a different one, so it is withdrawn through kept, and that happens before the
        // result is tested so that a failed load leaves no permission behind.
        scene().setKszReplaceAllowed(replaceAgreed);
        const bool loaded = engineHandle.loadScene(canonical, &progress);
        kept.setKszReplaceAllowed(false);
        if (!loaded) {
            hl::logInfo("Failed to read %s.", path.input().buf());
            progressDialog->close();
            QMessageBox::critical(this, QString(),
                                  QStringLiteral("Failed to read '%1' (see Console for details).")
                                      .arg(toQString(fileName)));
            return keepAsItWas();
        }
        progressDialog->close();
        reloadColorConfig();
        // If "w/shot.ksz" was unpacked to "w/shot.ksx", the folders match and the window's file
        // becomes the .ksx.
        const hl::Path location(scene().location(true), true);
        // An archive that kept the files beside it opens from a temporary folder: Save then
        // writes the archive itself, never into that folder, which goes with the scene.
        if (path.ext(true).compareNoCase(".ksz") != 0 ||
            location.dir() == hl::Path(canonical, true).dir())
            opened = location;
    } else {
        // openModel writes the banner and the "Open:" line, as it does for every model.
        processAndBreathe();
        FlagGuard direct(directOpen, true);
        FlagGuard archive(noArchiveQuestion, true);
        hl::korvel_sdk::Node model;
        {
            // This block ends before the result is tested, so the suspension and the event scope
            // are gone when keepAsItWas puts the old scene back.
            SuspendUpdates suspend(this);
            resetStatus();
            engineHandle.loadScene(hl::korvel_sdk::Scene());
            scene().loadDefs("");
            hl::korvel_sdk::Scene::EventScope events(scene());
            model = openModel(canonical);
        }
        if (!model) return keepAsItWas();
        // The steps that built the scene from the model are dropped, so that undo cannot take the
        // opened model apart.
        scene().clearUndo();
        reloadColorConfig();
    }

    // From here on the open counts as done and no path returns false. The stored last file and the
    // recent list are both taken from this value, so it has to be set first.
    inputPath = opened;
    hl::logInfo("File successfully opened in %s [%llu].", timer.elapsedToString().buf(),
                static_cast<unsigned long long>(scene().hash(hl::StringVector())));
    setLastOpenedFile(toQString(inputPath.canonical()));
    updateRenderActions(0);
    updateTitle(false);
    processAndBreathe();
    resetPanels(true);
    addToRecentFiles();
    // Follows the rebinding of the panels, as newFile also enables undo last.
    scene().enableUndo();
    return true;
}

bool RenderWindow::giveSceneBack(hl::korvel_sdk::Scene kept) {
    // Loads by handle and not from disk, so edits that were never saved return with the scene.
    return engineHandle.loadScene(kept);
}

void RenderWindow::openRecentFile(QString path) {
    if (!(canProceedWith("open") && okToCloseFile())) return;
    FlagGuard direct(directOpen, true);
    // Turned off so that openPath may ask before an archive replaces the .ksx beside it.
    FlagGuard archive(noArchiveQuestion, false);
    const hl::Path candidate(toString(path), true);
    if (candidate.isFile()) {
        openPath(candidate);
        return;
    }
    util::showMessage(QStringLiteral("File not found"), QStringLiteral("%1 was not found.").arg(path),
                      QMessageBox::Information, this);
    // Only an entry whose file is gone is dropped. A file that exists but fails to open stays in
    // the list.
    util::removeFromRecentList(recentFilesKey(), path, [this] { rebuildFileMenu(); });
}

void RenderWindow::reloadFile() {
    if (!(canProceedWith("reload") && okToCloseFile())) return;
    FlagGuard direct(directOpen, true);
    FlagGuard archive(noArchiveQuestion, false);
    const hl::Path last(toString(lastOpenedFile()), true);
    // The last opened file wins while it still exists; otherwise the window's own file is used. If
    // "a.ksx" was opened last but has been deleted and the window holds "b.ksx", the reload reads
    // "b.ksx".
    const hl::Path target = !last.isEmpty() && last.isFile() ? last : inputPath;
    // This only writes the reason to the log. A path that does not exist is then turned down by
    // openPath, which leaves the scene as it was.
    if (!hl::Path::isFile(target.input(), true)) {
        if (target.isEmpty())
            hl::logWarning("Cannot reload, there is no previously-opened file.");
        else
            hl::logWarning("Cannot reload non-existent file: %s", target.normalized().buf());
    }
    openPath(target);
}

// True means that the scene may be replaced or closed. Choosing to save gives true only if the
// save succeeds, so cancelling the file dialog there also stops the operation that asked.
bool RenderWindow::okToCloseFile() {
    if (!modified) return true;
    switch (util::askSaveDiscardCancel(QStringLiteral("Scene Modified"),
                                       QStringLiteral("The Scene contains unsaved changes!"),
                                       this)) {
        case 0:
            return inputPath.isEmpty() ? saveFileAsInternal() : saveFileInternal();
        case 1:
            return true;
        default:
            return false;
    }
}

void RenderWindow::saveFile() {
    if (inputPath.isEmpty())
        saveFileAsInternal();
    else
        saveFileInternal();
}

void RenderWindow::saveFileAs() { saveFileAsInternal(); }

bool RenderWindow::saveFileInternal() {
    if (!canProceedWith("save")) return false;
    util::ProgressDialog busy(QStringLiteral("Saving %1").arg(toQString(inputPath.file(true))),
                              this);
    busy.show();
    // Comes before the write, here and in saveFileAsInternal, so that the file is written from the
    // scene as it is after the sync.
    if (materialEditor) materialEditor->syncPreviewCamera();
    const hl::String target = inputPath.canonical();
    QStringList reasons;
    // The title is set to unmodified only after a successful write; a failure leaves the modified
    // state standing and shows the collected reasons.
    if (util::writeWithReasons([&] { return scene().write(target, nullptr); }, &reasons)) {
        updateTitle(false);
        return true;
    }
    // Closed by hand so that the progress dialog is gone before the error box opens; on success it
    // ends with the function.
    busy.close();
    util::showSaveError(toQString(target), reasons, this);
    return false;
}

bool RenderWindow::saveFileAsInternal() {
    if (!canProceedWith("saveas")) return false;
    QString proposed = QDir::currentPath();
    if (hl::Path::exists(inputPath.input())) {
        hl::String path = inputPath.canonical();
        // For a scene opened from "chair.obj" the dialog proposes "chair.ksx", so that the model
        // file is not offered as the target.
        if (!isSceneFile(path)) path = hl::Path::changeExt(path, "ksx");
        proposed = toQString(path);
    }
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Choose File"), proposed,
                                     QStringLiteral("Korvel Files (*.ksx *.ksa *.ksz)"));
    if (chosen.isEmpty()) return false;
    hl::korvel_sdk::Scene current = scene();
    const bool archive = chosen.endsWith(QStringLiteral(".ksz"), Qt::CaseInsensitive);
    hl::korvel_sdk::Input minimal = current.global(false).input("writeMinimalKsz");
    // The archive's own switch is no edit of the user's: it leaves the title as it is.
    const auto setMinimal = [&](bool on) {
        hl::korvel_sdk::Scene::DisableEvents quiet(current);
        minimal.set(on);
    };
    if (archive) {
        const bool referencedOnly = util::askQuestion(
            QStringLiteral("Save unreferenced resources?"),
            QStringLiteral("By default a .ksz includes only resources that are actually "
                           "referenced, in order to minimize the file size for sending to another "
                           "machine or render farm for rendering.\n\nWhich resources would you "
                           "like to include?"),
            QStringLiteral("Referenced only"), QStringLiteral("All"), false, this, false);
        setMinimal(referencedOnly);
        // Checked with the same choice as the archive will use, so resources that would be left
        // out anyway raise no warning.
        const hl::StringVector missing = current.missingResources(referencedOnly);
        if (!missing.empty()) {
            hl::logInfo("Missing resources:");
            for (const hl::String& resource : missing) hl::logInfo(" - %s", resource.buf());
            if (!util::askQuestion(
                    QStringLiteral("Saving as KSZ"),
                    QStringLiteral("Some resources cannot be found (see the Console for details), "
                                   "so the archive may not be renderable on another machine. Do "
                                   "you want to continue?"),
                    QStringLiteral("Continue"), QStringLiteral("&Cancel"), true, this, true)) {
                // The switch goes back to true on this way out as well as after the write, so a
                // choice of "All" lasts for a single archive.
                setMinimal(true);
                return false;
            }
        }
    }
    bool written = false;
    QStringList reasons;
    {
        // The dialog lives in this inner block so that it has disappeared before an error box is
        // shown.
        util::ProgressDialog busy(
            QStringLiteral("Saving as %1").arg(QFileInfo(chosen).fileName()), this);
        busy.show();
        if (materialEditor) materialEditor->syncPreviewCamera();
        written = util::writeWithReasons(
            [&] { return current.write(toString(chosen), nullptr); }, &reasons);
    }
    setMinimal(true);
    if (!written) {
        util::showSaveError(chosen, reasons, this);
        return false;
    }
    if (!archive) {
        // The archive is an export: the window's file stays what it was.
        inputPath = hl::Path(current.location(true), true);
        setLastOpenedFile(toQString(inputPath.canonical()));
        updateTitle(false);
        addToRecentFiles();
    }
    // An exported archive counts as success too, so an okToCloseFile that led here lets its caller
    // continue.
    return true;
}

// Has to run after the engine's scene is replaced, because the panels would otherwise keep working
// on the old one.
void RenderWindow::resetPanels(bool withWorld) {
    hl::korvel_sdk::Scene current = scene();
    // The split parts are kept per input path: a path of the old scene names another input now.
    Xform4UI::clearDecomposedPaths();
    Xform3UI::clearDecomposedPaths();
    {
        SuspendUpdates suspend(this);
        updateUndoActions();
        selection = hl::StringVector();
        renderBuffer->clearPasses();
        for (NodeListEditor* list : {nodeList, materialList, textureList, cameraList})
            if (list) list->setScene(current);
        for (NodeEditor* editor : {nodeEditor, settingsEditor, cameraEditor})
            if (editor) editor->setScene(current);
        if (materialEditor) materialEditor->setScene(current);
        if (worldTree) worldTree->setScene(current);
        if (nodeGraph) nodeGraph->setScene(current);
        if (drawingPanel) drawingPanel->setScene(current);
        // These follow setScene, so that the editors already hold the new scene when they are
        // given one of its nodes.
        recordInto(settingsEditor, current.settings(true));
        recordInto(cameraEditor, current.camera());
        if (materialList) {
            // Preselecting the first material is not a choice of the user's. With recording off,
            // nodeEditor does not take it up as one.
            if (nodeEditor) nodeEditor->disableSelectionRecording();
            const hl::korvel_sdk::NodeVector materials = current.nodes("material", false);
            if (!materials.empty())
                materialList->selectNode(materials[0].name(), "nodelist");
            if (nodeEditor) nodeEditor->enableSelectionRecording();
        }
    }
    // Runs after the block above, when updates are no longer suspended.
    if (withWorld) selectWorld();
}

void RenderWindow::selectWorld() {
    hl::korvel_sdk::Node world = scene().world(true);
    // A scene without a world leaves the present selection alone.
    if (!world) return;
    if (worldTree) worldTree->selectNode(world);
    if (nodeEditor) nodeEditor->recordSelection(world.name(), "renderwindow");
}

void RenderWindow::reloadColorConfig() {
    const hl::String text = scene().applyOcioConfig();
    // A scene without a colour configuration is an ordinary case, so that message is not logged;
    // any other text is.
    if (!toQString(text).contains(QStringLiteral("no ocio config found"), Qt::CaseInsensitive))
        hl::logInfo("%s", text.buf());
    // The choices an editor offers can depend on the configuration just applied, so they are read
    // again.
    for (NodeEditor* editor : {settingsEditor, nodeEditor})
        if (editor) editor->refreshEnums();
    if (materialEditor) materialEditor->refreshEnums();
}

void RenderWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts a drag with exactly one scene file or exactly one model file; two models and no
    // scene, for example, are refused.
    if (sceneFilesFromMime(event->mimeData()).size() == 1 ||
        modelFilesFromMime(event->mimeData()).size() == 1)
        event->acceptProposedAction();
}

void RenderWindow::dropEvent(QDropEvent* event) {
    const QStringList scenes = sceneFilesFromMime(event->mimeData());
    // Scenes are looked at first, so one scene dropped together with a model opens the scene and
    // ignores the model.
    if (scenes.size() == 1) {
        const hl::Path path(toString(scenes.front()), true);
        if (!path.isFile()) return;
        // A drop replaces the scene as an open does, so it asks what an open asks first.
        if (!(canProceedWith("open") && okToCloseFile())) return;
        FlagGuard direct(directOpen, true);
        FlagGuard archive(noArchiveQuestion, false);
        openPath(path);
        return;
    }
    const QStringList models = modelFilesFromMime(event->mimeData());
    // Imports the model without the close questions asked for a scene. With no model or several of
    // them, the drop does nothing.
    if (models.size() == 1) importModel(toString(models.front()), false);
}

}  // namespace hl::gui
