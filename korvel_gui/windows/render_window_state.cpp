// The main window's chrome kept in step with the scene (title, undo, Save and Reload), the
// selection fan-out, picking, the keys the panels pass up, full screen and the first show.
#include <QApplication>
#include <QDockWidget>
#include <QMenuBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>

#include "hl/fs.h"
#include "korvel_gui/controls/drawing_panel.h"
#include "korvel_gui/controls/undo_tool_button.h"
#include "korvel_gui/panels/help_viewer.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/panels/node_list_editor.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/windows/axis_drag.h"
#include "korvel_gui/windows/dev_switches.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/flag_guard.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_gui/windows/window_settings.h"
#include "korvel_sdk/camera_navigation.h"

namespace hl::gui {

// Refreshes everything in the chrome that depends on the files: the title, both Save actions and
// both Reload actions. A change is not recorded while directOpen is set, so the title then gets no
// star even when changed is true.
void RenderWindow::updateTitle(bool changed) {
    modified = changed && !directOpen;
    QString title = QApplication::applicationName();
    if (util::isDevA())
        title = QStringLiteral("[DEV] ") + title + QStringLiteral(" [ ") +
                QApplication::applicationFilePath() + QStringLiteral(" ]");
    // Decides both the name shown and whether Save is available: with no existing input file the
    // title says "untitled" and both Save actions are disabled.
    const bool exists = hl::Path::isFile(inputPath.input(), true);
    title += QStringLiteral(" [") +
             (exists ? toQString(inputPath.canonical()) : QStringLiteral("untitled")) +
             QStringLiteral("]");
    if (modified) title += QStringLiteral(" *");
    setWindowTitle(title);
    saveAction->setEnabled(exists);
    saveToolAction->setEnabled(exists);

    const QString last = lastOpenedFile();
    const hl::Path lastPath(toString(last), true);
    QString tip;
    // Three cases give three tips: an existing last file can be reloaded, an empty setting means
    // nothing was opened before, and a path that is no longer a file is named in the tip while
    // Reload stays disabled.
    const bool canReload = !last.isEmpty() && lastPath.isFile();
    if (canReload)
        tip = QStringLiteral("Reload %1").arg(toQString(lastPath.canonical()));
    else if (last.isEmpty())
        tip = QStringLiteral("Cannot reload, there is no previously-opened file.");
    else
        tip = QStringLiteral("Cannot reload non-existent file: %1").arg(toQString(lastPath.normalized()));
    for (QAction* action : {reloadAction, reloadToolAction}) {
        action->setStatusTip(tip);
        action->setEnabled(canReload);
    }
}

// A null scene counts as having nothing to undo or redo, so all five controls go off. Clearing is
// offered as soon as either direction has steps.
void RenderWindow::updateUndoActions() {
    hl::korvel_sdk::Scene current = scene();
    const bool canUndo = current && current.canUndo();
    const bool canRedo = current && current.canRedo();
    undoAction->setEnabled(canUndo);
    undoButton->setEnabled(canUndo);
    redoAction->setEnabled(canRedo);
    redoButton->setEnabled(canRedo);
    clearUndoAction->setEnabled(canUndo || canRedo);
}

// The inner block releases the update suspension before the actions are refreshed, and the refresh
// comes last because it reads the scene's state after the steps were taken.
void RenderWindow::undo(uint64_t count) {
    {
        SuspendUpdates suspend(this);
        scene().undo(count);
    }
    updateUndoActions();
}

void RenderWindow::redo(uint64_t count) {
    {
        SuspendUpdates suspend(this);
        scene().redo(count);
    }
    updateUndoActions();
}

hl::StringVector RenderWindow::undoList() { return scene().undoList(); }

hl::StringVector RenderWindow::redoList() { return scene().redoList(); }

void RenderWindow::onNodesSelected(hl::StringVector nodeNames, hl::String ctx) {
    // The copy is taken before any early return, so selection is current even for nested calls and
    // for viewport picks.
    selection = nodeNames.dup();
    // A panel answering the forwarded selection only updates the copy.
    static bool forwarding = false;
    if (forwarding) return;
    FlagGuard guard(forwarding, true);
    // onPicked has already handed a viewport pick to the panels itself, so forwarding it here
    // would do the work twice.
    if (ctx == "viewport") return;
    if (nodeEditor) nodeEditor->recordSelection(nodeNames, ctx);
    if (materialEditor) materialEditor->nodesSelected(nodeNames, ctx);
    if (drawingPanel) drawingPanel->nodesSelected(nodeNames, ctx);
    if (materialList) materialList->selectNodes(nodeNames, ctx);
    if (nodeNames.empty()) return;
    hl::korvel_sdk::Scene current = scene();
    hl::korvel_sdk::Node first = current.findNode(nodeNames[0]);
    // The definition is looked up only while the help is visible. A name that is not in the scene
    // gives a null first, which leaves the help as it is.
    if (helpDock->isVisible() && first) {
        hl::korvel_sdk::Node definition = current.findDef(first.type());
        if (definition) helpViewer->showNodeHelp(definition);
    }
    // Tabbed together, the editor that can show the node comes to the front.
    if (updatesEnabled() && dockWidgetArea(materialDock) == dockWidgetArea(editorDock)) {
        // A null first also ends in the else branch, so an unknown name brings the node editor
        // forward.
        if (first && first.isTypeOf("material"))
            materialDock->raise();
        else
            editorDock->raise();
    }
}

// Selects by name from code rather than from a panel. An unknown name changes nothing, and an
// empty context becomes "renderwindow" so that receivers still get a source. Material and texture
// lists are touched only for nodes of their type.
void RenderWindow::selectNode(hl::String name, hl::String ctx) {
    hl::korvel_sdk::Node node = scene().findNode(name);
    if (!node) return;
    if (ctx.isEmpty()) ctx = "renderwindow";
    if (nodeEditor) nodeEditor->recordSelection(node.name(), ctx);
    nodeList->selectNode(node.name(), ctx);
    if (node.isTypeOf("material")) {
        materialList->selectNode(node.name(), ctx);
        if (materialEditor) materialEditor->selectNode(node.name(), ctx);
    }
    if (node.isTypeOf("texture")) textureList->selectNode(node.name(), ctx);
}

void RenderWindow::pickAt(int x, int y, bool extend) {
    if (!engineHandle.running()) return;
    hl::korvel_sdk::Node instance;
    hl::korvel_sdk::Node material;
    hl::String path;
    const uint64_t id = engineHandle.pickInstanceAndMaterial(instance, material, path, x, y);
    onPicked(instance, material, path, id, extend);
}

// Spreads one pick over the panels under the "viewport" context, which onNodesSelected stores
// without forwarding again. Object and material may each be null; with both, the object's name
// comes first. A pick that hit nothing leaves the selection alone and only repaints.
void RenderWindow::onPicked(hl::korvel_sdk::Node object, hl::korvel_sdk::Node material,
                            hl::String path, uint64_t id, bool extend) {
    {
        SuspendUpdates suspend(this);
        hl::StringVector names;
        if (object) names.push_back(object.name());
        if (material) names.push_back(material.name());
        if (!names.empty()) {
            if (object) worldTree->selectPicked(object, path, id, extend);
            if (object && nodeEditor) nodeEditor->recordSelection(object.name(), "viewport");
            nodeList->selectNodes(names, "viewport");
            if (materialEditor) materialEditor->nodesSelected(names, "viewport");
            if (material) materialList->selectNode(material.name(), "viewport");
        }
    }
    repaint();
}

hl::math::VecT<3, float> RenderWindow::selectedPosition() {
    return worldTree ? worldTree->selectionCenter() : hl::math::VecT<3, float>{};
}

// Turns the pixel into a view ray and asks axisDragPoint for the matching point on the axis.
// Without a ray or a point the selection stays where it is.
void RenderWindow::dragAlongAxis(QPoint pixel, hl::math::VecT<3, float> origin,
                                 hl::math::VecT<3, float> axis, float offset) {
    hl::math::VecT<3, float> rayOrigin;
    hl::math::VecT<3, float> rayDirection;
    if (!engineHandle.generateRay(rayOrigin, rayDirection, pixel.x(), pixel.y())) return;
    const auto target = axisDragPoint(rayOrigin, rayDirection, origin, axis, offset);
    if (target && worldTree) worldTree->moveSelection(*target);
}

// Needs a worldTree, which keyPressed checks before calling.
void RenderWindow::frameSelection() {
    hl::ds::UInt64Vector ids;
    worldTree->selectInstances(ids);
    hl::math::VecT<3, float> minimum;
    hl::math::VecT<3, float> maximum;
    engineHandle.instancesBoundingBoxes(minimum, maximum, ids);
    const hl::korvel_sdk::Vec3 centre{(minimum.x + maximum.x) / 2.0, (minimum.y + maximum.y) / 2.0,
                                      (minimum.z + maximum.z) / 2.0};
    const double dx = maximum.x - minimum.x, dy = maximum.y - minimum.y,
                 dz = maximum.z - minimum.z;
    // The radius is half the box's diagonal. A box from (0,0,0) to (2,4,4) has its centre at
    // (1,2,2) and a diagonal of 6, so the radius is 3.
    hl::korvel_sdk::zoomExtents(scene().cameraPath(), centre,
                                std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0);
}

// Reports through accepted whether the key was used here; the modifier flags are ignored. Escape
// counts as used even in a normal window, where exitFullScreen returns at once.
void RenderWindow::keyPressed(int key, bool, bool, bool, bool& accepted) {
    accepted = true;
    switch (key) {
        case Qt::Key_C:
            // A zero timer runs the repaint from the event loop, after the current key event has
            // been handled.
            QTimer::singleShot(0, this, [this] { renderBuffer->repaintAll(); });
            break;
        case Qt::Key_D:
            toggleAllPanels();
            break;
        case Qt::Key_E:
            accepted = worldTree != nullptr && engineHandle;
            if (accepted) frameSelection();
            break;
        case Qt::Key_F:
            toggleFullScreen();
            break;
        case Qt::Key_Escape:
            exitFullScreen();
            break;
        default:
            accepted = false;
            break;
    }
}

void RenderWindow::toggleFullScreen() {
    if (isFullScreen()) {
        exitFullScreen();
        return;
    }
    // Has to be read before toggleAllPanels flips panelsHidden, and the toggle has to run before
    // showFullScreen because it does nothing in full screen.
    savedPanelsHidden = panelsHidden;
    if (!panelsHidden) toggleAllPanels();
    savedPos = pos();
    savedSize = size();
    savedMaximized = isMaximized();
    // Qt hides a window when its flags change, so a show call must follow. Position, size and the
    // maximized state are therefore saved above.
    setWindowFlags(Qt::FramelessWindowHint);
    showFullScreen();
    for (QAction* action : {loadLayoutAction, saveLayoutAction, togglePanelsAction})
        action->setEnabled(false);
    for (QToolBar* bar : {fileToolBar, layoutToolBar, renderToolBar}) bar->hide();
    menuBar()->hide();
    renderBuffer->repaintAll();
    renderBuffer->showExitFullScreen();
}

void RenderWindow::exitFullScreen() {
    if (!isFullScreen()) return;
    renderBuffer->hideExitFullScreen();
    move(savedPos);
    resize(savedSize);
    // Takes away only the frameless flag. This hides the window again, and one of the two show
    // calls below brings it back.
    setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
    if (savedMaximized)
        showMaximized();
    else
        showNormal();
    // Comes after the show calls because toggleAllPanels returns early while the window is full
    // screen. If the panels were visible on entry, the entry toggle hid them and this one restores
    // them; if they were hidden, both toggles are skipped.
    if (!savedPanelsHidden) toggleAllPanels();
    for (QAction* action : {loadLayoutAction, saveLayoutAction, togglePanelsAction})
        action->setEnabled(true);
    menuBar()->show();
    renderBuffer->repaintAll();
}

void RenderWindow::toggleAllPanels() {
    if (isFullScreen()) return;
    if (!panelsHidden) {
        // The layout is saved while the docks and toolbars are still visible; saved after hiding,
        // it would restore them hidden.
        util::saveWindowState(this);
        for (QDockWidget* dock : panelDocks()) dock->hide();
        for (QToolBar* bar : {fileToolBar, layoutToolBar, renderToolBar}) bar->hide();
    } else {
        util::restoreWindowState(this);
    }
    panelsHidden = !panelsHidden;
    QTimer::singleShot(0, this, [this] { renderBuffer->repaintAll(); });
}

void RenderWindow::showEvent(QShowEvent* event) {
    // Show events come again after every hide and show, such as the flag changes around full
    // screen, so the startup work is tied to the first one.
    if (firstShow) {
        firstShow = false;
        // Passing this as context drops the call if the window is destroyed within the 100 ms. The
        // saved layout is not applied if the window has gone full screen by then.
        QTimer::singleShot(100, this, [this] {
            if (!isFullScreen()) util::restoreWindowState(this);
            setAnimated(true);
            openStartupFile();
        });
    }
    QMainWindow::showEvent(event);
}

}  // namespace hl::gui
