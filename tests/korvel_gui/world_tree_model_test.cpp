/*
 * Builds tree models over small scenes and checks their rows, cell texts, icons, paging,
 * filtering, renaming and row edits without a view. A model is given the scene, whether leaves are
 * combined with their group, and a filter text, so a test compares settings by building several
 * models over the same scene. Rows are found by path: unfiltered paths start at "world", while
 * filtered matches move up and start at their own name. Tests that need a scene without
 * definitions or with a cycle make their own context instead of using the shared scene.
 */
#include <QIcon>

#include "korvel_gui/panels/world_tree_model.h"
#include "korvel_gui/windows/icons.h"
#include "tests/korvel_gui/support/world_tree_fixture.h"

namespace korvel_gui_test {
namespace {

using hl::gui::TreeModel;

class WorldTreeModel : public WorldTreeScene {};

// Copies of one icon share a cache key, which settles most matches cheaply. Icons built separately
// have different keys, so the 16 by 16 pixels are compared as well.
bool sameIcon(const QVariant& value, const char* name) {
    const QIcon icon = value.value<QIcon>();
    const QIcon named = hl::gui::iconForName(name);
    return icon.cacheKey() == named.cacheKey() ||
           icon.pixmap(16, 16).toImage() == named.pixmap(16, 16).toImage();
}

TEST_F(WorldTreeModel, WithoutDefinitionsOneEmptyRow) {
    // Even with nothing to show the model has one placeholder row, complete with tooltip and icon,
    // and keeps its five columns.
    TestAppCtx fresh;
    TreeModel model(fresh.scene(), true, QString(), nullptr);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex row = model.index(0, 0);
    EXPECT_EQ(model.data(row, Qt::DisplayRole).toString(), "(empty)");
    EXPECT_EQ(model.data(row, Qt::ToolTipRole).toString(), "No node referenced");
    EXPECT_TRUE(sameIcon(model.data(row, Qt::DecorationRole), "missing"));
    EXPECT_EQ(model.columnCount(), 5);
    // sameIcon() compares with whatever iconForName() returns, so it cannot prove that a name is
    // known. The found flag does that for the names checked here.
    for (const char* name : {"renderFlagsDisabled", "nullMaterial", "hidden", "inherit", "visible",
                             "misc"}) {
        bool found = false;
        hl::gui::iconForName(name, &found);
        EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "X");
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "V");
}

TEST_F(WorldTreeModel, AChildrenCycleReadsWithoutItsBackLink) {
    // B's child A would close A -> B -> A: the file reads without that link and the tree ends.
    TestAppCtx fresh;
    hl::korvel_sdk::Scene cyclic = fresh.scene();
    // The definitions must be loaded before parsing, because the text below creates nodes of type
    // xform.
    ASSERT_TRUE(cyclic.loadDefs(hl::String()));
    ASSERT_TRUE(cyclic.parse(hl::String("xform world:\n  .children[*] = A;\n"
                                        "xform A:\n  .children[*] = B;\n"
                                        "xform B:\n  .children[*] = A;\n")));
    ASSERT_FALSE(cyclic.world(true).isNull());
    TreeModel model(cyclic, false, QString(), nullptr);
    // Of the three links, world to A and A to B remain. Only the one from B back to A, the last in
    // the text, is dropped.
    const QModelIndex a = rowByPath(model, "world|A");
    ASSERT_TRUE(a.isValid());
    const QModelIndex b = rowByPath(model, "world|A|B");
    ASSERT_TRUE(b.isValid()) << "A over B";
    EXPECT_FALSE(rowByPath(model, "world|A|B|A").isValid()) << "no back link";
}

TEST_F(WorldTreeModel, PagesLongChildListsWithoutFilter) {
    struct Case {
        bool combine;
        const char* group;
        int rows;  // child rows, "show more" included
        bool more;
    };
    // Separate leaves are paged at 15 rows and combined ones at 30, with "show more" added only
    // when children are left over. So g16 shows 15 plus the extra row when separate but all 16
    // when combined; g30 just fits, and g31 shows 30 plus the extra row.
    for (const Case& c : {Case{false, "g16", 16, true}, Case{false, "g40", 16, true},
                          Case{true, "g16", 16, false}, Case{true, "g30", 30, false},
                          Case{true, "g31", 31, true}, Case{true, "g40", 31, true}}) {
        TreeModel model(scene, c.combine, QString(), nullptr);
        const QModelIndex g = rowByPath(model, QString("world|") + c.group);
        ASSERT_TRUE(g.isValid()) << c.group;
        const std::vector<std::string> texts = childTexts(model, g);
        ASSERT_EQ(int(texts.size()), c.rows) << c.group << " combine " << c.combine;
        EXPECT_EQ(texts.back() == "show more", c.more) << c.group << " combine " << c.combine;
        if (c.more) {
            const QModelIndex more = model.index(c.rows - 1, 0, g);
            EXPECT_EQ(model.data(more, Qt::ToolTipRole).toString(), "Show more child nodes.");
            EXPECT_TRUE(sameIcon(model.data(more, Qt::DecorationRole), "misc"));
            // The row before "show more" is the last real child. Names count from 1, so with 16
            // rows it ends in _15 and with 31 in _30.
            EXPECT_EQ(texts[c.rows - 2], std::string(c.group) + "_" + std::to_string(c.rows - 1));
        }
    }
}

TEST_F(WorldTreeModel, RowsShowTheirColumnsAndCombineLeaves) {
    TreeModel combined(scene, true, QString(), nullptr);
    // A group with a single mesh is one row naming the mesh in column 1.
    const QModelIndex one = rowByPath(combined, "world|one");
    ASSERT_TRUE(one.isValid());
    // The cells are, in order, the name, the combined mesh, the material, the render flags and the
    // visibility.
    EXPECT_EQ(cells(combined, one), "one|solo|wood|flags|Inherit");
    // The user role carries the id of the node the cell stands for, here the mesh and further down
    // the material.
    EXPECT_EQ(combined.data(one.siblingAtColumn(1), Qt::UserRole).toString(), "solo");
    EXPECT_EQ(combined.data(one.siblingAtColumn(1), Qt::StatusTipRole).toString(), "Select solo");
    EXPECT_EQ(combined.data(one.siblingAtColumn(2), Qt::StatusTipRole).toString(),
              "Left-click: select material | Right-click: assign material");
    EXPECT_EQ(combined.data(one.siblingAtColumn(2), Qt::UserRole).toString(), "wood");
    EXPECT_TRUE(sameIcon(combined.data(one.siblingAtColumn(4), Qt::DecorationRole), "inherit"));
    // The mesh has moved into column 1, so it must not appear as a child row too.
    EXPECT_EQ(combined.rowCount(one), 0);
    // A group holding a group keeps its child row.
    const QModelIndex nest = rowByPath(combined, "world|nest");
    EXPECT_EQ(cells(combined, nest), "nest||(no material)|(no render flags)|Inherit");
    EXPECT_EQ(childTexts(combined, nest), std::vector<std::string>{"inner"});
    EXPECT_TRUE(sameIcon(combined.data(nest.siblingAtColumn(2), Qt::DecorationRole),
                         "nullMaterial"));
    EXPECT_TRUE(sameIcon(combined.data(nest.siblingAtColumn(3), Qt::DecorationRole),
                         "renderFlagsDisabled"));
    // "inner" holds the single mesh "deep" and is combined with it, while "nest" above it holds a
    // group and is not.
    EXPECT_EQ(cells(combined, rowByPath(combined, "world|nest|inner")),
              "inner|deep|(no material)|(no render flags)|Inherit");
    // A reference: material and visibility, no render flags, no children.
    const QModelIndex ref = rowByPath(combined, "world|ref");
    EXPECT_EQ(cells(combined, ref), "ref||(no material)||Inherit");
    EXPECT_EQ(combined.rowCount(ref), 0);
    // A mesh has no xform cells; an empty slot is an "(empty)" row.
    EXPECT_EQ(cells(combined, rowByPath(combined, "world|pA|twice")), "twice||||");
    EXPECT_EQ(cells(combined, rowByPath(combined, "world|hole|(empty)")),
              "(empty)||||");

    // The same group with leaves kept separate: column 1 is empty, the mesh is a child row, and
    // the material and flags stay on the group.
    TreeModel separate(scene, false, QString(), nullptr);
    const QModelIndex apart = rowByPath(separate, "world|one");
    EXPECT_EQ(cells(separate, apart), "one||wood|flags|Inherit");
    EXPECT_EQ(childTexts(separate, apart), std::vector<std::string>{"solo"});
    // Below column 2 there are no rows.
    EXPECT_FALSE(separate.index(0, 0, apart.siblingAtColumn(2)).isValid());
    EXPECT_FALSE(separate.index(0, 0, apart.siblingAtColumn(1)).isValid());
    // Children hang from column 0 only; the same row asked through column 1 or 2 gives none.
    EXPECT_TRUE(separate.index(0, 0, apart).isValid());
    // The result is masked with the flag, so other flags on the cell do not matter.
    EXPECT_EQ(separate.flags(apart.siblingAtColumn(3)) & Qt::ItemIsEditable, Qt::ItemIsEditable);
}

TEST_F(WorldTreeModel, FilterMovesMatchesUp) {
    // ":leaf" keeps the single-mesh xform and the leaves; the others vanish, world included.
    for (const char* leaf : {":leaf", " :LEAF "}) {
        TreeModel model(scene, false, leaf, nullptr);
        EXPECT_FALSE(rowByPath(model, "world").isValid()) << leaf;
        // With "world" filtered out, the group is a top-level row and its path is just "one".
        const QModelIndex one = rowByPath(model, "one");
        ASSERT_TRUE(one.isValid()) << leaf;
        EXPECT_EQ(childTexts(model, one), std::vector<std::string>{"solo"});
        EXPECT_TRUE(rowByPath(model, "twice").isValid()) << leaf;
        EXPECT_TRUE(rowByPath(model, "g40_40").isValid()) << leaf;  // no paging with a filter
        EXPECT_FALSE(rowByPath(model, "pA").isValid()) << leaf;
        EXPECT_TRUE(rowByPath(model, "inner").isValid()) << leaf;
        EXPECT_FALSE(rowByPath(model, "hole").isValid()) << leaf;  // an empty slot holds no leaf
    }
    // A material's type keeps the xforms that use it, and only those.
    TreeModel lambert(scene, false, "lamb", nullptr);
    ASSERT_EQ(lambert.rowCount(), 1);
    EXPECT_EQ(lambert.itemFor(lambert.index(0, 0))->path(), "one");
    // Only the group matches through its material; its mesh does not, so the match has no child
    // rows.
    EXPECT_EQ(lambert.rowCount(lambert.index(0, 0)), 0);
    // Prefixes of ids and display names, without regard to case; leaves combined match too.
    TreeModel byName(scene, true, "SOL", nullptr);
    ASSERT_EQ(byName.rowCount(), 1);
    EXPECT_EQ(byName.itemFor(byName.index(0, 0))->path(), "one");
    // "olo" occurs inside "solo" but not at its start, so nothing matches. The model is then
    // really empty, without the "(empty)" placeholder.
    TreeModel inside(scene, false, "olo", nullptr);
    EXPECT_EQ(inside.rowCount(), 0);
}

TEST_F(WorldTreeModel, RenamingChangesTheDisplayNameOnly) {
    TreeModel model(scene, true, QString(), nullptr);
    const QModelIndex nest = rowByPath(model, "world|nest");
    // The new name is written through to the scene node, while the id, and with it the tooltip,
    // stays "nest".
    EXPECT_TRUE(model.setData(nest, "Nest", Qt::EditRole));
    EXPECT_EQ(node("nest").displayName(), hl::String("Nest"));
    EXPECT_EQ(model.data(nest, Qt::DisplayRole).toString(), "Nest");
    EXPECT_EQ(model.data(nest, Qt::ToolTipRole).toString(), "Node name: nest");
    EXPECT_EQ(model.itemFor(nest)->id(), "nest");
    // Renaming works only through column 0 and the edit role; any other combination tried here is
    // refused and reported as false.
    EXPECT_FALSE(model.setData(nest.siblingAtColumn(1), "x", Qt::EditRole));
    EXPECT_FALSE(model.setData(nest, "x", Qt::DisplayRole));

    // The top row is the world, which cannot be renamed; its text must still match the node.
    const QModelIndex top = model.index(0, 0);
    EXPECT_FALSE(model.setData(top, "Earth", Qt::EditRole));
    EXPECT_EQ(model.data(top, Qt::DisplayRole).toString(), world.displayName().buf());
    // The index is taken before the node is removed. The row stays in the model and still shows
    // its old text, but renaming must notice that its node is gone.
    const QModelIndex stale = rowByPath(model, "world|ref");
    ASSERT_TRUE(scene.removeNode(node("ref")));
    EXPECT_FALSE(model.setData(stale, "Gone", Qt::EditRole));
    EXPECT_EQ(model.data(stale, Qt::DisplayRole).toString(), "ref");
}

TEST_F(WorldTreeModel, RowsAreInsertedAndRemovedWithinBounds) {
    TreeModel model(scene, true, QString(), nullptr);
    const QModelIndex nest = rowByPath(model, "world|nest");
    // Inserting zero rows is refused.
    EXPECT_FALSE(model.insertRows(0, 0, nest));
    // "nest" has one child, so positions 0 and 1 are valid and 2 lies past the end. Inserting two
    // rows at 1 then makes three.
    EXPECT_FALSE(model.insertRows(2, 1, nest));
    EXPECT_TRUE(model.insertRows(1, 2, nest));
    EXPECT_EQ(model.rowCount(nest), 3);
    // Two rows from row 2 would reach past the third and last row, so nothing is removed; the call
    // for all three succeeds.
    EXPECT_FALSE(model.removeRows(2, 2, nest));
    EXPECT_TRUE(model.removeRows(0, 3, nest));
    EXPECT_EQ(model.rowCount(nest), 0);
    QModelIndexList all;
    // The indexes come in depth-first order: the row itself, its first child, then that child's
    // first child, before any sibling.
    model.collectIndexes(all, model.index(0, 0));
    EXPECT_EQ(all.first(), model.index(0, 0));
    EXPECT_EQ(model.itemFor(all[1])->path(), "world|g16");
    EXPECT_EQ(model.itemFor(all[2])->path(), "world|g16|g16_1");
    // Only the heading of column 0 can be changed here; the same call for column 1 is refused.
    EXPECT_TRUE(model.setHeaderData(0, Qt::Horizontal, "Name", Qt::EditRole));
    EXPECT_FALSE(model.setHeaderData(1, Qt::Horizontal, "Name", Qt::EditRole));
}

}  // namespace
}  // namespace korvel_gui_test
