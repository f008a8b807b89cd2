// The node editor: what it shows for a selection, and how it follows the scene.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "korvel_gui/autoui/node_ui.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/selection_history.h"
#include "tests/korvel_gui/support/node_editor_fixture.h"

namespace {

using korvel_gui_test::NodeEditorScene;
using hl::korvel_sdk::Node;

using NodeEditorSelection = NodeEditorScene;
using NodeEditorFollowing = NodeEditorScene;

// NodeEditorSelection and NodeEditorFollowing are aliases of one fixture, so both groups of tests
// run with the same setup and differ only in the name of their suite.
TEST_F(NodeEditorSelection, ShowsANodeOnceAndIgnoresTheSameNodeAgain) {
    show("wood");
    ASSERT_EQ(editor->node(), node("wood"));
    QWidget* panel = editor->attrsPanel();
    EXPECT_EQ(editor->scrollArea()->widget(), panel);
    int reflectance = 0;
    // Each comparison adds 0 or 1, so the sum is the number of rows for that input. Building the
    // panel twice into one layout would give 2.
    for (hl::gui::AttrUI* r : rows()) reflectance += r->input().name() == hl::String("reflectance");
    EXPECT_EQ(reflectance, 1) << "one row per input: the panel was built once";
    EXPECT_EQ(editor->nameEdit()->text().toStdString(), "wood");

    // The lists hold pointers, so equality means the very same buttons in the same order. Tabs
    // rebuilt with identical texts would still differ.
    const QList<QPushButton*> before = tabButtons();
    // The slot is called directly with the node already on show, which must leave panel and tabs
    // untouched.
    editor->onSelectionChanged(hl::StringVector{"wood"}, hl::String("nodelist"));
    EXPECT_EQ(editor->attrsPanel(), panel);
    EXPECT_EQ(tabButtons(), before);
}

TEST_F(NodeEditorSelection, RefreshKeepsTheScrollPositionAndAnotherNodeStartsAtTheTop) {
    show("settings");
    // The bar belongs to the scroll area and not to the panel inside it, so this pointer stays
    // good across the rebuilds below.
    QScrollBar* bar = editor->scrollArea()->verticalScrollBar();
    // QScrollBar clamps its value to the maximum. With a shorter panel setValue(120) would stop
    // early and the check after the refresh would fail for the wrong reason.
    ASSERT_GT(bar->maximum(), 120) << "the settings panel is longer than the editor";
    bar->setValue(120);
    QWidget* panel = editor->attrsPanel();
    editor->refresh();
    EXPECT_NE(editor->attrsPanel(), panel) << "a refresh rebuilds";
    EXPECT_EQ(bar->value(), 120);
    // The bar still stands at 120 here, so the 0 below can only come from a reset on the change of
    // node.
    show("beauty");
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(NodeEditorSelection, AnUnknownFirstNameEmptiesThePanelAndKeepsTheHeader) {
    show("cam");
    const std::string head = header();
    const std::vector<std::string> tabsBefore = tabs();
    // Without rows to begin with, the check for an empty panel further down would prove nothing.
    ASSERT_FALSE(rows().isEmpty());
    show("nosuch");
    EXPECT_TRUE(editor->node().isNull());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(header(), head);
    EXPECT_EQ(tabs(), tabsBefore);
}

TEST_F(NodeEditorSelection, BackAndForwardButtonsFollowTheHistory) {
    QPushButton* undo = editor->undoButton();
    QPushButton* redo = editor->redoButton();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip().toStdString(), "(none)");
    show("wood");
    show("chrome");
    // The history is now wood, chrome, cam with cam current: one step back is chrome and there is
    // nothing ahead. After the click chrome is current, so the tooltips name its neighbours, wood
    // behind and cam ahead.
    show("cam");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->toolTip().toStdString(), "chrome");
    EXPECT_EQ(redo->toolTip().toStdString(), "(none)");
    undo->click();
    EXPECT_EQ(editor->node(), node("chrome"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(undo->toolTip().toStdString(), "wood");
    EXPECT_EQ(redo->toolTip().toStdString(), "cam");
}

TEST_F(NodeEditorSelection, RecordingOffRecordsNothing) {
    show("wood");
    editor->disableSelectionRecording();
    // With recording off the editor does not follow the selection at all, so wood stays on show.
    // The same name is sent again once recording is on, and is accepted because the ignored
    // selection was not taken as the current one.
    show("chrome");
    EXPECT_EQ(editor->node(), node("wood"));
    editor->enableSelectionRecording();
    show("chrome");
    EXPECT_EQ(editor->node(), node("chrome"));
}

TEST_F(NodeEditorSelection, AnotherSceneEmptiesThePanelAndTheHistory) {
    show("wood");
    show("chrome");
    korvel_gui_test::TestAppCtx other;
    hl::korvel_sdk::Scene second = other.scene();
    ASSERT_TRUE(second.loadDefs(hl::String()));
    second.createNode("lambert", "clay", "clay");
    editor->setScene(second);
    EXPECT_TRUE(editor->node().isNull());
    // A change of scene clears the name field too, whereas an unknown name leaves the header as it
    // was.
    EXPECT_EQ(editor->nameEdit()->text().toStdString(), "");
    EXPECT_FALSE(editor->undoButton()->isEnabled());
    EXPECT_FALSE(editor->selectionHistory()->canUndo());
    ASSERT_TRUE(scene.removeNode("chrome"));  // the old scene is no longer followed
    show("clay");
    EXPECT_EQ(editor->node(), second.findNode("clay"));
    // The second scene comes from a context local to this test, which is destroyed before the
    // fixture. The editor goes back to the fixture's scene while both still exist.
    editor->setScene(scene);
}

TEST_F(NodeEditorSelection, MouseBackButtonOverARowWalksTheHistoryBack) {
    show("wood");
    show("chrome");
    QWidget* label = rows().front()->label();
    for (Qt::MouseButton button : {Qt::BackButton, Qt::ForwardButton}) {
        // The event goes to a label deep inside the panel, because the buttons have to work
        // wherever the mouse is. sendEvent delivers it before returning, so the node can be
        // checked at once.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                            button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &release);
        EXPECT_EQ(editor->node(), node(button == Qt::BackButton ? "wood" : "chrome"));
        // Walking the history shows another node and so replaces the rows. The next event needs a
        // label of the new panel.
        label = rows().front()->label();
    }
}

TEST_F(NodeEditorFollowing, RemovalEmptiesThePanelAndUndoShowsTheNodeAgain) {
    show("wood");
    ASSERT_TRUE(scene.removeNode("wood"));
    EXPECT_TRUE(editor->node().isNull());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(editor->nameEdit()->text().toStdString(), "");
    EXPECT_EQ(editor->typeLabel()->text().toStdString(), "");
    ASSERT_TRUE(scene.undo());
    ASSERT_FALSE(editor->node().isNull());
    EXPECT_EQ(editor->node().id(), hl::String("wood"));
    EXPECT_FALSE(rows().isEmpty());

    // The same removal and undo again, starting with wood on show. With recording off the node
    // that returns is not picked up, and the panel stays empty.
    editor->disableSelectionRecording();
    ASSERT_TRUE(scene.removeNode("wood"));
    ASSERT_TRUE(scene.undo());
    EXPECT_TRUE(editor->node().isNull()) << "recording is off";
}

TEST_F(NodeEditorFollowing, ConversionShowsTheNewNode) {
    show("wood");
    const Node converted = node("wood").convertTo("pbr");
    // Both sides are checked for null first, so that the equality below cannot be met by two null
    // nodes.
    ASSERT_FALSE(converted.isNull());
    ASSERT_FALSE(editor->node().isNull());
    EXPECT_EQ(editor->node(), converted);
    EXPECT_TRUE(editor->node().isTypeOf(hl::String("pbr")));
}

TEST_F(NodeEditorFollowing, NameInputChangesTheHeaderOnly) {
    show("wood");
    QWidget* panel = editor->attrsPanel();
    ASSERT_TRUE(node("wood").input("name").set("Oak"));
    EXPECT_EQ(editor->nameEdit()->text().toStdString(), "Oak");
    EXPECT_EQ(editor->attrsPanel(), panel);
}

TEST_F(NodeEditorFollowing, LinksRebuildButChildListMembersDoNot) {
    show("cam");
    QWidget* panel = editor->attrsPanel();
    ASSERT_TRUE(node("cam").input("lens").setNode(node("spareLens")));
    // A new link in a plain input gives a different panel, while replacing entry 0 of the group's
    // children keeps the old one.
    EXPECT_NE(editor->attrsPanel(), panel);

    show("group");
    panel = editor->attrsPanel();
    // The cast selects the lookup by position instead of the one by name.
    ASSERT_TRUE(node("group").input("children").input(uint64_t(0)).setNode(node("meshB")));
    EXPECT_EQ(editor->attrsPanel(), panel);
}

TEST_F(NodeEditorFollowing, ChangesInsideAnEventScopeDoNothing) {
    show("cam");
    QWidget* panel = editor->attrsPanel();
    {
        // The braces set the lifetime of the scope. The panel is compared once inside and once
        // after it ends, so a change that was merely held back and delivered late would be caught
        // as well.
        hl::korvel_sdk::Scene::EventScope events(scene);
        ASSERT_TRUE(node("cam").input("lens").setNode(node("spareLens")));
        EXPECT_EQ(editor->attrsPanel(), panel);
    }
    EXPECT_EQ(editor->attrsPanel(), panel);
}

TEST_F(NodeEditorFollowing, SolverAndDisplayImageSwitchTheirRows) {
    show("beauty");
    ASSERT_TRUE(editor->targetNoiseRow && editor->targetLevelRow);
    ASSERT_TRUE(node("beauty").input("solver").set("corin"));
    // isHidden tells whether the row itself was hidden, independent of its parents. isVisible
    // would also depend on the window being shown.
    EXPECT_TRUE(editor->targetNoiseRow->isHidden());
    EXPECT_FALSE(editor->targetLevelRow->isHidden());
    ASSERT_TRUE(node("beauty").input("solver").set("vantor"));
    EXPECT_FALSE(editor->targetNoiseRow->isHidden());
    EXPECT_TRUE(editor->targetLevelRow->isHidden());

    show("settings");
    ASSERT_TRUE(editor->falseColorRow);
    ASSERT_TRUE(node("settings").input("displayImage").set("level"));
    EXPECT_FALSE(editor->falseColorRow->isHidden());
    ASSERT_TRUE(node("settings").input("displayImage").set("render"));
    EXPECT_TRUE(editor->falseColorRow->isHidden());
}

TEST_F(NodeEditorFollowing, TypingTheSameNameAddsNoUndoStepAndANewOneAddsOne) {
    show("wood");
    const uint64_t steps = scene.undoList().size();
    // The signal is emitted by hand because setText does not emit it. This first time the field
    // still holds the name it was filled with, so nothing may be written to the scene.
    emit editor->nameEdit()->editingFinished();
    EXPECT_EQ(scene.undoList().size(), steps);
    editor->nameEdit()->setText(QStringLiteral("Walnut"));
    emit editor->nameEdit()->editingFinished();
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_EQ(node("wood").displayName(), hl::String("Walnut"));
}

TEST_F(NodeEditorFollowing, ClearingTheShownCameraLensFromItsRowLeavesARebuiltPanel) {
    // Both ways the row clears its link; the slot's row reads itself after the scene told the
    // editor, which rebuilt the panel meanwhile.
    for (int way = 0; way < 2; ++way) {
        // The link is set anew on each pass since the previous pass cleared it, and the row is
        // looked up again because that clearing replaced the panel.
        ASSERT_TRUE(node("cam").input("lens").setNode(node("lens")));
        show("cam");
        auto* lensRow = qobject_cast<hl::gui::NodeUI*>(row("lens"));
        ASSERT_TRUE(lensRow);
        QWidget* panel = editor->attrsPanel();
        if (way == 0) {
            lensRow->clear();
        } else {
            // The row's own clear button (the output disconnect button is hidden), clicked.
            QPushButton* clearButton = nullptr;
            // Both buttons carry this object name, so visibility decides. isVisibleTo asks whether
            // the button would show if the row did, which works even inside a window that is not
            // on screen.
            for (QPushButton* b : lensRow->findChildren<QPushButton*>(QStringLiteral("OutputClear")))
                if (b->isVisibleTo(lensRow)) clearButton = b;
            ASSERT_TRUE(clearButton);
            QTest::mouseClick(clearButton, Qt::LeftButton);
        }
        EXPECT_TRUE(node("cam").input("lens").asNode().isNull());
        EXPECT_NE(editor->attrsPanel(), panel);
        // Runs the pending deleteLater calls now, so that widgets of the replaced panel are gone
        // before the rows and the node are read once more.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(rows().isEmpty());
        EXPECT_EQ(editor->node(), node("cam"));
    }
}

}  // namespace
