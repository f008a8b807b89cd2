// The editors' shared refresh through the minimal test editor.
#include <gtest/gtest.h>

#include "korvel_gui/panels/selection_contexts.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/test_editor.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using korvel_gui_test::TestEditor;

// Pushes selections into the editor's history and reads from told what reaches the editor: one
// entry for a refresh, made of the shown node's id and "|refresh", with nothing before the bar
// when no node is shown. A refresh must leave the history as it was.
TEST(NodeEditorIface, RefreshTellsTheShownNodeAndRecordsNothing) {
    korvel_gui_test::TestAppCtx ctx;
    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    ctx.engineHandle = render.engine;
    TestEditor editor(&ctx);
    hl::gui::SelectionHistory& history = *editor.selectionHistory();
    EXPECT_EQ(editor.targetLevelRow, nullptr);
    EXPECT_EQ(editor.falseColorRow, nullptr);

    editor.refresh();
    ASSERT_EQ(editor.told.size(), 1u);
    EXPECT_EQ(editor.told[0], "|refresh") << "no node shown: an empty list";

    history.push("ball", hl::gui::selection_ctx::NodeList);
    const hl::String id = editor.node().id();
    ASSERT_FALSE(id.isEmpty());
    // A second push gives the history something to undo, so an untouched history can be told from
    // an empty one.
    history.push("grey", hl::gui::selection_ctx::NodeList);
    ASSERT_TRUE(history.canUndo());
    ASSERT_FALSE(history.canRedo());
    const std::string undoBefore = history.undoName().buf();
    // Drops what the two pushes reported, so that the count below is the refresh alone.
    editor.told.clear();

    editor.refresh();
    ASSERT_EQ(editor.told.size(), 1u);
    EXPECT_EQ(editor.told[0], std::string(editor.node().id().buf()) + "|refresh");
    EXPECT_STREQ(editor.typeLabel()->text().toUtf8().constData(), editor.node().type().buf());
    EXPECT_STREQ(history.current().join(",").buf(), "grey") << "the history is untouched";
    EXPECT_EQ(history.undoName().buf(), undoBefore);
    EXPECT_FALSE(history.canRedo());

    // A push equal to the current selection reaches nobody, whatever its context.
    editor.told.clear();
    // Even the Force context does not get an equal selection through to the editor.
    history.push("grey", hl::gui::selection_ctx::Force);
    EXPECT_TRUE(editor.told.empty());
}

}  // namespace
