#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>
#include <mutex>

#include "hl/bufref.h"
#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_gui/panels/node_editor_iface.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_gui/windows/selection_history.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

// Panels that hold an editor find it by these names (qobject_cast, qt_metacast).
Q_DECLARE_INTERFACE(hl::gui::ISelectionObserver, "ISelectionObserver")
Q_DECLARE_INTERFACE(hl::gui::INodeEditor, "INodeEditor")

class QCloseEvent;
class QEvent;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace hl::gui {

class AppCtx;
class GrabScroll;
class ImageViewer;

/// A material's thumbnail as kept in its "preview" input, viewed as packed Rgb8 pixels.
struct StoredPreview {
    hl::BufRef pixels;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t bytesPerPixel = 0;
    hl::String sceneName;
};

/// The dock panel that edits materials: a header with the material's icon, type and name, a
/// preview of the material rendered by a private engine on a small preview scene, a bar of
/// buttons for the material and the nodes it depends on, and the attribute panel of the chosen
/// one. Thumbnails and the preview camera are kept in the material's "preview" input.
/// GUI thread only.
class MaterialEditor : public QWidget, public ISelectionObserver, public INodeEditor {
    Q_OBJECT
    Q_INTERFACES(hl::gui::ISelectionObserver hl::gui::INodeEditor)

public:
    MaterialEditor(AppCtx* ctx, QWidget* parent);
    ~MaterialEditor() override;

    /// Stored only; nothing reads the folder.
    void setPreviewDir(hl::String dir) { m_previewDir = dir; }
    void setPreviewPath(hl::String path) { m_previewScenePath = path; }
    /// Empties the editor and its history and follows `scene`; the preview engine gets a clone.
    void setScene(hl::korvel_sdk::Scene scene);
    /// Selections made in other panels; only materials (and "force") are taken.
    void nodesSelected(hl::StringVector nodeNames, hl::String context);
    void selectNode(hl::String nodeName, hl::String context);
    void refreshEnums();
    /// Stops the preview and lets go of every scene; once only, later calls do nothing.
    void shutdown();

    // INodeEditor
    void updateHeader() override;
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
    void suspendUpdates() override;
    void resumeUpdates() override;

    void onSelectionChanged(hl::StringVector nodeNames, hl::String context) override;

    // The preview.
    void readPreviewScene();
    hl::korvel_sdk::Node findPreviewGeometry(hl::korvel_sdk::Scene scene);
    void startMaterialIpr();
    void updateIprButton();
    void updatePreviewFilter(const hl::korvel_sdk::NodeVector& nodes);
    void restartPreviewIfAffected(hl::korvel_sdk::Input input);
    void syncPreviewSetting(hl::korvel_sdk::Input input);
    /// Stores the preview camera in the material's "preview" input.
    void syncPreviewCamera();
    /// Puts the material's stored camera (or the preview file's) on the preview camera.
    void applyPreviewCamera();
    void resetPreviewCamera();
    StoredPreview readStoredPreview();
    void showStoredPreview(bool clearWhenMissing);
    void onPreviewImage(QString pass, QImage image);

    void updateUndoRedoButtons();
    void updateRelatedNodes(bool recompute);

    // What tests and the main window look at.
    hl::korvel_sdk::Node material() const { return m_material; }
    hl::korvel_sdk::Engine previewEngine() const { return m_engine; }
    EngineObserver* engineObserver() { return &m_engineObserver; }
    ImageViewer* previewViewer() const { return m_preview; }
    QToolBar* relatedToolBar() const { return m_relatedToolBar; }
    QToolButton* iprButton() const { return m_iprButton; }
    QPushButton* undoButton() const { return m_undoButton; }
    QPushButton* redoButton() const { return m_redoButton; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* attrsPanel() const { return m_attrsPanel; }
    const hl::korvel_sdk::NodeVector& backList() const { return m_back; }
    const hl::korvel_sdk::NodeVector& forwardList() const { return m_forward; }
    bool iprSwitch() const { return m_ipr; }
    hl::String previewFileName() const { return m_previewFileName; }

public slots:
    void undoSelection();
    void redoSelection();
    void startStopRender();
    void closeEvent(QCloseEvent* event) override;
    void keyPressed(int key, bool altDown, bool shiftDown, bool ctrlDown, bool& accepted);

protected:
    bool event(QEvent* event) override;

private:
    void makeAttrsPanel(bool attach);
    void clearRelatedToolBar();
    void nameEdited();
    void connectObservers();
    /// The related list with the material at its front when it is not in it.
    hl::korvel_sdk::NodeVector relatedWithMaterial() const;
    hl::korvel_sdk::NodeVector materialDependencies() const;
    /// The camera's transform and focus inputs in the preview scene; false without a camera.
    bool previewCameraInputs(hl::korvel_sdk::Input& xform, hl::korvel_sdk::Input& focus);
    /// The material's "preview" input; null when it has none.
    hl::korvel_sdk::Input previewInput() const;
    void switchLists(hl::korvel_sdk::NodeVector& from, hl::korvel_sdk::NodeVector& to);

    void sceneNodeAdded(hl::korvel_sdk::Node node);
    void sceneNodeRemoved(hl::korvel_sdk::Node node);
    void sceneNodeConverted(hl::korvel_sdk::Node from, hl::korvel_sdk::Node to);
    void sceneInputChanged(hl::korvel_sdk::Input input);
    void sceneInputConnected(hl::korvel_sdk::Input input);

    bool m_ipr = false;
    bool m_starting = false;
    hl::korvel_sdk::Scene m_scene;
    hl::korvel_sdk::Node m_node;
    hl::korvel_sdk::Node m_material;
    hl::ds::HashMap<hl::String, hl::String> m_lastShown;
    hl::String m_pendingName;
    hl::StringVector m_lastNames;
    hl::korvel_sdk::NodeVector m_back;
    hl::korvel_sdk::NodeVector m_forward;
    hl::korvel_sdk::NodeVector m_related;
    hl::korvel_sdk::NodeVector m_previewFilter;
    ImageViewer* m_preview = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_relatedBar = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    GrabScroll* m_grabScroll = nullptr;
    QWidget* m_attrsPanel = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_typeLabel = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_redoButton = nullptr;
    QToolBar* m_relatedToolBar = nullptr;
    QIcon m_iprStartIcon;
    QIcon m_iprStopIcon;
    QToolButton* m_iprButton = nullptr;
    QVBoxLayout* m_mainColumn = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QHBoxLayout* m_relatedRow = nullptr;
    QGridLayout* m_attrsGrid = nullptr;
    AppCtx* m_ctx = nullptr;
    SelectionHistory m_history;
    bool m_ignoreImages = false;
    hl::korvel_sdk::Engine m_engine;
    EngineObserver m_engineObserver;
    SceneObserver m_sceneObserver;
    /// The preview engine's scene. Its notices reach the same slots queued, so that nothing
    /// reads the user's scene while the preview scene's locks are held: the user's notices copy
    /// into the preview scene, and the two scenes' locks must not be taken in both orders.
    SceneObserver m_previewSceneObserver;
    bool m_closed = false;
    std::mutex m_closeMutex;
    hl::korvel_sdk::Mat4 m_defaultCamera;
    double m_defaultFocus = 1.0;
    hl::String m_previewDir;
    hl::String m_previewFileName;
    hl::String m_previewScenePath;
    bool m_previewLoaded = false;
};

}  // namespace hl::gui
