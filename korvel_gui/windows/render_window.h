/*
 * Declares the main window class through which the panels, menus and engine events all reach one
 * edited scene. Panels call in through the AppCtx overrides, menu and key handling comes in
 * through the slots, and the two observer members stand between the engine or scene and the
 * private reaction methods. Opening, saving and closing share a small state made of inputPath,
 * modified, directOpen and noArchiveQuestion, which decides what the user is asked and where a
 * save goes. When the engine's scene is replaced, resetPanels has to run afterwards, since the
 * panels are handed the scene one by one.
 */
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <mutex>

#include "hl/args.h"
#include "hl/path.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_progress.h"

class QCloseEvent;
class QDockWidget;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QShowEvent;
class QToolBar;
class QToolButton;

namespace hl::gui {

// Only pointers to these classes are used below, so the bare names are enough here. A source file
// that calls into a panel includes that panel's own header.
class Console;
class DrawingPanel;
class HelpViewer;
class MaterialEditor;
class NodeEditor;
class NodeGraph;
class NodeListEditor;
class RenderBuffer;
class SnapshotsListEditor;
class TreeEditor;
class UndoToolButton;
namespace util {
class ProgressDialog;
}

/// The scene loads' progress in the window's modal progress dialog.
class SceneProgress : public hl::korvel_sdk::SceneProgress {
public:
    // The dialog is borrowed and not deleted here, so it has to stay alive while a load reports
    // progress. openPath does this by passing the window's progressDialog and keeping the
    // SceneProgress object on its stack around the load.
    explicit SceneProgress(util::ProgressDialog* dialog) : m_dialog(dialog) {}
    void onProgress(hl::String text, double fraction) override;

private:
    util::ProgressDialog* m_dialog;
};

/// The main window: it owns the engine and the scene it edits and renders, the panels docked
/// around the central render panel, the menus, tool bars and status bar, and the observers that
/// bring the engine's and the scene's events to the GUI thread.
class RenderWindow : public QMainWindow, public AppCtx {
    Q_OBJECT

public:
    RenderWindow(hl::Args* args, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~RenderWindow() override;

    // AppCtx
    hl::korvel_sdk::Scene scene() override;
    hl::korvel_sdk::Engine engine() override;
    // QWidget has a non-virtual window() of its own. This one hides it for callers that hold a
    // RenderWindow and answers with the window itself instead of searching the parents.
    QWidget* window() override { return this; }
    void exitFullScreen() override;
    void undo(uint64_t count) override;
    void redo(uint64_t count) override;
    hl::StringVector undoList() override;
    hl::StringVector redoList() override;
    // Panels go through the same slot as the window's own action, so a change to onRenderAction or
    // onIprAction applies to both ways in.
    void toggleRender() override { onRenderAction(); }
    void toggleIpr() override { onIprAction(); }
    bool hasCurrentPass() override;
    bool applyIprScale(int* x, int* y, int* w, int* h) override;
    void pickAt(int x, int y, bool extend) override;
    void onPicked(hl::korvel_sdk::Node object, hl::korvel_sdk::Node material, hl::String path,
                  uint64_t id, bool extend) override;
    void pickFocus(int x, int y) override;
    hl::math::VecT<3, float> selectedPosition() override;
    void dragAlongAxis(QPoint pixel, hl::math::VecT<3, float> origin,
                       hl::math::VecT<3, float> axis, float offset) override;
    void selectNode(hl::String name, hl::String ctx) override;
    hl::StringVector selectedNodes() override { return selection.dup(); }
    void showProgress(hl::String text, double fraction) override;

    // Files
    void rebuildFileMenu();
    void reloadColorConfig();
    // The definition names this parameter withWorld, because a parameter called selectWorld would
    // hide the method of that name which the body has to call.
    void resetPanels(bool selectWorld);
    void selectWorld();
    static bool isSceneFile(const hl::String& path);
    QString lastOpenedFile() const;
    void setLastOpenedFile(const QString& path);
    void addToRecentFiles();
    QStringList recentFiles() const;
    QStringList recentImportedFiles() const;

    // Rendering
    void updateRenderActions(int state);
    void shutdownEngine();
    bool confirmDiscard(QWidget* parent);
    bool confirmOverwrite(QWidget* parent);
    static bool outputsExist(hl::korvel_sdk::Scene scene);

    // Window state
    void updateTitle(bool modified);
    void updateUndoActions();
    void toggleAllPanels();
    void toggleFullScreen();

    // Handlers and checks
    void openStartupFile();
    void resetStatus();
    void disableRenderActions();
    void flashWarning(const QString& text);
    bool canStartRender(hl::korvel_sdk::Scene scene, bool ipr, QWidget* parent);
    bool startEngine();
    int askStopOrAbort(QWidget* parent);
    void createNodeFromMenu(hl::korvel_sdk::Node definition);
    void removeUnreferenced();

    // Help
    void printStartupReport();
    void showNodeLibraries();
    void simplifyWorld();

    /// The window's state as tests and panels read it.
    const hl::String& templateScenePath() const { return templatePath; }
    const hl::String& previewScene() const { return previewScenePath; }
    const hl::String& configFolder() const { return configDir; }
    hl::Path currentFile() const { return inputPath; }
    // Changes the path alone; the title, the recent files and the stored last-opened file are not
    // touched. If directOpen is on, the next openFile takes this path out of the window and opens
    // it without a file dialog.
    void setCurrentFile(const hl::Path& path) { inputPath = path; }
    bool isModified() const { return modified; }
    bool panelsAreHidden() const { return panelsHidden; }
    bool isShutDown() const { return shutDown; }
    bool opensDirectly() const { return directOpen; }
    // While this is on, newFile asks nothing before it replaces the scene, and openFile opens
    // currentFile() instead of showing the file dialog.
    void setDirectOpen(bool on) { directOpen = on; }
    // While this is on, openPath loads an archive without asking about a .ksx beside it, and it
    // does not grant leave to replace that file either. Leave is given only by an answer to the
    // question.
    void setNoArchiveQuestion(bool on) { noArchiveQuestion = on; }
    // The panel, menu and action getters return plain pointers that start out null, so a caller
    // that may run before the window is set up has to test them.
    RenderBuffer* renderPanel() const { return renderBuffer; }
    Console* consolePanel() const { return console; }
    TreeEditor* treePanel() const { return worldTree; }
    NodeListEditor* nodesPanel() const { return nodeList; }
    NodeListEditor* materialsPanel() const { return materialList; }
    NodeListEditor* texturesPanel() const { return textureList; }
    NodeListEditor* camerasPanel() const { return cameraList; }
    HelpViewer* helpPanel() const { return helpViewer; }
    NodeEditor* editorPanel() const { return nodeEditor; }
    NodeEditor* cameraPanel() const { return cameraEditor; }
    NodeEditor* settingsPanel() const { return settingsEditor; }
    MaterialEditor* materialPanel() const { return materialEditor; }
    QMenu* menuFile() const { return fileMenu; }
    QMenu* menuEdit() const { return editMenu; }
    QMenu* menuCreate() const { return createMenu; }
    QMenu* menuLayout() const { return layoutMenu; }
    QMenu* menuToolbars() const { return toolbarsMenu; }
    QMenu* menuHelp() const { return helpMenu; }
    QToolBar* toolBarFile() const { return fileToolBar; }
    QToolBar* toolBarLayout() const { return layoutToolBar; }
    QToolBar* toolBarRender() const { return renderToolBar; }
    QAction* actionRender() const { return renderAction; }
    QAction* actionIpr() const { return iprAction; }
    QAction* actionClearUndo() const { return clearUndoAction; }
    QAction* actionSave() const { return saveAction; }
    QAction* actionRemoveUnreferenced() const { return removeUnreferencedAction; }
    // Valid indexes are 0 to 2: 2 gives the third label, while 3 or -1 gives null. A valid index
    // also gives null as long as that label has not been created.
    QLabel* statusLabel(int i) const { return (i >= 0 && i < 3) ? statusLabels[i] : nullptr; }
    QLabel* warningText() const { return warningLabel; }
    // Points at a member of the window, so it must not be deleted or kept beyond the window's
    // life.
    EngineObserver* engineBridge() { return &engineObserver; }

public slots:
    void actionTriggered(QAction* action);
    void keyPressed(int key, bool altDown, bool shiftDown, bool ctrlDown, bool& accepted);
    // The file operations pass "new", "open", "reload", "save" or "saveas" and stop when this
    // returns false. It is asked before okToCloseFile, so a refusal spares the user the question
    // about unsaved changes.
    bool canProceedWith(QString action);
    bool okToCloseFile();
    void newFile();
    void openFile();
    void reloadFile();
    void openRecentFile(QString path);
    // newFile calls this on a freshly loaded scene, after trying to load its node definitions and
    // with the window's updates suspended.
    void createDefaultScene(hl::korvel_sdk::Scene scene);
    hl::korvel_sdk::NodeVector importModel(hl::String optionalFilePathModel, bool reimport);
    // openPath calls this with an empty scene already in the engine. A node that tests false means
    // that nothing was opened, and openPath then brings the earlier scene back.
    hl::korvel_sdk::Node openModel(hl::String path);
    // The two bool forms tell okToCloseFile whether closing may go on, so a cancelled or failed
    // save keeps the scene open. The void slots saveFile and saveFileAs drop the result.
    bool saveFileInternal();
    bool saveFileAsInternal();
    void saveFile();
    void saveFileAs();
    void editMenuOpening();
    void createMenuOpening();
    void showGuiHelp();
    void showCoreHelp();
    void showNodeDefHelp();
    void showSplashScreen();
    void closeEvent(QCloseEvent* ev) override;
    void onNodesSelected(hl::StringVector nodeNames, hl::String ctx);
    void onRenderAction();
    void onIprAction();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    /// Gives the engine back the scene an open that failed or was declined replaced; false when
    /// the engine did not take it. Virtual so that a test can make it fail.
    virtual bool giveSceneBack(hl::korvel_sdk::Scene kept);

private:
    void setUpRenderActions();
    void setUpMenus();
    void setUpToolBars();
    void setUpDocks();
    void setUpStatusBar();
    void connectEngine();
    void connectScene();
    void addDock(QDockWidget* dock, const char* objectName, QWidget* widget, double width,
                 Qt::DockWidgetArea area);
    void setActionState(QAction* action, const QIcon& icon, const QString& text, bool enabled);
    /// Opens the file as `openFile` does once it is chosen; true when it opened. Otherwise the
    /// window's file, title, scene and panels stay as they were.
    bool openPath(const hl::Path& path);
    void runFlagged(bool& flag, bool value, const std::function<void()>& body);
    QList<QDockWidget*> panelDocks() const;
    void frameSelection();
    /// Shows the node in an editor that otherwise only follows its own choices.
    static void recordInto(NodeEditor* editor, const hl::korvel_sdk::Node& node);

    // Engine and scene reactions
    void onStarting();
    void onStarted(QString pass);
    void onStatus(QString pass, QString text);
    void onError(QString pass, QString text);
    void onStopping(QString pass);
    void onStopped(QString pass);
    void onSceneLoaded(hl::korvel_sdk::Scene scene);
    void onSceneUnloaded(hl::korvel_sdk::Scene scene);
    void onProgress(QString pass, hl::korvel_sdk::Progress progress);
    void onImage(QString pass, QImage image);
    void onNodeChanged();
    void onInputConnected(hl::korvel_sdk::Input input);
    void onInputChanged(hl::korvel_sdk::Input input);
    void onInputAddedOrRemoved(hl::korvel_sdk::Input input);

    const char* geometryKey = "renderwindow.geo";
    const char* stateKey = "renderwindow.state";
    hl::StringVector nodeTypes;
    hl::StringVector materialTypes;
    hl::StringVector textureTypes;
    hl::StringVector cameraTypes;
    QPoint savedPos{0, 0};
    QSize savedSize;
    bool savedMaximized = false;
    bool savedPanelsHidden = false;
    hl::Args* args;
    hl::String configDir;
    hl::String previewDir;
    hl::String previewScenePath;
    hl::String userDir;
    hl::String templatePath;
    // True stands for edits not yet saved: okToCloseFile asks only then. openPath notes the value
    // before loading so that a failed open can show the same state again.
    bool modified = false;
    // Holds names and not nodes, so an entry has meaning only within the current scene.
    // resetPanels empties the list when the scene changes.
    hl::StringVector selection;
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* layoutMenu = nullptr;
    QMenu* toolbarsMenu = nullptr;
    QMenu* createMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QToolBar* fileToolBar = nullptr;
    QToolBar* layoutToolBar = nullptr;
    QToolBar* renderToolBar = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* clearUndoAction = nullptr;
    QAction* simplifyAction = nullptr;
    QAction* removeUnreferencedAction = nullptr;
    QAction* newAction = nullptr;
    QAction* openAction = nullptr;
    QAction* reloadAction = nullptr;
    QAction* importAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* newToolAction = nullptr;
    QAction* openToolAction = nullptr;
    QAction* reloadToolAction = nullptr;
    QAction* importToolAction = nullptr;
    QAction* saveToolAction = nullptr;
    QAction* saveAsToolAction = nullptr;
    QAction* loadLayoutAction = nullptr;
    QAction* saveLayoutAction = nullptr;
    QAction* togglePanelsAction = nullptr;
    QAction* toggleFullScreenAction = nullptr;
    QIcon renderIcons[2];
    QAction* renderAction = nullptr;
    QToolButton* renderButton = nullptr;
    QIcon iprIcons[2];
    QAction* iprAction = nullptr;
    QToolButton* iprButton = nullptr;
    QAction* guiDocsAction = nullptr;
    QAction* coreDocsAction = nullptr;
    QAction* nodeDefsAction = nullptr;
    QAction* hotkeysAction = nullptr;
    QAction* aboutAction = nullptr;
    // statusLabel() compares against a literal 3, so a change of this array's length needs the
    // same change there.
    QLabel* statusLabels[3] = {nullptr, nullptr, nullptr};
    QLabel* warningLabel = nullptr;
    // resetPanels tests the lists, editors, tree and graph for null before handing them a scene,
    // so it works without some of them.
    NodeListEditor* nodeList = nullptr;
    NodeListEditor* materialList = nullptr;
    NodeListEditor* textureList = nullptr;
    NodeListEditor* cameraList = nullptr;
    NodeEditor* nodeEditor = nullptr;
    NodeEditor* cameraEditor = nullptr;
    NodeEditor* settingsEditor = nullptr;
    MaterialEditor* materialEditor = nullptr;
    TreeEditor* worldTree = nullptr;
    NodeGraph* nodeGraph = nullptr;
    Console* console = nullptr;
    HelpViewer* helpViewer = nullptr;
    SnapshotsListEditor* snapshots = nullptr;
    QMainWindow* centralWindow = nullptr;
    QDockWidget* nodesDock = nullptr;
    QDockWidget* materialsDock = nullptr;
    QDockWidget* texturesDock = nullptr;
    QDockWidget* camerasDock = nullptr;
    QDockWidget* editorDock = nullptr;
    QDockWidget* cameraDock = nullptr;
    QDockWidget* materialDock = nullptr;
    QDockWidget* settingsDock = nullptr;
    QDockWidget* hierarchyDock = nullptr;
    QDockWidget* graphDock = nullptr;
    QDockWidget* consoleDock = nullptr;
    QDockWidget* helpDock = nullptr;
    QDockWidget* snapshotsDock = nullptr;
    bool panelsHidden = false;
    // Unlike most panels, this one is used in resetPanels without a null test, so it has to exist
    // before the first scene is opened or created.
    RenderBuffer* renderBuffer = nullptr;
    DrawingPanel* drawingPanel = nullptr;
    QDockWidget* drawingDock = nullptr;
    // Empty means that the scene has no file yet, and saving then goes through the file dialog.
    // After an open it is usually the scene's own location, or the archive's path when the archive
    // was unpacked into some other folder.
    hl::Path inputPath;
    // Starts as true, so a first newFile or openFile runs without questions and can take a path
    // set beforehand.
    bool directOpen = true;
    // Starts as true; openRecentFile, reloadFile and dropEvent hold it at false through a
    // FlagGuard local to the call, so the archive question can appear there.
    bool noArchiveQuestion = true;
    bool firstShow = true;
    // addToRecentFiles narrows this to int, so it has to stay within that range. When isDevA()
    // holds, 256 is used in its place.
    int64_t maxRecentFiles = 64;
    bool shutDown = false;
    /// The engine's errors while `startEngine` runs, for the box when the start fails.
    bool collectingStartErrors = false;
    QStringList startErrors;
    std::mutex shutdownMutex;
    UndoToolButton* undoButton = nullptr;
    UndoToolButton* redoButton = nullptr;
    // Members are destroyed in reverse order of declaration, so both observers below go before
    // this handle. Moving it beneath them would turn that round.
    hl::korvel_sdk::Engine engineHandle;
    EngineObserver engineObserver;
    SceneObserver sceneObserver;
    // openPath deletes the previous dialog and makes a new one for a scene file, so a closed
    // dialog lingers until the next such open. Code that deletes it elsewhere must set the pointer
    // to null, or that open would delete it twice.
    util::ProgressDialog* progressDialog = nullptr;
};

// The four window modes' classes: all behave as the render window.
class FramelessRenderWindow : public RenderWindow {
    Q_OBJECT
public:
    using RenderWindow::RenderWindow;
};
// Adds no behaviour and inherits the constructors. What differs is the type: Q_OBJECT gives it a
// meta-object of its own, so className() and qobject_cast can tell the modes apart.
class FramelessSceneWindow : public RenderWindow {
    Q_OBJECT
public:
    using RenderWindow::RenderWindow;
};
class FramelessNodeWindow : public RenderWindow {
    Q_OBJECT
public:
    using RenderWindow::RenderWindow;
};
class FramelessMaterialWindow : public RenderWindow {
    Q_OBJECT
public:
    using RenderWindow::RenderWindow;
};

}  // namespace hl::gui
