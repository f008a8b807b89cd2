// The main window: its docks, menus, tool bars and status bar as built, and what its first show
// opens.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <fstream>

#include "korvel_gui/panels/material_editor.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_sdk/node.h"
#include "tests/korvel_gui/support/child_process.h"
#include "tests/korvel_gui/support/menu_lines.h"
#include "tests/korvel_gui/support/render_window_fixture.h"

namespace {

using korvel_gui_test::RenderWindowFixture;

// The width is given in multiples of the base unit and cut to whole pixels. With a base unit of
// 13.3, for example, 35 units make 465.5 and the dock's minimum is 465.
struct DockRow {
    const char* objectName;
    Qt::DockWidgetArea area;
    double units;
};

// Keeps the order of the actions. A separator contributes its text too, normally an empty string,
// so the result has as many entries as the input.
QStringList toggleTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* a : actions) texts << a->text();
    return texts;
}

TEST_F(RenderWindowFixture, DocksHaveTheirNamesAreasAndWidths) {
    makeWindow();
    const DockRow rows[] = {
        {"_nodeList", Qt::BottomDockWidgetArea, 11},   {"_materialList", Qt::RightDockWidgetArea, 11},
        {"_textureList", Qt::BottomDockWidgetArea, 11}, {"_cameraList", Qt::BottomDockWidgetArea, 11},
        {"_worldTree", Qt::LeftDockWidgetArea, 35},     {"_helpViewer", Qt::BottomDockWidgetArea, 18},
        {"_nodeEditor", Qt::RightDockWidgetArea, 35},   {"_cameraEditor", Qt::LeftDockWidgetArea, 35},
        {"_settingsEditor", Qt::LeftDockWidgetArea, 35},
        {"_materialEditor", Qt::RightDockWidgetArea, 35},
    };
    // Read at run time because the expected widths scale with it; fixed pixel numbers would tie
    // the test to one base unit.
    const double u = hl::gui::util::baseUnit();
    for (const DockRow& row : rows) {
        auto* dock = window->findChild<QDockWidget*>(QString::fromLatin1(row.objectName));
        // Ends the test at the first dock not found, since the following lines use the pointer;
        // the object name in the message tells which row it was.
        ASSERT_NE(dock, nullptr) << row.objectName;
        EXPECT_EQ(window->dockWidgetArea(dock), row.area) << row.objectName;
        EXPECT_EQ(dock->minimumWidth(), static_cast<int>(row.units * u)) << row.objectName;
        EXPECT_TRUE(dock->widget()) << row.objectName;
    }
    // The central widget is itself a QMainWindow nested in the outer one, so it is looked up by
    // that type and must also be what the outer window returns.
    auto* central = window->findChild<QMainWindow*>(QStringLiteral("_centralWidget"));
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(window->centralWidget(), central);
    auto* console = window->findChild<QDockWidget*>(QStringLiteral("_consoleDock"));
    ASSERT_NE(console, nullptr);

    // Tab groups: textures with nodes, console with help.
    auto* textures = window->findChild<QDockWidget*>(QStringLiteral("_textureList"));
    auto* nodes = window->findChild<QDockWidget*>(QStringLiteral("_nodeList"));
    auto* help = window->findChild<QDockWidget*>(QStringLiteral("_helpViewer"));
    // tabifiedDockWidgets leaves out the dock it is asked about, so membership is tested with the
    // other one of the pair.
    EXPECT_TRUE(window->tabifiedDockWidgets(textures).contains(nodes));
    EXPECT_TRUE(window->tabifiedDockWidgets(console).contains(help));
    auto* camera = window->findChild<QDockWidget*>(QStringLiteral("_cameraEditor"));
    auto* settings = window->findChild<QDockWidget*>(QStringLiteral("_settingsEditor"));
    // The camera and settings editors are a further tab group, in the left area.
    EXPECT_TRUE(window->tabifiedDockWidgets(camera).contains(settings));

    // Outside developer mode neither developer panel is offered.
    const QStringList toggles = toggleTexts(window->menuLayout()->actions());
    EXPECT_FALSE(toggles.contains(QStringLiteral("Graph")));
    EXPECT_FALSE(toggles.contains(QStringLiteral("Drawing Panel")));
    // An entry that must be there: without it, the two checks above would also pass on an empty
    // menu.
    EXPECT_TRUE(toggles.contains(QStringLiteral("Hierarchy")));
    EXPECT_FALSE(toggleTexts(window->toolBarLayout()->actions()).contains(QStringLiteral("Graph")));
}

TEST_F(RenderWindowFixture, MaterialEditorDocksUnderTheMaterialsAndShowsTheChosenOne) {
    // Done before the window is made, so that no preview scene takes the place of the default one
    // at the first show.
    breakPreviewScene();
    makeWindow();
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("_materialEditor"));
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->widget(), window->materialPanel());
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Material"));
    // With Ignored in both directions the dock's size hint does not count, so its contents cannot
    // claim extra room from the neighbouring docks.
    EXPECT_EQ(dock->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(dock->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    auto* materials = window->findChild<QDockWidget*>(QStringLiteral("_materialList"));
    auto* editor = window->findChild<QDockWidget*>(QStringLiteral("_nodeEditor"));
    // Compares the whole list, so a further tab in the group fails too. The drawing panel joins it
    // in developer mode, which is off here.
    EXPECT_EQ(window->tabifiedDockWidgets(dock), QList<QDockWidget*>{editor});
    // The title of the group's tab in front; empty while the group has no tab bar.
    auto frontTab = [&] {
        // A main window makes its tab bars itself, one for each group, and gives no direct access
        // to them. The right one is therefore recognised by its set of titles.
        for (const QTabBar* bar : window->findChildren<QTabBar*>()) {
            QStringList titles;
            for (int i = 0; i < bar->count(); ++i) titles << bar->tabText(i);
            // Sorting makes the match independent of the tab order: "Material", "Editor" and
            // "Editor", "Material" both count.
            titles.sort();
            if (titles == QStringList{"Editor", "Material"} && bar->currentIndex() >= 0)
                return bar->tabText(bar->currentIndex());
        }
        return QString();
    };
    // The materials list stands alone, not as a tab, which the position checks further down depend
    // on.
    EXPECT_TRUE(window->tabifiedDockWidgets(materials).isEmpty());
    EXPECT_TRUE(toggleTexts(window->menuLayout()->actions()).contains(QStringLiteral("Material")));
    EXPECT_TRUE(
        toggleTexts(window->toolBarLayout()->actions()).contains(QStringLiteral("Material")));

    // Shown: the material tab group stands below the Materials list, in the same column.
    showAndOpen();
    // Layout and tab bar take shape while events are processed, so geometry read straight after
    // the show could be stale.
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return !materials->visibleRegion().isEmpty() && !frontTab().isEmpty(); }));
    // The dock behind the front tab is not laid out on screen, so the geometry of the one in front
    // is measured, whichever it is.
    const QWidget* shown = frontTab() == dock->windowTitle() ? dock : editor;
    EXPECT_LE(materials->geometry().bottom(), shown->geometry().top());
    // Together with the next line this tests that two horizontal spans overlap. Spans 700 to 1000
    // and 690 to 1000 pass both; 700 to 1000 against 0 to 300 fails here, as 700 is not less than
    // 300.
    EXPECT_LT(materials->geometry().left(), shown->geometry().right());
    EXPECT_LT(shown->geometry().left(), materials->geometry().right());

    // A material chosen in the list shows in the editor, whose tab comes to the front; any other
    // node brings the node editor's tab forward.
    pickNewMaterial("red");
    // The choice travels from the list to the editor through the event loop, hence the wait; the
    // front tab is checked once the material has arrived.
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return window->materialPanel()->material().name() == hl::String("red"); }, 30000));
    EXPECT_EQ(frontTab().toStdString(), "Material");
    // The world is a transform, not a material: it must bring the other tab forward without
    // clearing the material editor.
    window->onNodesSelected(hl::StringVector{window->scene().world(true).name()},
                            hl::String("worldtree"));
    EXPECT_EQ(frontTab().toStdString(), "Editor");
    EXPECT_EQ(window->materialPanel()->material().name(), hl::String("red"))
        << "a node that is no material leaves the editor as it was";

    // The panels' own way to choose a node reaches the material editor too.
    ASSERT_FALSE(window->scene().createNode("lambert", "green", "green").isNull());
    // Checked without a wait, unlike the pick from the list: selectNode has to hand the node on
    // before it returns.
    window->selectNode("green", "nodelist");
    EXPECT_EQ(window->materialPanel()->material().name(), hl::String("green"));
}

TEST_F(RenderWindowFixture, MaterialEditorModesWindowCarriesTheMaterialEditor) {
    breakPreviewScene();
    // The template argument picks the window class to build, and "-me" is the command-line option
    // that goes with it. The preview scene is broken first, as in the test above.
    makeWindow<hl::gui::FramelessMaterialWindow>({"-me"});
    // metaObject is virtual, so this names the class of the object itself even when the pointer
    // has a base type. The match is exact; a class derived from it would fail.
    EXPECT_STREQ(window->metaObject()->className(), "hl::gui::FramelessMaterialWindow");
    ASSERT_NE(window->findChild<QDockWidget*>(QStringLiteral("_materialEditor")), nullptr);
    showAndOpen();
    pickNewMaterial("blue");
    // The same list-to-editor path as in the main window, here to show that this window class has
    // it connected too.
    EXPECT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return window->materialPanel()->material().name() == hl::String("blue"); }, 30000));
}

TEST_F(RenderWindowFixture, DeveloperModeAddsTheGraphAndDrawingPanels) {
    // The test runs twice. In the parent it skips this branch and starts itself as a child
    // process; in the child it does the real checks here. The test's name is spelled out in both
    // calls and must change together with the test.
    if (korvel_gui_test::isChildRun("RenderWindowFixture.DeveloperModeAddsTheGraphAndDrawingPanels")) {
        // The test support clears KORVEL_DEV at start-up; the parent hands it over by another name.
        setenv("KORVEL_DEV", std::getenv("KORVEL_GUI_TEST_DEV"), 1);
        // Built after KORVEL_DEV is set, since the panels and menu entries are looked up straight
        // after construction, with no show in between.
        makeWindow();
        const QStringList toggles = toggleTexts(window->menuLayout()->actions());
        // The results go into plain flags because the window is destroyed before they are
        // reported, and the pointers found here die with it.
        const bool both = toggles.contains(QStringLiteral("Graph")) &&
                          toggles.contains(QStringLiteral("Drawing Panel")) &&
                          window->findChild<QDockWidget*>(QStringLiteral("_nodeGraph")) &&
                          window->findChild<QDockWidget*>(QStringLiteral("_drawingPanel"));
        // The drawing panel shares the material editor's tab group.
        auto* material = window->findChild<QDockWidget*>(QStringLiteral("_materialEditor"));
        auto* drawing = window->findChild<QDockWidget*>(QStringLiteral("_drawingPanel"));
        // The null tests stand in for assertions: an ASSERT would leave the test before the window
        // is reset below.
        const bool tabbed =
            material && drawing && window->tabifiedDockWidgets(material).contains(drawing);
        window.reset();
        // Ends through the test runner, so that the application is torn down before exit.
        EXPECT_TRUE(both);
        EXPECT_TRUE(tabbed);
        // Without this return the child would go on to start a child of its own.
        return;
    }
    // A failed expectation in the child makes its exit code non-zero, which is how the failure
    // reaches the parent.
    EXPECT_EQ(korvel_gui_test::runChildTest(
                  "RenderWindowFixture.DeveloperModeAddsTheGraphAndDrawingPanels",
                  {{"KORVEL_GUI_TEST_DEV", "1"}}),
              0);
}

TEST_F(RenderWindowFixture, MenusHoldTheirEntriesKeysAndOrder) {
    makeWindow();
    QStringList titles;
    // The ampersands are part of the text: they mark the letter that opens the menu from the
    // keyboard, so changing one fails the test as well.
    for (QAction* a : window->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Create", "&Layout", "&Help"}));

    // menuLines writes a separator as "---", so the comparison covers the grouping as well as
    // names and order.
    const std::vector<std::string> file = korvel_gui_test::menuLines(*window->menuFile());
    EXPECT_EQ(file, (std::vector<std::string>{"&New", "&Open", "&Reload", "---", "&Import", "---",
                                              "&Save", "Save &As", "---", "&Quit"}));
    const std::vector<std::string> edit = korvel_gui_test::menuLines(*window->menuEdit());
    EXPECT_EQ(edit, (std::vector<std::string>{"&Undo", "&Redo", "Clear Undo", "---",
                                              "Simplify world", "Remove Unreferenced"}));
    // Nothing has been done yet that could be undone, so there is nothing to clear.
    EXPECT_FALSE(window->actionClearUndo()->isEnabled());
    // Before its first opening the menu holds this single placeholder; createMenuOpening is what
    // fills it with node types.
    EXPECT_EQ(korvel_gui_test::menuLines(*window->menuCreate()),
              (std::vector<std::string>{"macos_needs_this"}));

    struct KeyRow {
        QMenu* menu;
        const char* text;
        QKeySequence key;
    };
    // Save and Undo use Qt's standard keys, which differ between platforms, so they are not
    // written out as text. The rest are fixed combinations.
    const KeyRow keys[] = {
        {window->menuFile(), "&Reload", QKeySequence("CTRL+R")},
        {window->menuFile(), "&Import", QKeySequence("CTRL+I")},
        {window->menuFile(), "Save &As", QKeySequence("CTRL+SHIFT+S")},
        {window->menuFile(), "&Save", QKeySequence(QKeySequence::Save)},
        {window->menuEdit(), "&Undo", QKeySequence(QKeySequence::Undo)},
        {window->menuEdit(), "Simplify world", QKeySequence("ALT+S")},
        {window->menuEdit(), "Remove Unreferenced", QKeySequence("ALT+U")},
        {window->menuLayout(), "Toggle All Panels", QKeySequence("D")},
        {window->menuLayout(), "Toggle Full-screen", QKeySequence("F")},
        {window->menuHelp(), "&GUI Docs", QKeySequence("ALT+G")},
        {window->menuHelp(), "&Core Docs", QKeySequence("ALT+O")},
        {window->menuHelp(), "&Node Definitions", QKeySequence("ALT+D")},
        {window->menuHelp(), "Node Libraries", QKeySequence("ALT+N")},
        {window->menuHelp(), "&Hotkeys Info", QKeySequence("ALT+K")},
        {window->menuHelp(), "&About Korvel", QKeySequence("ALT+A")},
    };
    // Entries are found by their text in the given menu, so a moved or renamed entry shows up as a
    // null action with its name in the message.
    for (const KeyRow& row : keys) {
        QAction* action = korvel_gui_test::findMenuAction(row.menu, QString::fromLatin1(row.text));
        ASSERT_NE(action, nullptr) << row.text;
        EXPECT_EQ(action->shortcut(), row.key) << row.text;
    }
    // These two are reached through the window's accessors rather than searched for in a menu.
    EXPECT_EQ(window->actionRender()->shortcut(), QKeySequence("ALT+R"));
    EXPECT_EQ(window->actionIpr()->shortcut(), QKeySequence("ALT+I"));
    // Both also belong to the window, so their keys work with the Render tool bar hidden.
    EXPECT_TRUE(window->actions().contains(window->actionRender()));
    EXPECT_TRUE(window->actions().contains(window->actionIpr()));

    const std::vector<std::string> help = korvel_gui_test::menuLines(*window->menuHelp());
    EXPECT_EQ(help, (std::vector<std::string>{"&GUI Docs", "&Core Docs", "&Node Definitions",
                                              "Node Libraries", "---", "&Hotkeys Info", "---",
                                              "&About Korvel"}));
}

TEST_F(RenderWindowFixture, ToolBarsAndStatusBarStartAsBuilt) {
    makeWindow();
    // A child of a window that is not shown counts as invisible, so without this the first check
    // would pass for the wrong reason and the second would fail.
    window->show();
    EXPECT_FALSE(window->toolBarRender()->isVisible());
    EXPECT_TRUE(window->toolBarFile()->isVisible());
    EXPECT_EQ(window->toolBarFile()->objectName(), QStringLiteral("FileToolBar"));
    EXPECT_EQ(window->toolBarRender()->objectName(), QStringLiteral("RenderToolBar"));
    EXPECT_EQ(window->toolBarLayout()->objectName(), QStringLiteral("LayoutToolBar"));
    QAction* showAll = korvel_gui_test::findMenuAction(window->menuToolbars(), "&Show All");
    QAction* hideAll = korvel_gui_test::findMenuAction(window->menuToolbars(), "&Hide All");
    // Both are checked before either is triggered, as a missing entry gives a null pointer.
    ASSERT_TRUE(showAll && hideAll);
    showAll->trigger();
    // This bar was hidden a moment ago, so it is the one that proves Show All works; the File bar
    // was visible already.
    EXPECT_TRUE(window->toolBarRender()->isVisible());
    hideAll->trigger();
    for (QToolBar* bar : {window->toolBarFile(), window->toolBarLayout(), window->toolBarRender()})
        EXPECT_FALSE(bar->isVisible()) << bar->objectName().toStdString();

    // Minimum widths of the three status labels, in index order; a label may grow beyond its value
    // when its text needs it.
    const int widths[3] = {120, 16, 80};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(window->statusLabel(i)->objectName(), QStringLiteral("StatusBarLabel"));
        EXPECT_EQ(window->statusLabel(i)->minimumWidth(), widths[i]);
    }
    EXPECT_EQ(window->warningText()->objectName(), QStringLiteral("StatusBarWarningLabel"));
    // The message has to be there as soon as the window is shown, with no events processed by the
    // test in between.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Ready."));
    EXPECT_EQ(window->actionRender()->toolTip(), QStringLiteral("Start Rendering"));
    EXPECT_EQ(window->actionIpr()->toolTip(), QStringLiteral("Start IPR"));
}

TEST_F(RenderWindowFixture, TemplateFileIsFoundAndConstructionReadsNothing) {
    makeWindow();
    EXPECT_TRUE(window->templateScenePath().isEmpty());
    // The first window goes before the file is written, and a new one is built afterwards, because
    // the path is expected to be known once construction is done.
    window.reset();
    const std::string path = userDir() + "/template.ksx";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the window looks for it.
    std::ofstream(path) << "# korvel scene\n";
    makeWindow();
    EXPECT_EQ(std::string(window->templateScenePath().buf()), path);
    hl::korvel_sdk::Scene scene = window->scene();
    // Either no scene yet or an empty one is accepted; the null test comes first so that nodeCount
    // is not called on an empty handle.
    EXPECT_TRUE(!scene || scene.nodeCount() == 0) << "the first show loads the scene";
}

TEST_F(RenderWindowFixture, FirstShowWithoutTemplateOrPreviewBuildsTheDefaultScene) {
    // With no template in the user directory and the preview broken, the built-in default scene is
    // what remains to be opened.
    breakPreviewScene();
    makeWindow();
    showAndOpen();
    hl::korvel_sdk::Scene scene = window->scene();
    struct NodeRow {
        const char* name;
        const char* type;
    };
    // Name and type are listed apart because they can differ: "world", "cameraXform",
    // "sphereXform" and "planeXform" are all of type xform.
    const NodeRow nodes[] = {
        {"global", "global"},   {"state", "state"},         {"settings", "settings"},
        {"world", "xform"},     {"camera", "camera"},       {"cameraXform", "xform"},
        {"sensor", "sensor"},   {"thinLens", "thinLens"},   {"sphere", "sphere"},
        {"sphereXform", "xform"}, {"plane", "plane"},       {"planeXform", "xform"},
        {"colorDome", "colorDome"}, {"beautyPass", "beautyPass"},
    };
    for (const NodeRow& row : nodes) {
        hl::korvel_sdk::Node node = scene.findNode(row.name);
        // Stops at the first missing node, since its type is read on the next line.
        ASSERT_TRUE(node) << row.name;
        EXPECT_EQ(std::string(node.type().buf()), row.type) << row.name;
    }
    hl::korvel_sdk::Node settings = scene.settings(false);
    // These links are compared by the name of the node they lead to, which also shows that the
    // input is connected.
    EXPECT_EQ(settings.input("camera").asNode().name(), hl::String("camera"));
    EXPECT_EQ(settings.input("beautyPass").asNode().name(), hl::String("beautyPass"));
    EXPECT_EQ(settings.input("environment").asNode().name(), hl::String("colorDome"));
    EXPECT_DOUBLE_EQ(settings.input("iprScale").asReal(), 100.0);
    EXPECT_EQ(settings.input("threads").asInt(), -1);
    const hl::korvel_sdk::Node camera = scene.findNode("camera");
    EXPECT_EQ(camera.input("lens").asNode().name(), hl::String("thinLens"));
    const hl::korvel_sdk::Vec2 resolution = camera.input("resolution").asVec2();
    EXPECT_DOUBLE_EQ(resolution.x, 960);
    EXPECT_DOUBLE_EQ(resolution.y, 540);
    const hl::korvel_sdk::Input step = scene.findNode("thinLens").input("steps").input(uint64_t(0));
    // EXPECT_FLOAT_EQ compares in single precision. A value such as 0.1727 has no exact binary
    // form and differs slightly between float and double, so an exact double comparison could fail
    // on rounding alone.
    EXPECT_FLOAT_EQ(step.input(hl::String("fStop")).asReal(), 32.f);
    EXPECT_FLOAT_EQ(step.input(hl::String("focalLen")).asReal(), 50.f);
    EXPECT_FLOAT_EQ(step.input(hl::String("focusDist")).asReal(), 0.1727f);
    EXPECT_FLOAT_EQ(scene.findNode("sphere").input("radius").asReal(), 0.025f);
    EXPECT_FLOAT_EQ(scene.findNode("plane").input("sizeX").asReal(), 0.5f);
    EXPECT_FLOAT_EQ(scene.findNode("plane").input("sizeY").asReal(), 0.5f);
    // Equal to the number of transforms in the table besides the world itself: those of the
    // camera, the sphere and the plane.
    EXPECT_EQ(scene.world(false).input("children").inputCount(), 3u);

    // The editors show what the window gave them.
    EXPECT_EQ(window->editorPanel()->node().name(), hl::String("world"));
    EXPECT_EQ(window->settingsPanel()->node().name(), hl::String("settings"));
    EXPECT_EQ(window->cameraPanel()->node().name(), hl::String("camera"));

    // The version comes from the engine at run time, so a new release does not break the test. The
    // full match also rules out the " *" that marks unsaved changes.
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Korvel [" + std::string(hl::korvel_sdk::Engine::version().toString(false).buf()) +
                  "] [untitled]");
    // Building the default scene creates nodes, yet that must not count as an edit by the user.
    EXPECT_FALSE(window->isModified());
}

TEST_F(RenderWindowFixture, FirstShowReadsTheTemplate) {
    const std::string path = userDir() + "/template.ksx";
    // Written before the window is made, which looks for the template while it is constructed. The
    // node name occurs nowhere in the default scene, so finding it proves that this file was read.
    std::ofstream(path) << "# korvel scene\nsphere templateBall:\n  .radius = 2f;\n";
    makeWindow();
    showAndOpen();
    EXPECT_TRUE(window->scene().findNode("templateBall"));
    // planeXform belongs to the default scene; its absence shows that the template replaces that
    // scene rather than being added to it.
    EXPECT_FALSE(window->scene().findNode("planeXform"));
    EXPECT_NE(consoleText().find("Using template file: " + path), std::string::npos);
}

TEST_F(RenderWindowFixture, MissingStartupFileIsLoggedAndTheDefaultSceneOpens) {
    breakPreviewScene();
    // The path lies in the test's own home directory and no file is created there, so it cannot
    // exist by chance.
    const std::string missing = (home.path / "nowhere.ksx").string();
    // The option and its value are one argument, joined by the colon.
    makeWindow({"-i:" + missing});
    showAndOpen();
    EXPECT_NE(consoleText().find("Unable to find file: " + missing), std::string::npos);
    // A failed lookup must not leave the window without a scene: this node comes from the default
    // scene, so opening went on after the message.
    EXPECT_TRUE(window->scene().findNode("sphereXform"));
}

}  // namespace
