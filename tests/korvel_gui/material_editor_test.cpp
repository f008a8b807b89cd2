// The material editor's panel, selection rules, related-node bar and material history.

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolBar>

#include "tests/korvel_gui/support/material_editor_fixture.h"

namespace korvel_gui_test {
namespace {

using hl::korvel_sdk::Node;

// Looks the widget up afresh on each call, because the bar is rebuilt when a node is chosen and a
// kept pointer could go stale. Gives null when the index is past the last action.
QWidget* relatedButton(hl::gui::MaterialEditor& editor, int index) {
    const QList<QAction*> actions = editor.relatedToolBar()->actions();
    return index < actions.size() ? editor.relatedToolBar()->widgetForAction(actions[index])
                                  : nullptr;
}

TEST_F(MaterialEditorScene, AnswersToItsInterfacesAndNames) {
    EXPECT_STREQ(editor->metaObject()->className(), "hl::gui::MaterialEditor");
    // With several base classes, each interface sits at its own address inside the editor.
    // Comparing with the static_cast result checks that the returned pointer was adjusted and not
    // just non-null.
    EXPECT_EQ(editor->qt_metacast("INodeEditor"), static_cast<hl::gui::INodeEditor*>(editor.get()));
    EXPECT_EQ(editor->qt_metacast("ISelectionObserver"),
              static_cast<hl::gui::ISelectionObserver*>(editor.get()));
    EXPECT_EQ(editor->previewViewer()->height(), 370);
    EXPECT_EQ(editor->previewViewer()->objectName(), QStringLiteral("MaterialPreview"));
    EXPECT_EQ(editor->iprButton()->iconSize(), QSize(23, 21));
    // A missing resource would only leave the button without an icon, with no error to notice.
    for (const char* file : {":res/mat-ipr-start.svg", ":res/mat-ipr-stop.svg"})
        EXPECT_TRUE(QFile::exists(QString::fromUtf8(file))) << file;
}

TEST_F(MaterialEditorScene, SelectionContextsDecideWhatIsShown) {
    struct Case {
        const char* context;
        std::vector<const char*> names;
        Node material;
        Node shown;
    };
    // The cases build on one another, so their order matters. A mesh alone shows nothing, and red
    // is then picked out of a mixed selection. The next two contexts ask for blue but must leave
    // red in place, and the last one finally switches to blue.
    const std::vector<Case> cases = {
        {"nodelist", {"mesh"}, Node(), Node()},
        {"viewport", {"mesh", "red"}, red, red},
        {"materialeditor", {"blue"}, red, red},
        {"worldtree", {"blue"}, red, red},
        {"nodelist", {"blue"}, blue, blue},
    };
    for (const Case& c : cases) {
        hl::StringVector names;
        for (const char* name : c.names) names.push_back(hl::String(name));
        editor->nodesSelected(names, hl::String(c.context));
        EXPECT_EQ(editor->material(), c.material) << c.context;
        EXPECT_EQ(editor->node(), c.shown) << c.context;
    }
    EXPECT_EQ(editor->nameEdit()->text(), QStringLiteral("blue"));
    EXPECT_EQ(editor->typeLabel()->text().endsWith(QStringLiteral(":")), true);
}

TEST_F(MaterialEditorScene, ForceWithNothingReleasesTheMaterialUntilItsRemovalIsUndone) {
    show("blue");
    ASSERT_EQ(editor->material(), blue);
    // Unlike an ordinary selection without a material, which leaves the editor as it is, an empty
    // one with "force" clears it.
    editor->nodesSelected(hl::StringVector(), hl::String("force"));
    EXPECT_TRUE(editor->material().isNull());
    EXPECT_TRUE(editor->node().isNull());
    EXPECT_TRUE(editor->previewViewer()->image().isNull());
    EXPECT_TRUE(editor->nameEdit()->text().isEmpty());

    show("blue");
    ASSERT_TRUE(scene.removeNode(blue));
    EXPECT_TRUE(editor->material().isNull());
    EXPECT_TRUE(editor->nameEdit()->text().isEmpty());
    // The material comes back without a new selection, so the editor has to remember what it
    // showed when the node was removed.
    ASSERT_TRUE(scene.undo());
    ASSERT_FALSE(editor->material().isNull());
    EXPECT_EQ(std::string(editor->material().id().buf()), "blue");
}

TEST_F(MaterialEditorScene, RefreshWithoutANodeBuildsAnEmptyPanel) {
    editor->refresh();
    // The panel exists even when there is nothing to show, so code that uses it need not handle a
    // null panel here.
    ASSERT_NE(editor->attrsPanel(), nullptr);
    EXPECT_EQ(editor->attrsLayout()->count(), 0);
    show("blue");
    EXPECT_GT(editor->attrsLayout()->count(), 0);
}

TEST_F(MaterialEditorScene, RelatedBarListsDependenciesAndMarksTheShownNode) {
    show("blue");
    EXPECT_TRUE(editor->relatedToolBar()->actions().isEmpty());
    show("ref");
    EXPECT_TRUE(editor->relatedToolBar()->actions().isEmpty());

    show("red");
    // The bar holds the material itself first and then the texture it depends on. Blue and ref
    // have no dependencies to list, and for them it stays empty.
    ASSERT_EQ(editor->relatedToolBar()->actions().size(), 2);
    EXPECT_EQ(relatedButton(*editor, 0)->objectName(), QStringLiteral("RelatedNodeButtonSelected"));
    EXPECT_EQ(relatedButton(*editor, 0)->styleSheet(), QStringLiteral("background-color:#20ffffff"));
    EXPECT_EQ(relatedButton(*editor, 1)->objectName(), QStringLiteral("RelatedNodeButton"));

    editor->relatedToolBar()->actions()[1]->trigger();
    EXPECT_EQ(editor->node(), texture);
    EXPECT_EQ(editor->material(), red);
    EXPECT_EQ(relatedButton(*editor, 1)->objectName(), QStringLiteral("RelatedNodeButtonSelected"));
    // The panel's address tells whether it was rebuilt: choosing the node already shown must leave
    // the same widget in place.
    QWidget* panel = editor->attrsPanel();
    editor->relatedToolBar()->actions()[1]->trigger();
    EXPECT_EQ(editor->attrsPanel(), panel) << "a second click only rebuilds the bar";
    EXPECT_EQ(editor->node(), texture);

    ASSERT_TRUE(scene.removeNode(texture));
    // When the shown dependency disappears, the editor falls back to the material it was reached
    // from.
    EXPECT_EQ(editor->node(), red);
    EXPECT_EQ(editor->material(), red);
}

TEST_F(MaterialEditorScene, BackAndForwardWalkTheMaterialsShown) {
    show("red");
    EXPECT_FALSE(editor->undoButton()->isEnabled());
    // Called directly, as the button is disabled. Red's entry moves to the forward list, but with
    // nothing earlier to go to, red stays on show. The redo below moves the entry back before the
    // next step.
    editor->undoSelection();
    EXPECT_EQ(editor->backList().size(), 0u);
    ASSERT_EQ(editor->forwardList().size(), 1u);
    EXPECT_EQ(editor->material(), red);

    editor->redoSelection();
    show("blue");
    EXPECT_TRUE(editor->undoButton()->isEnabled());
    EXPECT_EQ(editor->undoButton()->toolTip(), QStringLiteral("red"));

    // The back button of a mouse does the same as the undo button. The event is sent straight to
    // the editor, so no window focus is needed.
    QMouseEvent back(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::BackButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor.get(), &back);
    EXPECT_EQ(editor->material(), red);
    EXPECT_EQ(editor->redoButton()->toolTip(), QStringLiteral("blue"));
    EXPECT_EQ(editor->forwardList().size(), 1u);

    // Leaves red while its texture is shown, which the last check of this test relies on.
    editor->relatedToolBar()->actions()[1]->trigger();
    ASSERT_EQ(editor->node(), texture);
    show("ref");
    EXPECT_EQ(editor->forwardList().size(), 0u) << "a new material empties the forward list";
    show("red");
    EXPECT_EQ(editor->node(), texture) << "the node last shown with red";
}

TEST_F(MaterialEditorScene, NameEditRenamesOnlyOnChange) {
    show("blue");
    int renames = 0;
    hl::gui::SceneObserver watch;
    // Counts only changes to the "name" input; the comparison adds 0 or 1.
    QObject::connect(&watch, &hl::gui::SceneObserver::inputChanged,
                     [&](hl::korvel_sdk::Input input) { renames += input.name() == hl::String("name"); });
    scene.subscribe(&watch);
    // QLineEdit can emit this when it merely loses focus, so unchanged text must not cause a
    // rename or an undo step.
    emit editor->nameEdit()->editingFinished();
    EXPECT_EQ(renames, 0);
    editor->nameEdit()->setText(QStringLiteral("deep blue"));
    // Emitted by hand, because setText alone does not signal the end of editing.
    emit editor->nameEdit()->editingFinished();
    EXPECT_EQ(std::string(blue.displayName().buf()), "deep blue");
    // The observer lives on the stack and must be unsubscribed before it goes out of scope.
    scene.unsubscribe(&watch);
}

TEST_F(MaterialEditorScene, EditsInsideAnEventScopeAreIgnored) {
    show("blue");
    const QWidget* panel = editor->attrsPanel();
    {
        // The inner block ends the scope before the check, so the panel must also stay untouched
        // once the scope has closed.
        hl::korvel_sdk::Scene::EventScope scope(scene);
        blue.setDisplayName(hl::String("renamed"));
    }
    EXPECT_EQ(editor->attrsPanel(), panel);
}

TEST_F(MaterialEditorScene, SceneWithoutDefinitionsLeavesEmptyScenes) {
    show("blue");
    editor->setScene(hl::korvel_sdk::Scene());
    EXPECT_TRUE(editor->material().isNull());
    // The preview scene follows the new main scene and ends up without definitions, yet it remains
    // a separate scene.
    EXPECT_EQ(editor->previewEngine().scene().defCount(), 0u);
    EXPECT_NE(editor->previewEngine().scene(), scene);
}

TEST_F(MaterialEditorScene, ShutdownTwiceDoesNothingAndSilencesHandlers) {
    show("blue");
    editor->shutdown();
    // The second call must find nothing left to release.
    editor->shutdown();
    EXPECT_TRUE(editor->material().isNull());
    show("red");
    EXPECT_TRUE(editor->material().isNull());
    // Both a scene change and a late engine image are sent after shutdown, and neither may bring
    // the editor back to life.
    ASSERT_TRUE(scene.removeNode(red));
    emit editor->engineObserver()->image(QString(), QImage(4, 4, QImage::Format_RGBA8888));
    EXPECT_TRUE(editor->previewViewer()->image().isNull());
}

}  // namespace
}  // namespace korvel_gui_test
