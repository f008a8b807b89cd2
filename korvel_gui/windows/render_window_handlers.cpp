// The main window's reactions to the engine and the scene, the checks that guard file and
// render operations, the close, the first-show open and the Edit and Create menus.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>
#include <chrono>
#include <thread>
#include <utility>

#include "hl/log.h"
#include "korvel_sdk/output.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/node_menus.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/window_settings.h"

namespace hl::gui {

// Recording is switched on for this single call, so the selection kept under "renderwindow" is one
// made here and not one made by other editor traffic. The three calls must stay in this order. A
// missing editor or a null node makes it a no-op, which lets callers pass the result of asNode()
// unchecked.
void RenderWindow::recordInto(NodeEditor* editor, const hl::korvel_sdk::Node& node) {
    if (!editor || !node) return;
    editor->enableSelectionRecording();
    editor->recordSelection(node.name(), "renderwindow");
    editor->disableSelectionRecording();
}

namespace {

// Inputs are handles made on demand: compare what they name.
bool isInputOf(const hl::korvel_sdk::Input& input, const hl::korvel_sdk::Node& node,
               const char* name) {
    // Requiring no parent restricts the match to top-level inputs: a nested input that happens to
    // be called "camera" does not count as the settings node's camera. A null node or input gives
    // false, so callers may pass handles from settings(false) or state(false) as they come.
    return node && input && input.node() == node && input.name() == name && !input.parent();
}

// Lets queued repaints and signals through while key presses and clicks stay queued, so the user
// cannot trigger another action in the middle of the caller's work. The sleep then blocks the
// calling thread for at least a millisecond.
void processWithoutInput() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// Logs the pass and moves the actions to their running state: 1 for IPR, where only Stop IPR stays
// enabled, or 3 for a final render, where only Stop Rendering does. In IPR nothing is logged.
void RenderWindow::onStarted(QString pass) {
    if (shutDown) return;
    const bool interactive = engineHandle.interactiveModeEnabled();
    if (!interactive) {
        const hl::String name = toString(pass);
        hl::korvel_sdk::Node node = scene().findNode(name);
        // The solver is read only from a beauty pass that is still in the scene; a name that finds
        // no node, or a pass of another type, gets the plain message.
        if (node && node.isTypeOf("beautyPass"))
            hl::logInfo("Started: %s [solver: %s]", name.buf(),
                        node.input("solver").asString().titleCased(true).buf());
        else
            hl::logInfo("Started: %s", name.buf());
    }
    updateRenderActions(interactive ? 1 : 3);
}

// Status lines are dropped during IPR, whereas onError reports in both modes.
void RenderWindow::onStatus(QString pass, QString text) {
    if (shutDown || engineHandle.interactiveModeEnabled()) return;
    if (pass.isEmpty())
        hl::logInfo("%s", toString(text).buf());
    else
        hl::logInfo("%s: %s", toString(pass).buf(), toString(text).buf());
}

void RenderWindow::onError(QString pass, QString text) {
    if (shutDown) return;
    // While startEngine is inside start(), the bare text is also kept for its message box, without
    // the pass name that the log line carries.
    if (collectingStartErrors) startErrors << text;
    if (pass.isEmpty())
        hl::logError("%s", toString(text).buf());
    else
        hl::logError("%s: %s", toString(pass).buf(), toString(text).buf());
}

// State 4 keeps each action's present icon and text and only disables it. The buttons come back
// when onStopped sets state 0.
void RenderWindow::onStopping(QString) {
    if (shutDown || engineHandle.interactiveModeEnabled()) return;
    updateRenderActions(4);
    disableRenderActions();
}

// Disables the two actions and the render buffer's own buttons first, then runs the event loop so
// that the greyed state is painted before the caller carries on.
void RenderWindow::disableRenderActions() {
    iprAction->setEnabled(false);
    renderAction->setEnabled(false);
    renderBuffer->disableRenderButtons();
    processWithoutInput();
}

void RenderWindow::resetStatus() {
    processWithoutInput();
    updateUndoActions();
    warningLabel->hide();
}

void RenderWindow::flashWarning(const QString& text) {
    warningLabel->setStyleSheet(QStringLiteral("color:goldenrod"));
    warningLabel->setText(text);
    warningLabel->show();
    // The label is passed as the timer's context object, so if the window and its label are
    // destroyed within the five seconds, the callback is dropped and does not touch a dead
    // pointer.
    QTimer::singleShot(5000, warningLabel, [label = warningLabel] { label->hide(); });
}

void RenderWindow::onNodeChanged() {
    // While the scene has its events switched off, changes are ignored here, so neither the undo
    // actions nor the title are updated for them.
    if (shutDown || !scene().eventsEnabled()) return;
    updateUndoActions();
    updateTitle(true);
}

void RenderWindow::onInputConnected(hl::korvel_sdk::Input input) {
    if (shutDown || !scene().eventsEnabled()) return;
    updateUndoActions();
    updateTitle(true);
    if (input.name() == "ocioConfig") reloadColorConfig();
}

void RenderWindow::onInputChanged(hl::korvel_sdk::Input input) {
    if (shutDown) return;
    hl::korvel_sdk::Scene current = scene();
    if (!current.eventsEnabled()) return;
    hl::korvel_sdk::Node settings = current.settings(false);
    hl::korvel_sdk::Input ocio = settings ? settings.input("ocioConfig") : hl::korvel_sdk::Input();
    // The colour configuration is reloaded in two cases: the settings node's own "ocioConfig"
    // input changed, or the change was on the node connected to it. For example, editing a file
    // name on the connected node reloads it although "ocioConfig" itself still points to the same
    // node.
    if (isInputOf(input, settings, "ocioConfig") ||
        (ocio && ocio.output() && ocio.output().node() == input.node()))
        reloadColorConfig();
    updateUndoActions();
    updateTitle(true);
    hl::korvel_sdk::Input parent = input.parent();
    const hl::String parentName = parent ? parent.name() : hl::String();
    if (parentName == "extraPasses") renderBuffer->updatePasses();
    // Undo state, title, colour configuration and pass list are already up to date at this point.
    // Only the tracking of camera and settings below is skipped, for changes inside an event group
    // and for children of "preview".
    if (current.inEventGroup() || parentName == "preview") return;
    // When the camera is cleared, asNode() gives a null node: the log line then ends with an empty
    // name and recordInto returns without recording.
    if (isInputOf(input, settings, "camera")) {
        hl::korvel_sdk::Node camera = input.asNode();
        hl::logInfo("camera changed to %s.", camera ? camera.id().buf() : "");
        recordInto(cameraEditor, camera);
    }
    // Which settings node is in use is held by the state node's "settings" input, so switching to
    // another one is noticed there and not on the settings node itself.
    hl::korvel_sdk::Node state = current.state(false);
    if (isInputOf(input, state, "settings")) {
        hl::korvel_sdk::Node held = input.asNode();
        hl::logInfo("settings changed to %s.", held ? held.id().buf() : "");
        recordInto(settingsEditor, held);
    }
}

void RenderWindow::onInputAddedOrRemoved(hl::korvel_sdk::Input input) {
    if (shutDown || !scene().eventsEnabled()) return;
    updateUndoActions();
    updateTitle(true);
    hl::korvel_sdk::Input parent = input.parent();
    // Only adding or removing an element of an object array makes the editors refresh; for other
    // inputs the undo actions and the title are enough.
    if (!parent || !parent.isObjectArray()) return;
    for (NodeEditor* editor : {nodeEditor, cameraEditor, settingsEditor})
        if (editor) editor->refresh();
    if (materialEditor) materialEditor->refresh();
}

// Decides whether a file action may go ahead, stopping a render where needed. "save" depends only
// on the current path being a scene file and "saveas" is allowed outright, so neither interrupts a
// render. Any other action needs the engine to be idle first: IPR is aborted without a question,
// while a final render is stopped only after the user agrees.
bool RenderWindow::canProceedWith(QString action) {
    if (action == QStringLiteral("save")) return isSceneFile(inputPath.input());
    if (action == QStringLiteral("saveas")) return true;
    if (!engineHandle.rendering()) return true;
    if (engineHandle.interactiveModeEnabled()) {
        engineHandle.abort(true);
        return true;
    }
    if (!util::askQuestion(QStringLiteral("Rendering"),
                           QStringLiteral("Korvel is currently rendering!"),
                           QStringLiteral("Stop Rendering"), QStringLiteral("Cancel"), true, this,
                           true))
        return false;
    engineHandle.stop(true, false);
    return true;
}

// The two modes have different needs: a final render takes at least one pass of any kind, IPR
// takes a beauty pass. A scene that has only other passes can therefore be rendered but not
// started in IPR. Each refusal shows its own box, placed over the given parent.
bool RenderWindow::canStartRender(hl::korvel_sdk::Scene target, bool ipr, QWidget* parent) {
    if (!ipr && target.allPasses().empty()) {
        util::showWarning(
            QStringLiteral("Unable to Render"), QStringLiteral("There are no render passes."),
            QStringLiteral("To render, assign a pass to Settings > Beauty Pass, or add one to "
                           "Settings > Extra Passes."),
            parent);
        return false;
    }
    if (ipr && !target.beautyPass()) {
        util::showWarning(QStringLiteral("Unable to start IPR"),
                          QStringLiteral("There is no beauty pass."),
                          QStringLiteral("To enable IPR, assign a beauty pass to Settings > "
                                         "Beauty Pass."),
                          parent);
        return false;
    }
    return true;
}

// A render that cannot start says why in a box: the console alone would leave the Render
// action looking as if it did nothing.
bool RenderWindow::startEngine() {
    const bool interactive = engineHandle.interactiveModeEnabled();
    // Errors from an earlier attempt are cleared first, and the flag is up only while start()
    // runs, so the box lists what onError received during this attempt and nothing from later in a
    // render.
    startErrors.clear();
    collectingStartErrors = true;
    const bool started = engineHandle.start();
    collectingStartErrors = false;
    // Events handled during start() may have closed the window; after shutdownEngine no box is
    // opened on it.
    if (started || shutDown) return started;
    const QString reason = startErrors.isEmpty()
                               ? QStringLiteral("The render could not start.")
                               : startErrors.join(QLatin1Char('\n'));
    util::showWarning(interactive ? QStringLiteral("Unable to start IPR")
                                  : QStringLiteral("Unable to Render"),
                      reason, QStringLiteral("The console has the details."), this);
    return false;
}

// Returns 0 for abort, 1 for stop and 2 for anything else, which closeEvent treats as a wish to
// keep the window open. Dismissing the box without choosing Abort or Stop also ends in 2.
int RenderWindow::askStopOrAbort(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Rendering"));
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("Abort immediately, or stop safely (saving images), before closing?"));
    QPushButton* abortButton = box.addButton(QStringLiteral("&Abort"), QMessageBox::DestructiveRole);
    abortButton->setStyleSheet(util::dangerButtonStyle());
    QPushButton* stopButton = box.addButton(QStringLiteral("&Stop"), QMessageBox::AcceptRole);
    stopButton->setStyleSheet(util::buttonStyle());
    QPushButton* cancelButton = box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
    cancelButton->setStyleSheet(util::buttonStyle());
    // Enter picks Stop, so a hasty key press saves the images and does not throw the render away.
    box.setDefaultButton(stopButton);
    box.exec();
    if (box.clickedButton() == abortButton) return 0;
    if (box.clickedButton() == stopButton) return 1;
    return 2;
}

// Questions come first and the shut-down last, because shutdownEngine cannot be undone: after it
// the handlers return at once. An IPR session is not asked about, since shutdownEngine aborts it
// anyway.
void RenderWindow::closeEvent(QCloseEvent* ev) {
    if (engineHandle.rendering() && !engineHandle.interactiveModeEnabled()) {
        switch (askStopOrAbort(this)) {
            case 0:
                engineHandle.abort(true);
                break;
            case 1:
                engineHandle.stop(true, false);
                break;
            default:
                ev->ignore();
                return;
        }
    }
    if (!okToCloseFile()) {
        ev->ignore();
        return;
    }
    // The layout is stored only in its ordinary form. Saving it in full screen or with the panels
    // toggled off would bring the next session up in that temporary state.
    if (!isFullScreen() && !panelsHidden) util::saveWindowState(this);
    shutdownEngine();
    ev->accept();
}

// Runs its body once: directOpen is cleared at the end, so later calls return at the first line.
void RenderWindow::openStartupFile() {
    if (!directOpen) return;
    printStartupReport();
    if (hl::Path::exists(inputPath.input())) {
        noArchiveQuestion = true;
        // The file is the window's only once it has opened; one that fails leaves a new scene.
        const hl::Path named = std::exchange(inputPath, hl::Path());
        if (!openPath(named)) {
            newFile();
        } else if (engineHandle.scene() && args) {
            // "render" is tested first and wins if both options are given. The mode must be set
            // before startEngine, which reads it to word its warning.
            if (args->have("render")) {
                engineHandle.disableInteractiveMode();
                startEngine();
            } else if (args->have("renderipr")) {
                engineHandle.enableInteractiveMode();
                startEngine();
            }
        }
    } else {
        // An error is logged only if a path was actually given; starting without a file goes
        // quietly to a new scene.
        if (!inputPath.input().isEmpty()) {
            hl::logNewLine();
            hl::logSeparator();
            hl::logError("Unable to find file: %s", inputPath.input().buf());
        }
        newFile();
    }
    directOpen = false;
    noArchiveQuestion = false;
}

void RenderWindow::editMenuOpening() {
    // The scene is searched each time the menu opens, so the entry needs no upkeep when nodes or
    // connections change.
    removeUnreferencedAction->setEnabled(!scene().unreferencedNodes(hl::StringVector()).empty());
}

void RenderWindow::createMenuOpening() {
    // The menu is filled anew on each opening, so it follows the definitions the scene has at that
    // moment; without the clear the categories would pile up.
    createMenu->clear();
    util::fillCategoryMenus(createMenu, scene(), hl::StringVector(),
                            [this](hl::korvel_sdk::Node definition) {
                                createNodeFromMenu(definition);
                            });
}

void RenderWindow::createNodeFromMenu(hl::korvel_sdk::Node definition) {
    hl::korvel_sdk::Scene current = scene();
    // Creation and selection share one undo group, so a single undo step covers both. Each path
    // out of the function must pop the group; the failing one pops it without labels.
    current.pushUndoGroup();
    hl::korvel_sdk::Node node = current.createNode(definition.type(), "", "");
    if (!node) {
        current.popUndoGroup();
        return;
    }
    selectNode(node.id(), hl::String());
    // The label is read while the group is still open, since the popped group is named after it. A
    // node labelled Sphere with the id ball1 gives "Restore Sphere 'ball1'" and "Remove Sphere
    // 'ball1'".
    const hl::String label = node.label("auto");
    current.popUndoGroup(hl::String::format("Restore %s '%s'", label.buf(), node.id().buf()),
                         hl::String::format("Remove %s '%s'", label.buf(), node.id().buf()));
}

void RenderWindow::removeUnreferenced() {
    const bool keepMaterials = util::askQuestion(
        QStringLiteral("Keep materials?"),
        QStringLiteral("Would you like to keep unreferenced materials and their dependencies?"),
        QStringLiteral("Yes"), QStringLiteral("No"), false, this, true);
    // The list names the kinds to be spared: "material" if the user answers Yes, nothing if No.
    scene().clearNodes(true, keepMaterials ? hl::StringVector{"material"} : hl::StringVector());
}

void RenderWindow::actionTriggered(QAction* action) {
    // The temporary UTF-8 bytes live until the whole qDebug call has ended, so constData() is
    // valid here; storing that pointer for later use would leave it dangling.
    qDebug("action '%s' triggered", action ? action->text().toUtf8().constData() : "");
}

}  // namespace hl::gui
