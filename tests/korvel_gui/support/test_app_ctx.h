/*
 * Implements the AppCtx interface over one engine it holds, forwarding scene, undo and render
 * requests to it. Results land in public fields that a test reads back directly, and picks and
 * selectNode write the same two selection fields. A pick runs from pickAt through the engine to
 * onPicked. Both render toggles set the interactive mode first, then share one start-or-stop step.
 * selectNode and showProgress change fields without adding to the call log.
 */
#pragma once

// An application context for the GUI suites: a real engine and a plain window, with what the
// main window would do reduced to what a test can watch (the calls it saw, the selection, the
// progress shown).

#include <QWidget>
#include <string>
#include <vector>

#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_sdk/engine.h"

namespace korvel_gui_test {

class TestAppCtx : public hl::gui::AppCtx {
public:
    hl::korvel_sdk::Engine engineHandle;
    QWidget mainWindow;
    /// One line per operation that changes something ("undo 2", "pickFocus 3 4", ...).
    std::vector<std::string> calls;
    /// What hasCurrentPass and applyIprScale answer.
    bool currentPass = false;
    hl::StringVector selection;
    std::string selectionContext;
    std::string progressText;
    // Stays at -1 until the first showProgress, which tells "nothing reported" apart from a
    // fraction of 0.
    double progressFraction = -1;
    int progressCalls = 0;

    // The engine is stopped before its observers are dropped. Both steps run while mainWindow
    // still exists, since members are destroyed only after this body.
    ~TestAppCtx() {
        engineHandle.stop(true, false);
        engineHandle.unsubscribeAll();
    }

    hl::korvel_sdk::Scene scene() override { return engineHandle.scene(); }
    hl::korvel_sdk::Engine engine() override { return engineHandle; }
    QWidget* window() override { return &mainWindow; }
    // Logged only when the window was full screen; otherwise the call leaves no trace.
    void exitFullScreen() override {
        if (!mainWindow.isFullScreen()) return;
        mainWindow.showNormal();
        calls.push_back("exitFullScreen");
    }
    void undo(uint64_t count) override {
        hl::gui::SuspendUpdates suspend(&mainWindow);
        // The log entry follows the scene change, so anything logged during the undo stands before
        // it.
        scene().undo(count);
        calls.push_back("undo " + std::to_string(count));
    }
    void redo(uint64_t count) override {
        hl::gui::SuspendUpdates suspend(&mainWindow);
        scene().redo(count);
        calls.push_back("redo " + std::to_string(count));
    }
    hl::StringVector undoList() override { return scene().undoList(); }
    hl::StringVector redoList() override { return scene().redoList(); }
    void toggleRender() override {
        // The mode is set before toggle() because that may start the engine at once. It changes
        // even when the toggle stops a running render.
        engineHandle.disableInteractiveMode();
        toggle("toggleRender");
    }
    void toggleIpr() override {
        engineHandle.enableInteractiveMode();
        toggle("toggleIpr");
    }
    bool hasCurrentPass() override { return currentPass; }
    // A refused request is logged too. The four values stay as the caller set them, since only the
    // pointers are checked.
    bool applyIprScale(int* x, int* y, int* w, int* h) override {
        calls.push_back("applyIprScale");
        return currentPass && x && y && w && h;
    }
    // Without a running render the pick is dropped unlogged. Otherwise onPicked writes the entry,
    // which holds the path and id, not the pixel.
    void pickAt(int x, int y, bool extend) override {
        if (!engineHandle.running()) return;
        hl::korvel_sdk::Node object, material;
        hl::String path;
        const uint64_t id = engineHandle.pickInstanceAndMaterial(object, material, path, x, y);
        onPicked(object, material, path, id, extend);
    }
    // Path "a/b" with id 7 and extend set logs "onPicked a/b 7 extend". The flag affects only that
    // text: the selection is replaced either way, and ends up empty when both nodes are null.
    void onPicked(hl::korvel_sdk::Node object, hl::korvel_sdk::Node material, hl::String path,
                  uint64_t id, bool extend) override {
        calls.push_back("onPicked " + std::string(path.buf()) + " " + std::to_string(id) +
                        (extend ? " extend" : ""));
        hl::StringVector names;
        if (!object.isNull()) names.push_back(object.name());
        if (!material.isNull()) names.push_back(material.name());
        selection = names;
        selectionContext = "viewport";
    }
    void pickFocus(int x, int y) override {
        calls.push_back("pickFocus " + std::to_string(x) + " " + std::to_string(y));
    }
    hl::math::VecT<3, float> selectedPosition() override { return {0.f, 0.f, 0.f}; }
    void dragAlongAxis(QPoint pixel, hl::math::VecT<3, float>, hl::math::VecT<3, float>,
                       float offset) override {
        // std::to_string writes six decimals, so pixel (10, 20) with offset 0.5 logs
        // "dragAlongAxis 10 20 0.500000".
        calls.push_back("dragAlongAxis " + std::to_string(pixel.x()) + " " +
                        std::to_string(pixel.y()) + " " + std::to_string(offset));
    }
    void selectNode(hl::String name, hl::String ctx) override {
        // An unknown name keeps the previous selection and context.
        if (scene().findNode(name).isNull()) return;
        selection = hl::StringVector{name};
        selectionContext = ctx.isEmpty() ? "renderwindow" : ctx.buf();
    }
    hl::StringVector selectedNodes() override { return selection.dup(); }
    void showProgress(hl::String text, double fraction) override {
        progressText = text.buf();
        progressFraction = fraction;
        ++progressCalls;
    }

private:
    void toggle(const char* what) {
        // Logged before the running state is read, so starting and stopping give the same entry.
        calls.push_back(what);
        if (engineHandle.running()) {
            engineHandle.stop(true, false);
        } else {
            engineHandle.start();
        }
    }
};

}  // namespace korvel_gui_test
