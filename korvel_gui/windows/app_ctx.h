#pragma once

#include <QPoint>
#include <cstdint>

#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

class QWidget;

namespace hl::gui {

/// What panels and controls reach of the main window, without knowing its class: its scene and
/// engine, undo and redo, the render and IPR commands, picking in the render image, the
/// selection and the progress bar. Every operation runs on the GUI thread. Panels keep a plain
/// pointer; the window outlives them and nobody deletes it through this interface.
class AppCtx {
public:
    /// The scene of the window's engine.
    virtual hl::korvel_sdk::Scene scene() = 0;
    /// Another handle to the window's engine.
    virtual hl::korvel_sdk::Engine engine() = 0;
    /// The main window: the parent of the panels' dialogs.
    virtual QWidget* window() = 0;
    /// Leaves full-screen mode; nothing when not in it.
    virtual void exitFullScreen() = 0;
    /// Undoes (redoes) up to `count` steps with painting suspended, then refreshes the undo
    /// and redo actions.
    virtual void undo(uint64_t count) = 0;
    virtual void redo(uint64_t count) = 0;
    /// The names of the steps that can be undone (redone).
    virtual hl::StringVector undoList() = 0;
    virtual hl::StringVector redoList() = 0;
    /// What the render button does: start, pause or restart a final render.
    virtual void toggleRender() = 0;
    /// What the IPR button does: start, pause, resume or restart interactive rendering.
    virtual void toggleIpr() = 0;
    /// The render panel shows a current pass.
    virtual bool hasCurrentPass() = 0;
    /// Scales a pixel point or region of the render image by the settings' "iprScale".
    virtual bool applyIprScale(int* x, int* y, int* w, int* h) = 0;
    /// While the engine runs, picks object and material at the pixel and hands them to
    /// `onPicked`; otherwise nothing.
    virtual void pickAt(int x, int y, bool extend) = 0;
    /// Selects the picked object and material everywhere with the context "viewport";
    /// `extend` adds to the world tree's selection.
    virtual void onPicked(hl::korvel_sdk::Node object, hl::korvel_sdk::Node material,
                          hl::String path, uint64_t id, bool extend) = 0;
    /// During interactive rendering, focuses the camera at the depth of the pixel.
    virtual void pickFocus(int x, int y) = 0;
    /// Where the world tree's selection is; all zero when nothing is selected.
    virtual hl::math::VecT<3, float> selectedPosition() = 0;
    /// Moves the world tree's selection along the axis to the point nearest to the camera ray
    /// through the pixel.
    virtual void dragAlongAxis(QPoint pixel, hl::math::VecT<3, float> origin,
                               hl::math::VecT<3, float> axis, float offset) = 0;
    /// Shows the named node in the editors and lists; an empty `ctx` means "renderwindow".
    virtual void selectNode(hl::String name, hl::String ctx) = 0;
    /// A copy of the window's current selection (node names).
    virtual hl::StringVector selectedNodes() = 0;
    /// The render panel's progress bar shows the text and fraction under no pass name.
    virtual void showProgress(hl::String text, double fraction) = 0;

    /// The colour space of the context's scene, "sRGB" when it names none.
    hl::String displayColorSpace();

protected:
    ~AppCtx() = default;
};

}  // namespace hl::gui
