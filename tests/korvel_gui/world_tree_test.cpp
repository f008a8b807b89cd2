/*
 * Drives the scene tree widget with real mouse presses, key clicks and drop events, then checks
 * the scene's nodes, the model's rows and the widget's selection. Each test builds its own widget
 * with shown(), which also picks whether leaves are combined into their parent's row, and
 * addresses rows by paths such as "world|pA|twice". Edits run in both directions: some go through
 * the widget and are read back from the scene, others change the scene and are read back from the
 * model. A node with two parents has one row under each, so a path names a parent slot as well as
 * a node.
 */
#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "korvel_gui/panels/world_tree.h"
#include "korvel_gui/panels/world_tree_model.h"
#include "tests/korvel_gui/support/node_list_fixture.h"
#include "tests/korvel_gui/support/world_tree_fixture.h"

namespace korvel_gui_test {
namespace {

using hl::gui::TreeModel;
using hl::gui::WorldTree;

/// Qt hands a drop event only to the target of a running drag; tests drop directly.
class DropTree : public WorldTree {
public:
    using WorldTree::WorldTree;
    using WorldTree::dropEvent;
};

class WorldTreeView : public WorldTreeScene {
protected:
    // The combine mode is set before the scene, so the rows are wanted in that layout from the
    // start. The fixed size leaves room below a collapsed tree, which the click at y = 800 needs.
    std::unique_ptr<DropTree> shown(bool combine) {
        auto tree = std::make_unique<DropTree>(&ctx, nullptr);
        tree->setCombineLeaves(combine);
        tree->setScene(scene, true);
        tree->resize(420, 900);
        tree->show();
        // Lets the show and layout events run, so that visualRect() gives real positions for the
        // clicks that follow.
        QApplication::processEvents();
        return tree;
    }
    // Looks the path up afresh on every call, so no test holds an index across a rebuild. A
    // missing path fails the test without stopping it, and the caller goes on with an invalid
    // index.
    static QModelIndex row(WorldTree& tree, const char* path, int column = 0) {
        const QModelIndex index = rowByPath(*tree.treeModel(), path);
        EXPECT_TRUE(index.isValid()) << path;
        return index.siblingAtColumn(column);
    }
    static QPoint at(WorldTree& tree, const char* path, int column = 0) {
        QModelIndex index = row(tree, path, column);
        // visualRect() is relative to the current scroll position, so the row has to be in view
        // first; otherwise the click point could lie outside the viewport.
        tree.scrollTo(index);
        return tree.visualRect(index).center();
    }
    // Replaces the selection. The Rows flag selects every column, so each path adds one index per
    // column to selectedIndexes().
    static void selectRows(WorldTree& tree, std::initializer_list<const char*> paths) {
        tree.clearSelection();
        for (const char* path : paths)
            tree.selectionModel()->select(row(tree, path),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    /// Presses the right button there and chooses the entry; false when no menu or no entry.
    static bool choose(WorldTree& tree, QPoint pos, const char* entry) {
        bool chosen = false;
        // Armed before the press, because a menu running its own event loop would keep
        // mousePress() from returning until something closes it.
        auto waiting = answerNextPopup([&](QMenu* menu) {
            QAction* action = findMenuAction(menu, entry);
            menu->close();
            if (action) {
                chosen = true;
                action->trigger();
            }
        });
        // Once the press is over the flag is cleared, so that a later popup does not reach the
        // lambda, whose captured locals end with this call.
        QTest::mousePress(tree.viewport(), Qt::RightButton, Qt::NoModifier, pos);
        *waiting = false;
        return chosen;
    }
    static bool menuOpens(WorldTree& tree, QPoint pos) {
        bool opened = false;
        auto waiting = answerNextPopup([&](QMenu* menu) {
            opened = true;
            menu->close();
        });
        QTest::mousePress(tree.viewport(), Qt::RightButton, Qt::NoModifier, pos);
        // Gives a menu that is shown only after the press a chance to be answered before the flag
        // is cleared.
        QApplication::processEvents();
        *waiting = false;
        return opened;
    }
    static bool drop(DropTree& tree, QPoint pos, const QString& text) {
        QMimeData data;
        data.setText(text);
        QDropEvent event(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts from ignored, so a true result can only come from dropEvent() accepting the
        // event.
        event.ignore();
        tree.dropEvent(&event);
        return event.isAccepted();
    }
    std::string visibility(const char* name) {
        // The text is copied into the returned std::string before the temporaries it is read from
        // go away.
        return node(name).input("visibility").asString().buf();
    }
    std::string material(const char* name) {
        return node(name).input("material").asNode().id().buf();
    }
};

TEST_F(WorldTreeView, RightClicksFindTheChildSlot) {
    auto tree = shown(true);
    // The root row offers no menu, while a child of the world does.
    EXPECT_FALSE(menuOpens(*tree, at(*tree, "world")));
    EXPECT_TRUE(menuOpens(*tree, at(*tree, "world|nest")));
    // Leaves combined: column 1 of a combined row is the xform's only slot.
    ASSERT_TRUE(choose(*tree, at(*tree, "world|one", 1), "Clear"));
    EXPECT_TRUE(node("one").input("children").input(uint64_t(0)).asNode().isNull());
    // "Clear" empties the slot only; the node that was in it stays in the scene.
    EXPECT_FALSE(node("solo").isNull());

    auto apart = shown(false);
    // Leaves apart: the same click acts on the row's own slot in its parent.
    ASSERT_TRUE(choose(*apart, at(*apart, "world|pA", 1), "Clear"));
    // pA has left the world but still holds "twice" in its slot 0, so the click cleared the slot
    // above pA and not one below it.
    EXPECT_EQ(node("pA").indexIn(world), -1);
    EXPECT_EQ(node("twice").indexIn(node("pA")), 0);
}

TEST_F(WorldTreeView, VisibilityCyclesTheTargetRowsInOneStep) {
    auto tree = shown(false);
    // The clicked row is outside this selection, so the click changes "one" alone and "nest" keeps
    // its value.
    selectRows(*tree, {"world|nest", "world|g16"});
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(*tree, "world|one", 4));
    EXPECT_EQ(visibility("one"), "visible");
    EXPECT_EQ(visibility("nest"), "inherit");
    EXPECT_EQ(tree->treeModel()->data(row(*tree, "world|one", 4), Qt::ToolTipRole).toString(),
              "Visible");

    // Now the clicked row is part of the selection. Both rows take the value that follows the
    // clicked row's own: "one" goes from visible to hidden, and "nest" goes straight from inherit
    // to hidden instead of stepping to visible.
    selectRows(*tree, {"world|one", "world|nest"});
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(*tree, "world|one", 4));
    EXPECT_EQ(visibility("one"), "hidden");
    EXPECT_EQ(visibility("nest"), "hidden");
    // Two selected rows of five columns each give 10 indexes.
    EXPECT_EQ(tree->selectionModel()->selectedIndexes().size(), 10);  // the selection stays
    // One undo takes both rows back, each to its own earlier value.
    scene.undo(1);
    EXPECT_EQ(visibility("one"), "visible");
    EXPECT_EQ(visibility("nest"), "inherit");
    scene.redo(1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(*tree, "world|one", 4));
    EXPECT_EQ(visibility("one"), "inherit");
}

TEST_F(WorldTreeView, DroppedMaterialsGoToTheSelectedGroups) {
    auto tree = shown(true);
    selectRows(*tree, {"world|nest", "world|g16", "world|pA|twice"});
    // "chrome" is a real material, as the later drop shows; this one is refused because the text
    // lacks the "KorvelMaterial|" prefix. The next has the prefix but names no node.
    EXPECT_FALSE(drop(*tree, at(*tree, "world|nest"), "chrome"));
    EXPECT_FALSE(drop(*tree, at(*tree, "world|nest"), "KorvelMaterial|nosuch"));
    EXPECT_EQ(material("nest"), "");
    // The target row is selected, so the other selected group, g16, gets the material too, while
    // the unselected "one" keeps "wood".
    EXPECT_TRUE(drop(*tree, at(*tree, "world|nest"), "KorvelMaterial|chrome"));
    EXPECT_EQ(material("nest"), "chrome");
    EXPECT_EQ(material("g16"), "chrome");
    EXPECT_EQ(material("one"), "wood");
    // Here the target is not in the selection, and the material goes to that row.
    EXPECT_TRUE(drop(*tree, at(*tree, "world|one"), "KorvelMaterial|chrome"));
    EXPECT_EQ(material("one"), "chrome");
    EXPECT_EQ(material("ref"), "");
    EXPECT_EQ(tree->treeModel()->data(row(*tree, "world|g16", 2), Qt::ToolTipRole).toString(),
              "chrome");
}

TEST_F(WorldTreeView, ShowMoreAddsTheRemainingChildren) {
    for (bool combine : {true, false}) {
        auto tree = shown(combine);
        // Number of children listed before the "show more" row, which depends on the layout.
        const int page = combine ? 30 : 15;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          at(*tree, "world|g40|show more"));
        const std::vector<std::string> texts =
            childTexts(*tree->treeModel(), row(*tree, "world|g40"));
        ASSERT_EQ(texts.size(), 40u) << combine;
        // The row at index page was "show more" and is now the first added child: index 30 holds
        // g40_31 when combined, index 15 holds g40_16 when apart. One click brings in all the
        // rest.
        EXPECT_EQ(texts[page], "g40_" + std::to_string(page + 1));
        EXPECT_EQ(texts.back(), "g40_40");
    }
}

TEST_F(WorldTreeView, DeleteUnparentsFromThatParentOnly) {
    auto tree = shown(false);
    selectRows(*tree, {"world|pA|twice"});
    QTest::keyClick(tree.get(), Qt::Key_Delete);
    // "twice" hangs under both pA and pB. The selected path decides which link is cut, so pB keeps
    // it in slot 0.
    EXPECT_EQ(node("twice").indexIn(node("pA")), -1);
    EXPECT_EQ(node("twice").indexIn(node("pB")), 0);
    EXPECT_FALSE(rowByPath(*tree->treeModel(), "world|pA|twice").isValid());
    EXPECT_TRUE(rowByPath(*tree->treeModel(), "world|pB|twice").isValid());
}

TEST_F(WorldTreeView, FramingAnUnknownBoxLeavesTheCamera) {
    hl::korvel_sdk::Node camXf = group("camXf", world);
    hl::korvel_sdk::Node cam = make("camera", "cam");
    ASSERT_TRUE(cam.parentTo(camXf));
    hl::korvel_sdk::Node settings = scene.state(true).input("settings").asNode();
    if (settings.isNull()) {
        settings = make("settings", "settings");
        ASSERT_TRUE(scene.state(true).input("settings").setNode(settings));
    }
    ASSERT_TRUE(settings.input("camera").setNode(cam));
    hl::korvel_sdk::Input steps = camXf.input("steps");
    // Step 0 is written below, so an empty list needs an element first.
    if (steps.inputCount() == 0) steps.appendElement();
    hl::korvel_sdk::Mat4 placed = hl::korvel_sdk::Mat4::identity();
    // Element 14 is the z translation. A value other than identity's 0 makes a camera that was
    // reset show up as well as one that was moved.
    placed[14] = -5;
    ASSERT_TRUE(steps.input(uint64_t(0)).input("xform").setMat4(placed));
    // Without a camera path the key would have nothing to move, and the final comparison would
    // pass without testing anything.
    ASSERT_FALSE(scene.cameraPath().isNull());
    auto tree = shown(true);
    const auto before = camXf.input("steps").input(uint64_t(0)).input("xform").asMat4();
    ASSERT_EQ(before[14], -5);
    // The first press comes with nothing selected, the second with a selected row; neither may
    // touch the camera.
    QTest::keyClick(tree.get(), Qt::Key_E);  // before any render
    selectRows(*tree, {"world|one"});
    QTest::keyClick(tree.get(), Qt::Key_E);
    const auto after = camXf.input("steps").input(uint64_t(0)).input("xform").asMat4();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before[i], after[i]) << i;
}

TEST_F(WorldTreeView, ClickBelowTheRowsKeepsTheSelection) {
    auto tree = shown(false);
    // Collapsing leaves the lower part of the viewport empty, so the click at y = 800 hits no row.
    tree->collapseAll();
    selectRows(*tree, {"world"});
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 800));
    EXPECT_FALSE(tree->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(WorldTreeView, InstanceIdsAndCentre) {
    auto tree = shown(true);
    hl::ds::UInt64Vector ids;
    tree->selectedInstanceIds(ids);
    EXPECT_TRUE(ids.empty());
    selectRows(*tree, {"world|one"});
    tree->selectedInstanceIds(ids);
    ASSERT_EQ(ids.size(), 1u);
    // An id is the hash of the full path down to the mesh, so selecting the xform "one" yields its
    // leaf "solo".
    EXPECT_EQ(ids[0], hl::String::hash("world|one|solo"));
    selectRows(*tree, {"world|pA|twice"});
    tree->selectedInstanceIds(ids);
    // Selecting the leaf "twice" counts everything below its parent pA, the nested sharedMesh
    // included. The size is 2 rather than 3 because the call replaces what ids held before.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], hl::String::hash("world|pA|twice"));
    EXPECT_EQ(ids[1], hl::String::hash("world|pA|shared|sharedMesh"));

    selectRows(*tree, {"world|one"});
    tree->moveSelection({1, 2, 3});
    // The centre follows the move at once, with no event processing or render in between.
    const auto centre = tree->selectionCenter();
    EXPECT_EQ(centre.x, 1);
    EXPECT_EQ(centre.y, 2);
    EXPECT_EQ(centre.z, 3);
}

// ---- Synchronisation ----

TEST_F(WorldTreeView, NewSceneExpandsTheWorldAndItsChildren) {
    auto tree = shown(false);
    EXPECT_TRUE(tree->isExpanded(row(*tree, "world")));
    EXPECT_TRUE(tree->isExpanded(row(*tree, "world|nest")));
    EXPECT_FALSE(tree->isExpanded(row(*tree, "world|nest|inner")));
    EXPECT_TRUE(tree->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(WorldTreeView, FilterKeepsExpansionAndSelection) {
    auto tree = shown(false);
    // A new scene leaves this row closed, so its open state can only come from here.
    tree->expand(row(*tree, "world|nest|inner"));
    selectRows(*tree, {"world|pA"});
    tree->setFilter("xf");
    EXPECT_TRUE(tree->isExpanded(row(*tree, "world|nest")));
    EXPECT_TRUE(tree->selectionModel()->isRowSelected(row(*tree, "world|pA").row(),
                                                      row(*tree, "world|pA").parent()));
    EXPECT_FALSE(rowByPath(*tree->treeModel(), "world|nest|inner|deep").isValid());
    // The open state has to last through two filters in a row, not just one, before the full tree
    // returns.
    tree->setFilter(":leaf");
    tree->setFilter("");
    EXPECT_TRUE(tree->isExpanded(row(*tree, "world|nest|inner")));
}

TEST_F(WorldTreeView, EventGroupRebuildsOnceAndKeepsTheSelectionQuietly) {
    auto tree = shown(false);
    selectRows(*tree, {"world|nest"});
    int announced = 0;
    // Connected after selectRows(), so that only signals caused by the rebuild are counted.
    QObject::connect(tree.get(), &WorldTree::nodesSelected, [&] { ++announced; });
    const int builds = tree->buildCount();
    {
        // Holds the three edits together; the tree rebuilds once when the scope closes, which is
        // why the count is read after the brace.
        hl::korvel_sdk::Scene::EventScope group(scene);
        for (const char* mesh : {"g16_1", "g16_2", "g16_3"})
            ASSERT_TRUE(node(mesh).unparentFrom(node("g16")));
    }
    EXPECT_EQ(tree->buildCount(), builds + 1);
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(tree->selectionModel()->isRowSelected(row(*tree, "world|nest").row(),
                                                      row(*tree, "world|nest").parent()));
    // Unparenting empties the slots.
    const std::vector<std::string> texts = childTexts(*tree->treeModel(), row(*tree, "world|g16"));
    // Slots 0 to 2 stay as empty rows, so g16_4 is still at index 3 and does not move up.
    EXPECT_EQ(texts[2], "(empty)");
    EXPECT_EQ(texts[3], "g16_4");
}

TEST_F(WorldTreeView, SingleEditsPatchTheRows) {
    auto tree = shown(true);
    // A material on an xform shown under two parents.
    ASSERT_TRUE(node("shared").input("material").setNode(node("wood")));
    // The one edit has to reach the rows under both parents.
    for (const char* path : {"world|pA|shared", "world|pB|shared"})
        EXPECT_EQ(tree->treeModel()->data(row(*tree, path, 2), Qt::ToolTipRole).toString(), "wood");
    // A mesh into an empty xform's only slot makes a combined row.
    ASSERT_TRUE(node("hole").input("children").input(uint64_t(0)).setNode(make("mesh", "plug")));
    EXPECT_EQ(tree->treeModel()->data(row(*tree, "world|hole", 1), Qt::UserRole).toString(), "plug");
    EXPECT_EQ(tree->treeModel()->rowCount(row(*tree, "world|hole")), 0);
    // A child beyond a paged group's page waits for "show more".
    ASSERT_TRUE(make("mesh", "late").parentTo(node("g31")));
    // The 30 children of the first page plus the "show more" row make 31; the new child adds no
    // row yet.
    EXPECT_EQ(tree->treeModel()->rowCount(row(*tree, "world|g31")), 31);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      at(*tree, "world|g31|show more"));
    EXPECT_EQ(childTexts(*tree->treeModel(), row(*tree, "world|g31")).back(), "late");
    // A removed node goes from under every parent.
    ASSERT_TRUE(scene.removeNode(node("twice")));
    for (const char* path : {"world|pA|twice", "world|pB|twice"})
        EXPECT_FALSE(rowByPath(*tree->treeModel(), path).isValid()) << path;
}

}  // namespace
}  // namespace korvel_gui_test
