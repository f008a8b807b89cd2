/*
 * Decides which material and which of its dependencies the editor shows, and keeps that choice
 * valid while the scene changes. Selections from other panels pass the filter in nodesSelected and
 * go on to onSelectionChanged, which switches the preview and rebuilds the panel. m_material is
 * what the preview renders, while m_node is what the attribute panel shows: the material or a node
 * it depends on. Scene notices re-enter through nodesSelected with the "force" context when a
 * shown node disappears or is converted.
 */
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/panel_rebuild.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/app_ctx.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

bool isMaterial(const Node& node) {
    return !node.isNull() && node.isTypeOf(hl::String("material"));
}

// True when any link is missing: the "preview" input, its "buf", or the pixels in it.
bool thumbnailEmpty(const Node& material) {
    if (!material.hasInput(hl::String("preview"))) return true;
    const Input preview = material.input("preview");
    if (!preview.hasInput(hl::String("buf"))) return true;
    return preview.input("buf").asBuffer().count == 0;
}

}  // namespace

void MaterialEditor::selectNode(hl::String nodeName, hl::String context) {
    nodesSelected(hl::StringVector{nodeName}, context);
}

void MaterialEditor::nodesSelected(hl::StringVector nodeNames, hl::String context) {
    if (m_closed) return;
    if (context != hl::String(selection_ctx::Force)) {
        const bool viewport = context == hl::String(selection_ctx::Viewport);
        if (!viewport && context != hl::String(selection_ctx::NodeList)) return;
        if (nodeNames.empty()) return;
        // From several names one is taken: for {a, b} the viewport gives b, the last, and the node
        // list gives a, the first.
        const hl::String candidate = viewport ? nodeNames.back() : nodeNames.front();
        if (!m_ctx || !isMaterial(m_ctx->scene().findNode(candidate))) return;
        nodeNames = hl::StringVector{candidate};
    }
    // Must come before the material is replaced or cleared, or the view the user has set up would
    // be lost.
    syncPreviewCamera();
    // Only "force" gets here with no names, as the filter above returns on an empty list.
    if (nodeNames.empty()) {
        m_engine.abort(false);
        clear();
        // The material goes with its panel; a pending name brings it back.
        m_material = Node();
        m_node = Node();
        m_related = NodeVector();
        // Without this, selecting the same name again would look like a repeat in
        // onSelectionChanged and be ignored.
        m_lastNames = hl::StringVector();
        m_preview->setImage(QImage());
        buildNodePanel();
        updateHeader();
        m_attrsPanel->setUpdatesEnabled(true);
        m_attrsPanel->show();
        placeRebuiltPanel(m_scrollArea, m_attrsPanel, m_attrsGrid, false, 0);
        return;
    }
    m_history.push(nodeNames, context);
    onSelectionChanged(nodeNames, context);
}

void MaterialEditor::onSelectionChanged(hl::StringVector nodeNames, hl::String context) {
    if (m_closed) return;
    const bool refresh = context == hl::String(selection_ctx::Refresh);
    const bool fromEditor = context == hl::String(selection_ctx::MaterialEditor);
    if (!refresh) {
        if (nodeNames.empty()) return;
        // A repeated selection is dropped, except from the editor's own buttons or on a refresh,
        // which has to rebuild for the same names.
        if (!fromEditor && nodeNames.size() == m_lastNames.size() &&
            nodeNames.equalTo(m_lastNames, false, false))
            return;
    }
    m_lastNames = nodeNames.dup();
    // Still the dependencies of the old material: a node that is not a material is accepted below
    // only if it is one of these. They are computed again once m_material is settled.
    m_related = materialDependencies();

    Node next;
    if (!nodeNames.empty()) {
        const Node named = m_scene.findNode(nodeNames.front());
        if (isMaterial(named) || (!named.isNull() && m_related.contains(named))) next = named;
    }
    if (next.isNull() && !refresh) {
        updateRelatedNodes(false);
        return;
    }
    // A material picked with the editor's own context is only shown in the panel; the preview
    // stays on the material that depends on it.
    const bool newMaterial = !fromEditor && next != m_material && isMaterial(next);
    const bool changed = next != m_node;
    if (!refresh && !changed && !newMaterial) {
        updateRelatedNodes(false);
        return;
    }

    // A late image of the old material would otherwise be stored as the thumbnail of the new one,
    // since onPreviewImage writes to m_material.
    m_ignoreImages = newMaterial;
    const Node old = m_node;
    const int scrollValue = m_scrollArea->verticalScrollBar()->value();
    suspendUpdates();
    clear();

    if (newMaterial) {
        // The order matters: the camera is saved to the old material, then the new one becomes
        // current and its view is applied. startMaterialIpr saves the camera again, so applying
        // late would give the new material the old one's view.
        syncPreviewCamera();
        m_material = next;
        applyPreviewCamera();
        // With IPR on, only a material without a thumbnail renders at once; for others the engine
        // is stopped and the stored picture is shown.
        if (m_ipr && thumbnailEmpty(m_material)) {
            startMaterialIpr();
        } else {
            m_engine.abort(false);
        }
        // Returns to the node last shown for this material, so `next` may now be one of its
        // dependencies while m_material stays as set.
        if (const auto* entry = m_lastShown.find(m_material.id())) {
            const Node last = m_scene.findNode(entry->value);
            if (!last.isNull()) next = last;
        }
        // A new choice ends the redo chain. When switchLists calls, the target is already at the
        // back of m_back and is not added twice.
        m_forward = NodeVector();
        if (m_back.empty() || m_back.back() != m_material) m_back.push_back(m_material);
        updateUndoRedoButtons();
    }
    if (newMaterial || changed) {
        m_node = next;
        if (!m_material.isNull()) m_lastShown.set(m_material.id(), m_node.id());
    }

    m_related = materialDependencies();
    updatePreviewFilter(relatedWithMaterial());
    buildNodePanel();
    updateIprButton();
    updateRelatedNodes(false);

    resumeUpdates();
    // The scroll position is kept only when the same node is rebuilt.
    placeRebuiltPanel(m_scrollArea, m_attrsPanel, m_attrsGrid, old == m_node && !m_node.isNull(),
                      scrollValue);
    if (newMaterial) showStoredPreview(true);
}

// Moves one entry across and selects the new end of m_back. From back {A, B, C}, undo gives back
// {A, B} and forward {C} and selects B; redo moves C back. `from` must not be empty, which both
// callers check.
void MaterialEditor::switchLists(NodeVector& from, NodeVector& to) {
    to.push_back(from.back());
    from.pop_back();
    if (!m_back.empty()) {
        const NodeVector back = m_back.dup();
        const NodeVector forward = m_forward.dup();
        onSelectionChanged(hl::StringVector{m_back.back().id()},
                           hl::String(selection_ctx::NodeList));
        // onSelectionChanged empties m_forward for a new material, so both lists are put back as
        // they were before the call.
        m_back = back;
        m_forward = forward;
    }
    updateUndoRedoButtons();
}

void MaterialEditor::undoSelection() {
    if (m_back.empty()) return;
    switchLists(m_back, m_forward);
}

void MaterialEditor::redoSelection() {
    if (m_forward.empty()) return;
    switchLists(m_forward, m_back);
}

void MaterialEditor::updateUndoRedoButtons() {
    // The last entry is the current material, so undo needs one more before it.
    const bool canUndo = m_back.size() >= 2;
    m_undoButton->setEnabled(canUndo);
    m_undoButton->setToolTip(canUndo ? toQString(m_back[m_back.size() - 2].id()) : QString());
    const bool canRedo = !m_forward.empty();
    m_redoButton->setEnabled(canRedo);
    m_redoButton->setToolTip(canRedo ? toQString(m_forward.back().id()) : QString());
}

// Brings back a removed material when a node with its name appears while the editor has none, as
// after a delete and undo.
void MaterialEditor::sceneNodeAdded(Node node) {
    if (m_closed || !m_material.isNull() || m_pendingName.isEmpty() ||
        m_pendingName != node.id())
        return;
    const hl::String name = m_pendingName;
    m_pendingName = hl::String();
    nodesSelected(hl::StringVector{name}, hl::String(selection_ctx::NodeList));
}

void MaterialEditor::sceneNodeRemoved(Node node) {
    if (m_closed || node.isNull()) return;
    const hl::String force(selection_ctx::Force);
    if (node == m_material) {
        // Noted first, because nodesSelected resets m_material.
        m_pendingName = m_material.id();
        nodesSelected(hl::StringVector(), force);
    } else if (node == m_node) {
        nodesSelected(hl::StringVector{m_material.id()}, force);
    } else if (m_related.contains(node)) {
        nodesSelected(hl::StringVector{m_material.id(), m_node.id()}, force);
    }
}

void MaterialEditor::sceneNodeConverted(Node from, Node to) {
    if (m_closed || m_material.isNull() || from != m_material) return;
    m_pendingName = m_material.id();
    nodesSelected(hl::StringVector{to.id()}, hl::String(selection_ctx::Force));
}

void MaterialEditor::sceneInputChanged(Input input) {
    if (m_closed) return;
    const Node owner = input.node();
    // Changes inside an event group are not handled one by one.
    if (owner.scene(false).inEventGroup()) return;
    // Thumbnail and camera data are no edits of the material: they fill an empty viewer at most
    // and never restart the preview.
    if (input.parent().name() == hl::String("preview")) {
        if (!m_material.isNull() && owner == m_material && m_preview->image().isNull())
            showStoredPreview(false);
        return;
    }
    const NodeVector related = relatedWithMaterial();
    if (!m_node.isNull() && owner == m_node && input.name() == hl::String("name")) {
        updateHeader();
    } else if (owner.type() == hl::String("path")) {
        const int64_t at = related.find(owner);
        const QList<QAction*> actions = m_relatedToolBar->actions();
        if (at >= 0 && actions.size() > at)
            actions[int(at)]->setToolTip(toQString(owner.displayName()));
    } else if (owner == m_scene.settings(false)) {
        syncPreviewSetting(input);
    } else if (input.isNode() && related.contains(owner)) {
        refresh();
    }
    updatePreviewFilter(relatedWithMaterial());
    restartPreviewIfAffected(input);
}

void MaterialEditor::sceneInputConnected(Input input) {
    if (m_closed) return;
    // A new connection can change the dependencies, so the related buttons are recomputed before
    // the preview is considered for a restart.
    if (relatedWithMaterial().contains(input.node())) updateRelatedNodes(true);
    restartPreviewIfAffected(input);
}

}  // namespace hl::gui
