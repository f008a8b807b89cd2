/*
 * Builds the main window around one engine: the constructor makes the docks and panels, arranges
 * them, and last connects the engine and scene bridges to the window's slots. Engine callbacks
 * arrive through engineObserver as signals on the window's thread, where slots may touch widgets.
 * The render view sits in a nested main window that is the central widget, with the panels docked
 * around it. Developer mode decides whether the graph and drawing panels exist, and later code
 * tests their pointers. The window paints its own background because it declares itself opaque.
 */
#include "korvel_gui/windows/render_window.h"

#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QSettings>
#include <QToolBar>

#include "hl/fs.h"
#include "hl/log.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/drawing_panel.h"
#include "korvel_gui/panels/console.h"
#include "korvel_gui/panels/help_viewer.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/panels/node_graph.h"
#include "korvel_gui/panels/node_list_editor.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/panels/snapshots_list.h"
#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/windows/dev_switches.h"
#include "korvel_gui/windows/progress_dialog.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_sdk/preview.h"

namespace hl::gui {

RenderWindow::RenderWindow(hl::Args* commandLine, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      nodeTypes{"node"},
      materialTypes{"material"},
      textureTypes{"texture"},
      cameraTypes{"camera", "lens", "sensor", "lensfilter", "region", "tonemapping"},
      args(commandLine) {
    // Repeated calls do nothing, so it does not matter that the bridges register the types as
    // well.
    registerSdkMetaTypes();
    renderAction = new QAction(this);
    iprAction = new QAction(this);
    // The loop variable is a reference to the pointer, so each new label is stored in the array
    // itself.
    for (QLabel*& label : statusLabels) label = new QLabel(this);
    warningLabel = new QLabel(this);

    // The docks come before the panels because most panel constructors below take their dock as an
    // argument.
    nodesDock = new QDockWidget(tr("Nodes"), this);
    materialsDock = new QDockWidget(tr("Materials"), this);
    texturesDock = new QDockWidget(tr("Textures"), this);
    camerasDock = new QDockWidget(tr("Cameras"), this);
    editorDock = new QDockWidget(tr("Editor"), this);
    cameraDock = new QDockWidget(tr("Camera"), this);
    materialDock = new QDockWidget(tr("Material"), this);
    settingsDock = new QDockWidget(tr("Settings"), this);
    hierarchyDock = new QDockWidget(tr("Hierarchy"), this);
    graphDock = new QDockWidget(tr("Graph"), this);
    helpDock = new QDockWidget(tr("Help"), this);
    snapshotsDock = new QDockWidget(tr("Snapshots"), this);
    drawingDock = new QDockWidget(tr("Drawing Panel"), this);

    engineHandle.enableInteractiveMode();
    engineHandle.enableDisplayTransform();
    engineHandle.enableFileWatcher();

    // Both scopes of INI settings go to the config folder. QSettings objects that already exist
    // keep their old path, so this precedes the panels. If the folder can't be had, Qt's default
    // paths stay in force.
    if (hl::fs::getKorvelConfigDir(configDir, true)) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, toQString(configDir));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, toQString(configDir));
    }
    hl::fs::getKorvelPreviewDir(previewDir, true);
    previewScenePath = hl::korvel_sdk::previewPath();
    if (hl::fs::getKorvelUserDir(userDir, true)) {
        const hl::String candidate = hl::Path::join(userDir, "template.ksx");
        // templatePath is set only when the file is there, so a user without a template leaves it
        // untouched.
        if (hl::Path(candidate, true).isFile()) templatePath = candidate;
    }

    setUnifiedTitleAndToolBarOnMac(true);
    setAcceptDrops(true);

    const bool dev = util::isDevMode();
    nodeList = new NodeListEditor(this, QStringLiteral("Nodes"), nodeTypes, nodesDock);
    materialList =
        new NodeListEditor(this, QStringLiteral("Materials"), materialTypes, materialsDock);
    textureList = new NodeListEditor(this, QStringLiteral("Textures"), textureTypes, texturesDock);
    cameraList = new NodeListEditor(this, QStringLiteral("Cameras"), cameraTypes, camerasDock);
    nodeEditor = new NodeEditor(this, editorDock);
    cameraEditor = new NodeEditor(this, cameraDock);
    materialEditor = new MaterialEditor(this, materialDock);
    settingsEditor = new NodeEditor(this, settingsDock);
    worldTree = new TreeEditor(this, hierarchyDock);
    helpViewer = new HelpViewer(helpDock);
    snapshots = new SnapshotsListEditor(this, snapshotsDock);
    renderBuffer = new RenderBuffer(this, this);
    // Outside developer mode these two panels are not created; setUpDocks then hides their docks
    // and panelDocks leaves them out.
    if (dev) {
        nodeGraph = new NodeGraph(this, this);
        drawingPanel = new DrawingPanel(engineHandle, this);
    }
    materialEditor->setPreviewDir(previewDir);
    materialEditor->setPreviewPath(previewScenePath);

    // The order matters: addDock puts actions into layoutMenu and layoutToolBar, so both must
    // exist before setUpDocks runs, and setUpDocks needs the panels made above.
    setUpRenderActions();
    setUpMenus();
    setUpToolBars();
    setUpDocks();
    setUpStatusBar();

    if (args) inputPath = args->iPath();

    // The senders are of different classes and are held as plain QObject pointers, so the signal
    // is named by its text, which Qt resolves at run time. Each class must declare nodesSelected
    // with exactly these parameter types.
    for (QObject* source : std::initializer_list<QObject*>{nodeList, materialList, textureList,
                                                          cameraList, worldTree, renderBuffer})
        connect(source, SIGNAL(nodesSelected(hl::StringVector, hl::String)), this,
                SLOT(onNodesSelected(hl::StringVector, hl::String)));
    connect(renderAction, SIGNAL(triggered(bool)), this, SLOT(onRenderAction()));
    connect(iprAction, SIGNAL(triggered(bool)), this, SLOT(onIprAction()));
    // The last parameter is a reference through which the slot can answer the sender. That needs a
    // direct call, which the default connection makes when both objects live on one thread.
    connect(renderBuffer, SIGNAL(keyPressed(int, bool, bool, bool, bool&)), this,
            SLOT(keyPressed(int, bool, bool, bool, bool&)));
    // The bridges are connected last, so that the slots find the panels, docks and labels already
    // in place.
    connectEngine();
    connectScene();
}

RenderWindow::~RenderWindow() {
    // The engine is shut down first, while the widgets and bridges that its callbacks feed still
    // exist.
    shutdownEngine();
    delete progressDialog;
}

void RenderWindow::connectEngine() {
    // A callback from another thread that arrives before the connects below is not lost: its
    // signal is emitted only when the event queue is served, after this method has returned.
    engineHandle.subscribe(&engineObserver);
    EngineObserver* o = &engineObserver;
    connect(o, &EngineObserver::starting, this, &RenderWindow::onStarting);
    connect(o, &EngineObserver::stopped, this, &RenderWindow::onStopped);
    connect(o, &EngineObserver::sceneLoaded, this, &RenderWindow::onSceneLoaded);
    connect(o, &EngineObserver::sceneUnloaded, this, &RenderWindow::onSceneUnloaded);
    connect(o, &EngineObserver::progress, this, &RenderWindow::onProgress);
    connect(o, &EngineObserver::image, this, &RenderWindow::onImage);
    connect(o, &EngineObserver::stopping, this, &RenderWindow::onStopping);
    connect(o, &EngineObserver::started, this, &RenderWindow::onStarted);
    connect(o, &EngineObserver::status, this, &RenderWindow::onStatus);
    connect(o, &EngineObserver::error, this, &RenderWindow::onError);
}

// Connects only the bridge to the window. Unlike connectEngine it subscribes to nothing, so these
// slots stay silent until sceneObserver is subscribed to a scene.
void RenderWindow::connectScene() {
    SceneObserver* o = &sceneObserver;
    connect(o, &SceneObserver::nodeAdded, this, &RenderWindow::onNodeChanged);
    connect(o, &SceneObserver::nodeRemoved, this, &RenderWindow::onNodeChanged);
    connect(o, &SceneObserver::nodeRenamed, this, &RenderWindow::onNodeChanged);
    connect(o, &SceneObserver::inputConnected, this, &RenderWindow::onInputConnected);
    connect(o, &SceneObserver::inputChanged, this, &RenderWindow::onInputChanged);
    connect(o, &SceneObserver::inputAdded, this, &RenderWindow::onInputAddedOrRemoved);
    connect(o, &SceneObserver::inputRemoved, this, &RenderWindow::onInputAddedOrRemoved);
}

void RenderWindow::addDock(QDockWidget* dock, const char* objectName, QWidget* widget,
                           double width, Qt::DockWidgetArea area) {
    // QMainWindow finds docks by object name when it saves or restores a layout, so names must be
    // unique, and changing one detaches it from layouts saved earlier.
    dock->setObjectName(QString::fromLatin1(objectName));
    dock->setWidget(widget);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    // The width is given in base units, so it scales with the interface: 11 units of 20 pixels
    // make 220.
    dock->setMinimumWidth(static_cast<int>(width * util::baseUnit()));
    addDockWidget(area, dock);
    // The menu and the toolbar share the dock's one toggle action, so their check marks stay in
    // step with the dock's visibility.
    layoutMenu->addAction(dock->toggleViewAction());
    layoutToolBar->addAction(dock->toggleViewAction());
}

void RenderWindow::setUpDocks() {
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks | GroupedDragging);
    setDockNestingEnabled(true);
    // With the corners given to the sides, the left and right areas run the full height and the
    // top and bottom areas fit between them.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    const bool dev = util::isDevMode();

    centralWindow = new QMainWindow(this);
    centralWindow->setObjectName(QStringLiteral("_centralWidget"));
    centralWindow->setCentralWidget(renderBuffer);
    // A QMainWindow is a separate top-level window by default, even with a parent. Clearing the
    // flags makes it an ordinary child that can be embedded.
    centralWindow->setWindowFlags(Qt::WindowFlags());
    setCentralWidget(centralWindow);

    consoleDock = new QDockWidget(tr("Console"), centralWindow);
    consoleDock->setObjectName(QStringLiteral("_consoleDock"));
    const auto warn = [this](const QString& text) { flashWarning(text); };
    console = new Console(this, warn, warn, this);
    consoleDock->setWidget(console);
    consoleDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    layoutMenu->addAction(consoleDock->toggleViewAction());
    layoutToolBar->addAction(consoleDock->toggleViewAction());
    centralWindow->addDockWidget(Qt::BottomDockWidgetArea, consoleDock);

    addDock(nodesDock, "_nodeList", nodeList, 11, Qt::BottomDockWidgetArea);
    addDock(materialsDock, "_materialList", materialList, 11, Qt::RightDockWidgetArea);
    addDock(texturesDock, "_textureList", textureList, 11, Qt::BottomDockWidgetArea);
    addDock(camerasDock, "_cameraList", cameraList, 11, Qt::BottomDockWidgetArea);
    addDock(hierarchyDock, "_worldTree", worldTree, 35, Qt::LeftDockWidgetArea);
    addDock(editorDock, "_nodeEditor", nodeEditor, 35, Qt::RightDockWidgetArea);
    addDock(cameraDock, "_cameraEditor", cameraEditor, 35, Qt::LeftDockWidgetArea);
    addDock(materialDock, "_materialEditor", materialEditor, 35, Qt::RightDockWidgetArea);
    addDock(settingsDock, "_settingsEditor", settingsEditor, 35, Qt::LeftDockWidgetArea);
    addDock(helpDock, "_helpViewer", helpViewer, 18, Qt::BottomDockWidgetArea);
    if (dev) {
        addDock(graphDock, "_nodeGraph", nodeGraph, 18, Qt::BottomDockWidgetArea);
        addDock(drawingDock, "_drawingPanel", drawingPanel, 18, Qt::RightDockWidgetArea);
    } else {
        // A dock never added to the window would paint over its menu bar.
        graphDock->hide();
        drawingDock->hide();
    }
    // This dock is not added to the window in either mode, so it is hidden like the two above.
    snapshotsDock->hide();

    // Qt no longer clears the background of an opaque widget, so paintEvent must fill every
    // exposed area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoChildEventsFromChildren);
    setAttribute(Qt::WA_NoChildEventsForParent);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    // Takes AnimatedDocks back out of the options set at the top of this method.
    setAnimated(false);
    setWindowState(Qt::WindowMaximized);

    // Each call places a dock relative to another, so the order shapes the layout. The camera dock
    // goes below the hierarchy first, and only then do the settings join it as a tab.
    splitDockWidget(hierarchyDock, cameraDock, Qt::Vertical);
    tabifyDockWidget(cameraDock, settingsDock);
    splitDockWidget(materialsDock, materialDock, Qt::Vertical);
    if (dev) tabifyDockWidget(materialDock, drawingDock);
    tabifyDockWidget(materialDock, editorDock);
    tabifyDockWidget(texturesDock, consoleDock);
    if (dev) tabifyDockWidget(graphDock, consoleDock);
    splitDockWidget(consoleDock, texturesDock, Qt::Horizontal);
    splitDockWidget(camerasDock, texturesDock, Qt::Horizontal);
    tabifyDockWidget(texturesDock, nodesDock);
    tabifyDockWidget(consoleDock, helpDock);
    materialDock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

// Gives eleven docks, or thirteen when both developer panels exist; the snapshots dock is not
// among them. Call it after setUpDocks, which creates consoleDock.
QList<QDockWidget*> RenderWindow::panelDocks() const {
    QList<QDockWidget*> docks{nodesDock,     materialsDock, texturesDock, camerasDock,
                              editorDock,    cameraDock,    materialDock, settingsDock,
                              hierarchyDock, consoleDock,   helpDock};
    if (nodeGraph) docks << graphDock;
    if (drawingPanel) docks << drawingDock;
    return docks;
}

// The engine is asked on each call and the window keeps no copy here, so the answer follows the
// engine's current scene.
hl::korvel_sdk::Scene RenderWindow::scene() { return engineHandle.scene(); }

hl::korvel_sdk::Engine RenderWindow::engine() { return engineHandle; }

void SceneProgress::onProgress(hl::String text, double fraction) {
    if (!m_dialog) return;
    m_dialog->setText(toQString(text));
    // A negative fraction becomes -1, the dialog's busy value. Otherwise 0.5 gives 49 and 1.0
    // gives 99, so in a range of 0 to 100 a finished step stays below the maximum, where
    // QProgressDialog by default resets and hides itself.
    m_dialog->setValue(fraction < 0 ? -1 : static_cast<int>(fraction * 99));
}

void RenderWindow::paintEvent(QPaintEvent* event) {
    // The window is opaque to Qt: what it leaves unpainted keeps whatever was there before, so
    // the background of every exposed area comes first, then what the base class draws.
    QPainter painter(this);
    for (const QRect& rect : event->region()) painter.fillRect(rect, palette().window());
    // Two painters may not be active on one widget, so this one ends before the base class paints.
    painter.end();
    QMainWindow::paintEvent(event);
}

}  // namespace hl::gui
