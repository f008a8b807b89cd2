#pragma once

#include <QWidget>

#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_gui/panels/node_editor_iface.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_gui/windows/selection_history.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/node_observer.h"
#include "korvel_sdk/scene.h"

class QEvent;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace hl::gui {

class AppCtx;
class Expando;
class GrabScroll;

/// The panel that edits one node: a header with the node's icon, type and editable display
/// name and back/forward buttons over its own selection history; a row of tabs for related
/// nodes (camera parts, the scene's main set-up); and a scrolling attribute panel built by the
/// panel builder. It shows what its history reports and follows renames, conversions, removals
/// and re-additions of its node through a scene observer. GUI thread only.
class NodeEditor : public QWidget,
                   public ISelectionObserver,
                   public INodeEditor,
                   public hl::korvel_sdk::NodeObserver {
    Q_OBJECT

public:
    NodeEditor(AppCtx* ctx, QWidget* parent);
    ~NodeEditor() override;

    /// Empties the panel and the history and follows `scene` from now on.
    void setScene(hl::korvel_sdk::Scene scene);
    /// Pushes into the history while recording is on; nothing otherwise.
    void recordSelection(hl::String nodeName, hl::String context);
    void recordSelection(hl::StringVector nodeNames, hl::String context);
    void enableSelectionRecording() { m_recording = true; }
    void disableSelectionRecording() { m_recording = false; }
    bool isRecordingSelection() const { return m_recording; }
    /// Refills the colour-space choice rows after the colour configuration changed.
    void refreshEnums();

    // INodeEditor
    void updateHeader() override;
    /// Stops observing the node and leaves an empty, hidden attribute panel. The old rows are
    /// detached from the scene and hidden at once but deleted later: a row's own slot may be
    /// what led here.
    void clear() override;
    void refresh() override;
    QLabel* iconLabel() override { return m_iconLabel; }
    QLabel* typeLabel() override { return m_typeLabel; }
    QLineEdit* nameEdit() override { return m_nameEdit; }
    QGridLayout* attrsLayout() override { return m_attrsGrid; }
    hl::korvel_sdk::Node node() override { return m_node; }
    hl::korvel_sdk::Scene scene() override { return m_scene; }
    AppCtx* appCtx() override { return m_ctx; }
    SelectionHistory* selectionHistory() override { return &m_history; }
    void suspendUpdates() override { setUpdatesEnabled(false); }
    void resumeUpdates() override { setUpdatesEnabled(true); }

    // ISelectionObserver: rebuilds the panel when the node changes or on "refresh".
    void onSelectionChanged(hl::StringVector nodeNames, hl::String context) override;

    // NodeObserver: a change of the shown grating filter redraws its preview. Called on the
    // editing thread; a change from another thread is handed to the GUI thread.
    void onInputChanged(hl::korvel_sdk::Input input) override;

    // Decorations around the generated panel, by the shown node's type.
    /// One tab for the node in the tabs row; nothing for an empty node.
    void addTabButton(hl::korvel_sdk::Node node);
    /// Camera, sensor, lens, region and tone-mapping tabs; false (row unchanged) when the shown
    /// node has no such camera.
    bool showCameraTabs();
    /// Settings, camera, environment, sun and beauty-pass tabs; false when none (the row is
    /// emptied for a node of neither group).
    bool showSettingsTabs();
    /// The Pick and Clear row of a "region" node.
    bool addRegionRow();
    void pickRegion();
    void clearRegion();
    /// Redraws the shown grating filter's image in the "Filter Preview" group.
    void updateFilterPreview();

    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* attrsPanel() const { return m_attrsPanel; }
    QWidget* tabsPanel() const { return m_tabsPanel; }
    QPushButton* undoButton() const { return m_undoButton; }
    QPushButton* redoButton() const { return m_redoButton; }
    /// The filter preview's widgets; null until the shown panel made them.
    QLabel* previewLabel() const { return m_previewLabel; }
    Expando* previewGroup() const { return m_previewGroup; }

public slots:
    void undoSelection();
    void redoSelection();

protected:
    bool event(QEvent* event) override;

private:
    void makeAttrsPanel(bool atConstruction);
    void clearTabs();
    void nameEdited();
    void sceneInputChanged(hl::korvel_sdk::Input input);
    void sceneNodeAdded(hl::korvel_sdk::Node node);
    void sceneNodeRemoved(hl::korvel_sdk::Node node);
    void sceneNodeConverted(hl::korvel_sdk::Node from, hl::korvel_sdk::Node to);
    void previewInputChanged(hl::korvel_sdk::Input input);

    hl::korvel_sdk::Scene m_previewScene;
    hl::korvel_sdk::Node m_previewNode;
    QLabel* m_previewLabel = nullptr;
    QScrollArea* m_previewScroll = nullptr;
    Expando* m_previewGroup = nullptr;
    hl::korvel_sdk::Node m_node;
    hl::String m_removedName;
    hl::korvel_sdk::Scene m_scene;
    QGridLayout* m_mainGrid = nullptr;
    QWidget* m_toolBar = nullptr;
    QHBoxLayout* m_toolBarRow = nullptr;
    QWidget* m_tabsPanel = nullptr;
    QHBoxLayout* m_tabsRow = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    GrabScroll* m_grabScroll = nullptr;
    QWidget* m_attrsPanel = nullptr;
    QGridLayout* m_attrsGrid = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_typeLabel = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_redoButton = nullptr;
    bool m_refreshing = false;
    bool m_recording = true;
    AppCtx* m_ctx = nullptr;
    SelectionHistory m_history;
    SceneObserver m_sceneObserver;
};

}  // namespace hl::gui
