/*
 * Drives a tree editor over a fixture scene through its button, filter field and selection calls,
 * then reads the outcome back from the tree view and its model. The tests build their editors
 * through one helper that attaches the scene, shows the widget and lets pending events run before
 * anything is checked. Rows are addressed by paths such as "world|nest|inner" and looked up again
 * for each check, because combining leaves or filtering changes which rows exist.
 */
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "korvel_gui/panels/tree_editor.h"
#include "korvel_gui/panels/world_tree.h"
#include "korvel_gui/panels/world_tree_model.h"
#include "tests/korvel_gui/support/world_tree_fixture.h"

namespace korvel_gui_test {
namespace {

using hl::gui::TreeEditor;

class TreeEditorPanel : public WorldTreeScene {
protected:
    // The editor has no parent, so the returned pointer is its only owner. Events are processed
    // once after show() so that the widget has handled them before a test reads it.
    std::unique_ptr<TreeEditor> shown() {
        auto editor = std::make_unique<TreeEditor>(&ctx, nullptr);
        editor->setScene(scene);
        editor->resize(420, 900);
        editor->show();
        QApplication::processEvents();
        return editor;
    }
    // A missing path records a failure but does not stop the test; the invalid index is still
    // returned to the caller.
    static QModelIndex row(TreeEditor& editor, const char* path) {
        const QModelIndex index = rowByPath(*editor.tree()->treeModel(), path);
        EXPECT_TRUE(index.isValid()) << path;
        return index;
    }
    static QPushButton* combine(TreeEditor& editor) {
        return editor.findChild<QPushButton*>("CombineLeaves");
    }
};

TEST_F(TreeEditorPanel, CombineLeavesIsRememberedAndKeepsExpansion) {
    auto editor = shown();
    ASSERT_NE(combine(*editor), nullptr);
    EXPECT_TRUE(combine(*editor)->isChecked());
    EXPECT_TRUE(editor->tree()->combineLeaves());
    EXPECT_EQ(combine(*editor)->toolTip(), "Combine non-Xform leaf nodes with their parent Xforms.");

    combine(*editor)->click();
    EXPECT_FALSE(editor->tree()->combineLeaves());
    // Expansion is set while "inner" has a child row. Combining folds that row away (0 children),
    // and separating it again must bring back both the row and its expanded state.
    editor->tree()->expand(row(*editor, "world|nest|inner"));
    combine(*editor)->click();
    EXPECT_EQ(editor->tree()->treeModel()->rowCount(row(*editor, "world|nest|inner")), 0);
    combine(*editor)->click();
    EXPECT_TRUE(editor->tree()->isExpanded(row(*editor, "world|nest|inner")));

    // Three clicks from the checked start end at unchecked. The second editor must start that way
    // too, so the choice outlives a single editor.
    auto next = shown();
    EXPECT_FALSE(combine(*next)->isChecked());
    EXPECT_FALSE(next->tree()->combineLeaves());
}

TEST_F(TreeEditorPanel, FilterFieldFiltersTheTree) {
    auto editor = shown();
    auto* filter = editor->findChild<QLineEdit*>("FilterEdit");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->placeholderText(), "Filter");
    EXPECT_EQ(filter->toolTip(),
              "Filter by node type/name, material type/name, or enter ':leaf' to show only leaf "
              "nodes.");
    EXPECT_TRUE(filter->isClearButtonEnabled());
    filter->setText("lamb");
    // rowCount() without a parent counts top-level rows only, so this is the one match moved to
    // the top.
    ASSERT_EQ(editor->tree()->treeModel()->rowCount(), 1);
    filter->clear();
    EXPECT_TRUE(rowByPath(*editor->tree()->treeModel(), "world|g16").isValid());
}

TEST_F(TreeEditorPanel, PicksSelectTheRowLeadingToTheInstance) {
    auto editor = shown();
    // The vector is output as well: with nothing selected, the 7 put in beforehand must be gone.
    hl::ds::UInt64Vector ids{7};
    editor->selectInstances(ids);
    EXPECT_TRUE(ids.empty());

    hl::StringVector picked;
    QObject::connect(editor.get(), &TreeEditor::nodesSelected,
                     [&](hl::StringVector names, hl::String) { picked = names; });
    // The third argument is the hash of a row's full path. "twice" has rows under several groups,
    // so the node alone cannot pick one, and a key that matches no row is refused.
    EXPECT_FALSE(editor->selectPicked(node("twice"), "twice", 12345, false));
    ASSERT_TRUE(editor->selectPicked(node("twice"), "twice", hl::String::hash("world|pB|twice"),
                                     false));
    const QModelIndex current = editor->tree()->currentIndex();
    EXPECT_EQ(editor->tree()->treeModel()->itemFor(current)->path(), "world|pB|twice");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(std::string(picked[0].buf()), "twice");

    editor->selectInstances(ids);
    EXPECT_EQ(ids.size(), 2u);  // the row's siblings: twice and the shared xform's mesh

    // A combined leaf is picked by its group's key and its own id.
    ASSERT_TRUE(editor->selectPicked(node("solo"), "solo", hl::String::hash("world|one|solo"),
                                     true));
    // While leaves are combined "solo" has no row of its own, so the row of its group is the one
    // selected.
    EXPECT_TRUE(editor->tree()->selectionModel()->isRowSelected(row(*editor, "world|one").row(),
                                                                row(*editor, "world|one").parent()));
}

TEST_F(TreeEditorPanel, RevealAndSelectNode) {
    auto editor = shown();
    // Separating the leaves gives "deep" its own row, which the path check after selectNode()
    // relies on.
    combine(*editor)->click();
    editor->revealNode(node("inner"));
    EXPECT_TRUE(editor->tree()->isExpanded(row(*editor, "world|nest|inner")));
    editor->selectNode(node("deep"));
    EXPECT_EQ(editor->tree()->treeModel()->itemFor(editor->tree()->currentIndex())->path(),
              "world|nest|inner|deep");
    editor->selectNode(hl::korvel_sdk::Node());

    const QString dir = KORVEL_GUI_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    editor->tree()->expandAll();
    EXPECT_TRUE(editor->grab().save(dir + "/world_tree_panel.png"));
}

}  // namespace
}  // namespace korvel_gui_test
