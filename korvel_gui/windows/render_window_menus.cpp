// The main window's render actions, menus, tool bars and status bar, made once at construction
// (the File menu again whenever a recent list changes).
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/undo_tool_button.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/hotkeys_dialog.h"
#include "korvel_gui/windows/layout_file.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/render_window.h"

namespace hl::gui {

namespace {

// Loading and saving a layout both pass this one number, so the two stay in step when it is
// changed.
constexpr int kLayoutVersion = 2;

// Shows only the file name: number 3 with /work/room.abc gives "3. room.abc". Two files of the
// same name in different folders look alike here and are told apart by the path in the status tip.
QString recentEntryText(int64_t number, const QString& path) {
    return QStringLiteral("%1. %2").arg(number).arg(QFileInfo(path).fileName());
}

}  // namespace

// Sets the flag for the length of the body and then puts back the value it had before, not a fixed
// default, so calls can be nested and a value set by openStartupFile is kept. The body must do its
// work before returning; anything it defers would see the restored flag.
void RenderWindow::runFlagged(bool& flag, bool value, const std::function<void()>& body) {
    const bool saved = flag;
    flag = value;
    body();
    flag = saved;
}

void RenderWindow::setUpRenderActions() {
    // Index 0 holds the start icon and index 1 the stop icon, the order updateRenderActions relies
    // on. They have to be loaded before the call at the end, which puts the start icons on the
    // actions and also updates the render buffer's buttons, so the buffer must already exist.
    renderIcons[0].addFile(QStringLiteral(":res/render-start.svg"));
    renderIcons[1].addFile(QStringLiteral(":res/render-stop.svg"));
    iprIcons[0].addFile(QStringLiteral(":res/ipr-start.svg"));
    iprIcons[1].addFile(QStringLiteral(":res/ipr-stop.svg"));
    renderAction->setIconVisibleInMenu(false);
    iprAction->setIconVisibleInMenu(false);
    // The actions are also the window's, so their keys work with the Render tool bar hidden.
    addAction(renderAction);
    addAction(iprAction);
    updateRenderActions(0);
}

// Must run before setUpToolBars, because the Toolbars submenu is created empty here and filled
// there with the bars' own toggle actions.
void RenderWindow::setUpMenus() {
    fileMenu = menuBar()->addMenu(tr("&File"));
    // The File menu is built by its own method, since it alone is made again later; the menu
    // object stays and only its entries change.
    rebuildFileMenu();

    editMenu = menuBar()->addMenu(tr("&Edit"));
    undoAction = editMenu->addAction(tr("&Undo"));
    undoAction->setShortcut(QKeySequence::Undo);
    // The menu entries go one step at a time.
    connect(undoAction, &QAction::triggered, this, [this] { undo(1); });
    redoAction = editMenu->addAction(tr("&Redo"));
    redoAction->setShortcut(QKeySequence::Redo);
    connect(redoAction, &QAction::triggered, this, [this] { redo(1); });
    clearUndoAction = editMenu->addAction(tr("Clear Undo"));
    clearUndoAction->setEnabled(false);
    connect(clearUndoAction, &QAction::triggered, this, [this] {
        // Clearing the history cannot itself be undone, so it is confirmed first. Refreshing the
        // undo actions afterwards makes them match the emptied history.
        if (!util::askQuestion(QStringLiteral("Clear Undo"),
                               QStringLiteral("This action cannot be undone, do you wish to proceed?"),
                               QStringLiteral("Yes"), QStringLiteral("No"), true, this, true))
            return;
        scene().clearUndo();
        updateUndoActions();
    });
    editMenu->addSeparator();
    simplifyAction = editMenu->addAction(QStringLiteral("Simplify world"));
    simplifyAction->setShortcut(QKeySequence(QStringLiteral("ALT+S")));
    connect(simplifyAction, &QAction::triggered, this, [this] { simplifyWorld(); });
    removeUnreferencedAction = editMenu->addAction(QStringLiteral("Remove Unreferenced"));
    // ALT+R stays the render action's.
    removeUnreferencedAction->setShortcut(QKeySequence(QStringLiteral("ALT+U")));
    connect(removeUnreferencedAction, &QAction::triggered, this, [this] { removeUnreferenced(); });
    // This form of connect looks the slot up by its text at run time: renaming editMenuOpening or
    // dropping it from the slots still compiles, and the entry would then no longer be refreshed.
    connect(editMenu, SIGNAL(aboutToShow()), this, SLOT(editMenuOpening()));

    createMenu = menuBar()->addMenu(tr("&Create"));
    // The entry only keeps the menu from being empty before its first opening; createMenuOpening
    // clears it together with everything else.
    createMenu->addAction(QStringLiteral("macos_needs_this"));
    connect(createMenu, SIGNAL(aboutToShow()), this, SLOT(createMenuOpening()));
    // The render actions get their keys here although they are not put in any of these menus. The
    // keys work because setUpRenderActions has added both actions to the window itself.
    iprAction->setShortcut(QKeySequence(QStringLiteral("ALT+I")));
    renderAction->setShortcut(QKeySequence(QStringLiteral("ALT+R")));

    layoutMenu = menuBar()->addMenu(tr("&Layout"));
    toolbarsMenu = layoutMenu->addMenu(tr("&Toolbars"));
    loadLayoutAction = layoutMenu->addAction(tr("&Load Layout"));
    connect(loadLayoutAction, &QAction::triggered, this,
            [this] { util::loadLayout(this, kLayoutVersion, QString()); });
    saveLayoutAction = layoutMenu->addAction(tr("&Save Layout"));
    connect(saveLayoutAction, &QAction::triggered, this,
            [this] { util::saveLayout(this, kLayoutVersion, QString()); });
    togglePanelsAction = layoutMenu->addAction(tr("Toggle All Panels"));
    // A bare letter with no modifier works throughout the window, unless the widget with the
    // focus, such as a text field, takes the key for itself. The same holds for F below.
    togglePanelsAction->setShortcut(QKeySequence(QStringLiteral("D")));
    connect(togglePanelsAction, &QAction::triggered, this, [this] { toggleAllPanels(); });
    toggleFullScreenAction = layoutMenu->addAction(tr("Toggle Full-screen"));
    toggleFullScreenAction->setShortcut(QKeySequence(QStringLiteral("F")));
    connect(toggleFullScreenAction, &QAction::triggered, this, [this] { toggleFullScreen(); });

    helpMenu = menuBar()->addMenu(tr("&Help"));
    // Makes a Help entry with its key and handler in one step. The window is the context of the
    // connection, so the handler is not called after the window is gone. The action is returned
    // for callers that keep it; Node Libraries has no member for it and ignores the result.
    const auto addHelp = [this](const QString& text, const char* key, auto body) {
        QAction* action = helpMenu->addAction(text);
        action->setShortcut(QKeySequence(QString::fromLatin1(key)));
        connect(action, &QAction::triggered, this, body);
        return action;
    };
    guiDocsAction = addHelp(tr("&GUI Docs"), "ALT+G", [this] { showGuiHelp(); });
    // Not ALT+C nor ALT+H: those open the Create and Help menus.
    coreDocsAction = addHelp(tr("&Core Docs"), "ALT+O", [this] { showCoreHelp(); });
    nodeDefsAction = addHelp(tr("&Node Definitions"), "ALT+D", [this] { showNodeDefHelp(); });
    addHelp(tr("Node Libraries"), "ALT+N", [this] { showNodeLibraries(); });
    helpMenu->addSeparator();
    hotkeysAction = addHelp(tr("&Hotkeys Info"), "ALT+K", [this] {
        // The navigation mode is read each time the dialog opens, so it shows the scene's present
        // setting. A scene without a settings node gives an empty mode.
        hl::korvel_sdk::Node settings = scene().settings(false);
        const hl::String mode = settings ? settings.input("iprNavigation").asString() : "";
        HotkeysDialog dialog(mode, this);
        // The dialog lives on the stack, which works because exec() does not return until it is
        // closed.
        dialog.exec();
    });
    helpMenu->addSeparator();
    aboutAction = addHelp(tr("&About Korvel"), "ALT+A", [this] { showSplashScreen(); });
}

void RenderWindow::setUpToolBars() {
    fileToolBar = addToolBar(tr("File"));
    // QMainWindow recognises tool bars by object name when it saves and restores its state, so
    // renaming one would make stored layouts lose that bar's place.
    fileToolBar->setObjectName(QStringLiteral("FileToolBar"));
    renderToolBar = addToolBar(tr("&Render"));
    renderToolBar->setObjectName(QStringLiteral("RenderToolBar"));
    layoutToolBar = addToolBar(tr("&Layout"));
    layoutToolBar->setObjectName(QStringLiteral("LayoutToolBar"));

    // The bar has its own actions and does not share the File menu's, because rebuildFileMenu
    // replaces those each time it runs while these last as long as the bar.
    newToolAction = fileToolBar->addAction(tr("New"));
    connect(newToolAction, &QAction::triggered, this,
            [this] { runFlagged(noArchiveQuestion, true, [this] { newFile(); }); });
    openToolAction = fileToolBar->addAction(tr("Open"));
    connect(openToolAction, &QAction::triggered, this,
            [this] { runFlagged(noArchiveQuestion, false, [this] { openFile(); }); });
    reloadToolAction = fileToolBar->addAction(tr("Reload"));
    connect(reloadToolAction, &QAction::triggered, this,
            [this] { runFlagged(noArchiveQuestion, false, [this] { reloadFile(); }); });
    importToolAction = fileToolBar->addAction(tr("Import"));
    connect(importToolAction, &QAction::triggered, this, [this] {
        runFlagged(noArchiveQuestion, false, [this] { importModel(hl::String(), false); });
    });
    fileToolBar->addSeparator();
    saveToolAction = fileToolBar->addAction(tr("Save"));
    connect(saveToolAction, &QAction::triggered, this, [this] { saveFile(); });
    saveAsToolAction = fileToolBar->addAction(tr("Save As"));
    connect(saveAsToolAction, &QAction::triggered, this, [this] { saveFileAs(); });
    fileToolBar->addSeparator();
    // The second argument tells the two buttons apart: false for undo, true for redo.
    undoButton = new UndoToolButton(this, false, this);
    redoButton = new UndoToolButton(this, true, this);
    fileToolBar->addWidget(undoButton);
    fileToolBar->addWidget(redoButton);

    renderToolBar->hide();
    renderToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    renderToolBar->setIconSize(QSize(80, 17));
    renderToolBar->addAction(renderAction);
    renderToolBar->addSeparator();
    renderToolBar->addAction(iprAction);
    // A tool button exists only once its action has been added to the bar, so the lookup has to
    // follow the addAction calls. It can still give null, hence the checks below.
    renderButton = qobject_cast<QToolButton*>(renderToolBar->widgetForAction(renderAction));
    iprButton = qobject_cast<QToolButton*>(renderToolBar->widgetForAction(iprAction));
    if (renderButton) {
        renderButton->setMaximumWidth(80);
        // With click focus the button can be reached by mouse but is skipped when tabbing through
        // the window.
        renderButton->setFocusPolicy(Qt::ClickFocus);
    }
    if (iprButton) {
        iprButton->setMaximumWidth(55);
        iprButton->setFocusPolicy(Qt::ClickFocus);
    }

    // These are the bars' own toggle actions, so the check marks follow the real visibility, also
    // when a bar is hidden by Hide All or by its own context menu.
    toolbarsMenu->addAction(fileToolBar->toggleViewAction());
    toolbarsMenu->addAction(layoutToolBar->toggleViewAction());
    toolbarsMenu->addAction(renderToolBar->toggleViewAction());
    toolbarsMenu->addSeparator();
    QAction* hideAll = toolbarsMenu->addAction(tr("&Hide All"));
    // The action is its own context object, so the connection ends with it; the bars are looked up
    // through the window at the moment of the click.
    connect(hideAll, &QAction::triggered, hideAll, [this] {
        for (QToolBar* bar : {fileToolBar, layoutToolBar, renderToolBar}) bar->hide();
    });
    QAction* showAll = toolbarsMenu->addAction(tr("&Show All"));
    connect(showAll, &QAction::triggered, showAll, [this] {
        for (QToolBar* bar : {fileToolBar, layoutToolBar, renderToolBar}) bar->show();
    });
}

void RenderWindow::setUpStatusBar() {
    // The shared name is given to all four labels first, and the warning label then gets its own.
    // Swapping the two steps would leave it with the common name and the common style.
    for (QLabel* label : {statusLabels[0], statusLabels[1], statusLabels[2], warningLabel}) {
        label->setMargin(0);
        label->setObjectName(QStringLiteral("StatusBarLabel"));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    warningLabel->setObjectName(QStringLiteral("StatusBarWarningLabel"));
    // Minimum widths in pixels, one for each of the three labels by index; a longer text can still
    // widen its label.
    const int widths[3] = {120, 16, 80};
    for (int i = 0; i < 3; ++i) {
        statusLabels[i]->setMinimumWidth(widths[i]);
        // Permanent widgets sit at the right and stay visible while a message is shown, whereas a
        // widget added with addWidget, like the warning label, can be covered by one.
        statusBar()->addPermanentWidget(statusLabels[i], 0);
    }
    statusBar()->addWidget(warningLabel, 0);
    statusBar()->setContentsMargins(0, 0, 4, 0);
    statusBar()->setSizeGripEnabled(false);
    // No timeout is given, so the text stays until another message or a menu entry's status tip
    // takes its place.
    statusBar()->showMessage(QStringLiteral("Ready."));
}

void RenderWindow::rebuildFileMenu() {
    // Clearing deletes the entries that belong to the menu, which is why each action member is
    // assigned again below. A pointer to one of them that was copied elsewhere does not survive a
    // rebuild.
    fileMenu->clear();
    newAction = fileMenu->addAction(tr("&New"));
    newAction->setShortcut(QKeySequence::New);
    connect(newAction, &QAction::triggered, this,
            [this] { runFlagged(noArchiveQuestion, true, [this] { newFile(); }); });
    openAction = fileMenu->addAction(tr("&Open"));
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, this,
            [this] { runFlagged(noArchiveQuestion, false, [this] { openFile(); }); });
    reloadAction = fileMenu->addAction(tr("&Reload"));
    reloadAction->setShortcut(QKeySequence(QStringLiteral("CTRL+R")));
    reloadAction->setStatusTip(QStringLiteral("Reload the current scene file."));
    connect(reloadAction, &QAction::triggered, this,
            [this] { runFlagged(noArchiveQuestion, false, [this] { reloadFile(); }); });
    fileMenu->addSeparator();
    importAction = fileMenu->addAction(tr("&Import"));
    importAction->setShortcut(QKeySequence(QStringLiteral("CTRL+I")));
    importAction->setToolTip(QStringLiteral("Import one or more 3D files."));
    importAction->setStatusTip(QStringLiteral("Import one or more 3D files."));
    connect(importAction, &QAction::triggered, this, [this] { importModel(hl::String(), false); });
    const QStringList imported = recentImportedFiles();
    // With no earlier imports the submenu is left out altogether.
    if (!imported.isEmpty()) {
        QMenu* recentImports = fileMenu->addMenu(QStringLiteral("Import Recent..."));
        int64_t number = 1;
        for (const QString& path : imported) {
            // The entry text comes from the path as stored, while the status tip and the import
            // use the canonical form. The lambda holds its own copy of it, so it does not depend
            // on the loop or the list after this method returns.
            const QString canonical = toQString(hl::Path::canonical(toHlString(path)));
            QAction* action = recentImports->addAction(recentEntryText(number++, path));
            action->setStatusTip(QStringLiteral("Import ") + canonical + QStringLiteral("."));
            connect(action, &QAction::triggered, this,
                    [this, canonical] { importModel(toHlString(canonical), true); });
        }
    }
    fileMenu->addSeparator();
    saveAction = fileMenu->addAction(tr("&Save"));
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, [this] { saveFile(); });
    saveAsAction = fileMenu->addAction(tr("Save &As"));
    saveAsAction->setShortcut(QKeySequence(QStringLiteral("CTRL+SHIFT+S")));
    connect(saveAsAction, &QAction::triggered, this, [this] { saveFileAs(); });
    fileMenu->addSeparator();
    const QStringList recent = recentFiles();
    if (!recent.isEmpty()) {
        QMenu* target = fileMenu;
        int64_t number = 1;
        for (const QString& path : recent) {
            // The check comes before the number is raised, so entries 1 to 5 stand in the File
            // menu itself and the sixth opens the submenu. With eight recent files, 6, 7 and 8 go
            // under "More...", numbered on without a restart.
            if (number == 6) target = fileMenu->addMenu(QStringLiteral("More..."));
            const QString canonical = toQString(hl::Path::canonical(toHlString(path)));
            QAction* action = target->addAction(recentEntryText(number++, path));
            action->setStatusTip(QStringLiteral("Open ") + canonical + QStringLiteral("."));
            connect(action, &QAction::triggered, this,
                    [this, canonical] { openRecentFile(canonical); });
        }
        // Added only after recent entries; with an empty list the separator after Save As already
        // sets Quit apart, and a second one would follow it directly.
        fileMenu->addSeparator();
    }
    quitAction = fileMenu->addAction(tr("&Quit"));
    quitAction->setShortcut(QKeySequence::Quit);
    quitAction->setStatusTip(QStringLiteral("Close Korvel."));
    // Quitting goes through close() and so through closeEvent, which asks about a running render
    // and the open file before anything is shut down.
    connect(quitAction, &QAction::triggered, this, [this] { close(); });
}

}  // namespace hl::gui
