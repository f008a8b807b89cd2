// Final renders and IPR from the main window: the two actions, their button states, the
// confirmations before buffers or files are lost, the engine's render signals and the shut-down.
#include <QApplication>
#include <QGuiApplication>
#include <chrono>
#include <thread>

#include "hl/log.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/dev_switches.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/render_window.h"

namespace hl::gui {

namespace {

// Asks the system for the keys held at this moment and does not rely on the last event received,
// so it also works when called from an action's handler.
bool ctrlHeld() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

// Folders and empty paths count as not existing.
bool isExistingFile(const hl::String& path) {
    return !path.isEmpty() && hl::Path(path, true).isFile();
}

}  // namespace

void RenderWindow::setActionState(QAction* action, const QIcon& icon, const QString& text,
                                  bool enabled) {
    // The text is stored as the icon text as well as in both tips, because updateRenderActions
    // reads the icon text back when it has to keep the present wording.
    action->setIcon(icon);
    action->setIconText(text);
    action->setToolTip(text);
    action->setStatusTip(text);
    action->setEnabled(enabled);
}

// State 0 is idle with both actions ready, 1 is IPR running, 3 is a final render running, and 2
// and 4 are the moments in between. In 1 and 3 only the action that stops the current mode stays
// enabled. The render buffer's buttons get the same state at the end, so the two sets agree.
void RenderWindow::updateRenderActions(int state) {
    const QString startRender = QStringLiteral("Start Rendering");
    const QString startIpr = QStringLiteral("Start IPR");
    switch (state) {
        case 0:
            setActionState(renderAction, renderIcons[0], startRender, true);
            setActionState(iprAction, iprIcons[0], startIpr, true);
            break;
        case 1:
            setActionState(renderAction, renderIcons[0], startRender, false);
            setActionState(iprAction, iprIcons[1], QStringLiteral("Stop IPR"), true);
            break;
        case 3:
            setActionState(renderAction, renderIcons[1],
                           QStringLiteral("Stop Rendering (hold CTRL to abort immediately)"), true);
            setActionState(iprAction, iprIcons[0], startIpr, false);
            break;
        default:  // 2 and 4: starting or changing keeps text and icon
            setActionState(renderAction, renderAction->icon(), renderAction->iconText(), false);
            setActionState(iprAction, iprAction->icon(), iprAction->iconText(), false);
            break;
    }
    renderBuffer->updateRenderButtons(state);
}

bool RenderWindow::confirmDiscard(QWidget* parent) {
    // With no passes in the buffer there is nothing to lose, so no question is asked. Development
    // mode or a held Ctrl key also counts as consent.
    if (!renderBuffer->hasPasses() || util::isDevMode() || ctrlHeld()) return true;
    return util::askQuestion(QStringLiteral("Discard?"),
                             QStringLiteral("Discard current render pass buffers?"),
                             QStringLiteral("&Discard"), QStringLiteral("&Cancel"), true, parent,
                             true);
}

bool RenderWindow::confirmOverwrite(QWidget* parent) {
    if (util::isDevMode() || ctrlHeld()) return true;
    return util::askQuestion(QStringLiteral("Overwrite?"),
                             QStringLiteral("Overwrite existing output files?"),
                             QStringLiteral("&Overwrite"), QStringLiteral("&Cancel"), true, parent,
                             true);
}

bool RenderWindow::outputsExist(hl::korvel_sdk::Scene target) {
    // A missing output folder is made when the render starts: the paths that fall back to
    // another folder in its place are not where the render writes.
    const hl::String named = target.outputDir(false);
    // True only if a folder is named but does not exist yet. In that case files lying in the
    // fallback folder are no reason to warn: with "out" missing and /tmp/r as the fallback, an
    // existing /tmp/r/a.png is ignored, while an existing file in any other folder still counts.
    const bool folderMade = !named.isEmpty() && !hl::Path::isDir(named, true);
    const hl::String fallback = folderMade ? target.outputDir(true) : hl::String();
    const auto written = [&](const hl::String& path) {
        return isExistingFile(path) && !(folderMade && hl::Path::dir(path, false) == fallback);
    };
    for (const hl::korvel_sdk::Node& pass : target.allPasses()) {
        // A beauty pass can write two files, each with its own switch, and other passes one. The
        // first existing file settles the answer.
        if (pass.isTypeOf("beautyPass")) {
            // A negative "saveKsi" or "saveImage" turns that output off.
            if (pass.input("saveKsi").asInt() >= 0 && written(target.ksiPath(pass))) return true;
            if (pass.input("saveImage").asInt() >= 0 && written(target.outputPath(pass)))
                return true;
        } else if (written(target.outputPath(pass))) {
            return true;
        }
    }
    return false;
}

void RenderWindow::onRenderAction() {
    hl::korvel_sdk::Scene current = scene();
    if (!canStartRender(current, false, this)) return;
    if (engineHandle.interactiveModeEnabled()) {
        // Leaving IPR for a final render asks only about files on disk; the IPR buffers are
        // dropped without a question.
        if (outputsExist(current) && !confirmOverwrite(this)) return;
        renderBuffer->clearPasses();
        renderBuffer->iprOffAll();
        engineHandle.abort(true);
        engineHandle.disableInteractiveMode();
        startEngine();
        return;
    }
    // A click while a final render is under way halts it and starts nothing. Whether Ctrl is held
    // at that moment is passed on, in line with the button's tip about aborting.
    if (!engineHandle.stopped()) {
        engineHandle.pause(false, ctrlHeld());
        renderBuffer->iprOffAll();
        return;
    }
    // At most one question is asked, and overwriting files takes precedence: if output files
    // exist, consent to replacing them covers the buffers too. Ctrl skips both.
    if (!ctrlHeld() &&
        !(outputsExist(current) ? confirmOverwrite(this) : confirmDiscard(this)))
        return;
    renderBuffer->clearPasses();
    renderBuffer->iprOffAll();
    engineHandle.abort(true);
    startEngine();
}

void RenderWindow::onIprAction() {
    if (!canStartRender(scene(), true, this)) return;
    const bool interactive = engineHandle.interactiveModeEnabled();
    // Within IPR a plain click starts a stopped engine, resumes a paused one and pauses a running
    // one, keeping the buffers in each case. With Ctrl held it falls through to the full restart
    // below.
    if (interactive && !ctrlHeld()) {
        if (!engineHandle.running()) {
            startEngine();
            renderBuffer->iprOnAll();
            return;
        }
        if (engineHandle.paused()) {
            engineHandle.resume();
            renderBuffer->iprOnAll();
            return;
        }
        engineHandle.pause(false, true);
        renderBuffer->iprOffAll();
        return;
    }
    // Only switching over from a running final render asks before its buffers are discarded.
    if (!interactive && engineHandle.running() && !confirmDiscard(this)) return;
    renderBuffer->clearPasses();
    renderBuffer->iprOnAll();
    engineHandle.abort(true);
    // The mode has to be set before the start, because startEngine and onStarting both read it.
    engineHandle.enableInteractiveMode();
    startEngine();
}

void RenderWindow::onStarting() {
    if (shutDown) return;
    renderBuffer->resetProgress();
    // States 2 and 4 keep icon and text, so a button does not change its look until onStarted
    // reports what is really running.
    updateRenderActions(engineHandle.interactiveModeEnabled() ? 2 : 4);
    renderAction->setEnabled(false);
    iprAction->setEnabled(false);
    renderBuffer->disableRenderButtons();
    // This call handles user input too, so the actions and buttons must already be disabled;
    // otherwise a second click could start another render from inside this handler.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RenderWindow::onStopped(QString pass) {
    if (shutDown) return;
    if (!pass.isEmpty() && !engineHandle.interactiveModeEnabled())
        hl::logInfo("Stopped: %s", toString(pass).buf());
    renderBuffer->clearProgressStarting();
    // Both actions become available again, whichever mode has ended.
    updateRenderActions(0);
}

void RenderWindow::onProgress(QString pass, hl::korvel_sdk::Progress progress) {
    if (shutDown) return;
    renderBuffer->showProgress(toString(pass), progress);
}

void RenderWindow::onImage(QString pass, QImage image) {
    if (shutDown) return;
    renderBuffer->addPass(toString(pass), image);
}

// Paired with onSceneUnloaded: each scene is observed from its loading to its unloading, and a
// null handle is ignored in both.
void RenderWindow::onSceneLoaded(hl::korvel_sdk::Scene loaded) {
    if (loaded) loaded.subscribe(&sceneObserver);
}

void RenderWindow::onSceneUnloaded(hl::korvel_sdk::Scene unloaded) {
    if (unloaded) unloaded.unsubscribe(&sceneObserver);
}

void RenderWindow::shutdownEngine() {
    // The lock and the flag together make a second call return without doing anything.
    std::lock_guard<std::mutex> lock(shutdownMutex);
    if (shutDown) return;
    // Set before the engine is touched, so that a handler called during the steps below returns at
    // once. The observers go next, then the render is aborted and the scene let go, and the panels
    // are shut down last, when no render is feeding them.
    shutDown = true;
    engineHandle.unsubscribe(&engineObserver);
    if (hl::korvel_sdk::Scene current = engineHandle.scene()) current.unsubscribe(&sceneObserver);
    engineHandle.abort(true);
    engineHandle.loadScene(hl::korvel_sdk::Scene());
    if (materialEditor) materialEditor->shutdown();
    renderBuffer->shutdown();
}

bool RenderWindow::hasCurrentPass() { return renderBuffer->hasCurrentPass(); }

bool RenderWindow::applyIprScale(int* x, int* y, int* w, int* h) {
    return renderBuffer->applyIprScale(x, y, w, h);
}

void RenderWindow::showProgress(hl::String text, double fraction) {
    renderBuffer->showProgress(hl::String(), hl::korvel_sdk::Progress(text, fraction));
}

// Sets the focus distance from a point in the image, and only while IPR is running. A distance of
// zero or less counts as no hit. The way leads from the camera to its lens to the lens's "steps",
// and a missing link ends it silently. With three steps and a distance of 2.5, only the first
// step's "focusDist" becomes 2.5.
void RenderWindow::pickFocus(int x, int y) {
    if (!engineHandle.running() || !engineHandle.interactiveModeEnabled()) return;
    const float distance = engineHandle.pickCameraDistance(x, y);
    if (distance <= 0) return;
    hl::korvel_sdk::Node camera = scene().cameraPath().leaf();
    if (!camera) return;
    hl::korvel_sdk::Node lens = camera.input("lens").asNode();
    if (!lens) return;
    hl::korvel_sdk::Input steps = lens.input("steps");
    if (!steps || steps.inputCount() == 0) return;
    // The explicit types select lookup by index and then by name; a bare 0 could also be taken for
    // a null pointer.
    steps.input(uint64_t(0)).input(hl::String("focusDist")).set(static_cast<double>(distance));
}

}  // namespace hl::gui
