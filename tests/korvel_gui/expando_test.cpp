// Collapsible groups, separator and show-more rows over real scenes with the built-in types.

#include "korvel_gui/autoui/expando.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include "korvel_gui/autoui/add_elem_ui.h"
#include "korvel_gui/autoui/node_ui.h"
#include "korvel_gui/autoui/separator_ui.h"
#include "korvel_gui/autoui/show_more_ui.h"
#include "tests/korvel_gui/support/menu_lines.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::Expando;
using hl::gui::NodeUI;
using hl::gui::SeparatorUI;
using hl::gui::ShowMoreUI;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace korvel_gui_test {
namespace {

// Fixture for groups placed in one grid. The rows inside them are built from the editor, context
// and selection history that RowFixture supplies, and the scene's nodes come from its make().
class ExpandoTest : public RowFixture {
protected:
    QWidget panel;
    // The panel owns the grid. Members are initialised in order, so the panel has to be declared
    // above it.
    QGridLayout* grid = new QGridLayout(&panel);

    /// An xform with `count` child xforms.
    Node parentOf(int count, const char* name = "parent") {
        Node parent = make("xform", name);
        Input children = parent.input("children");
        for (int i = 0; i < count; ++i) {
            Input element = children.appendElement();
            // The parent's name is the prefix, so two parents in one scene do not compete for
            // child names: parentOf(2, "holder") makes holder_c0 and holder_c1.
            element.setNode(make("xform", (std::string(name) + "_c" + std::to_string(i)).c_str()));
        }
        return parent;
    }

    /// The group a builder makes for a truncated node array: the first 15 rows, show-more,
    /// separator, add-element row (a plain separator stands in for the last).
    Expando* truncatedGroup(Input array, ShowMoreUI** showMore, QWidget** addElem) {
        auto* group = new Expando("Children", "xform", true, grid);
        // The second condition ends the loop early for short arrays; with 40 children the rows
        // read elements 0 to 14 and 25 stay hidden behind show-more.
        for (uint64_t i = 0; i < 15 && i < array.inputCount(); ++i)
            group->addWidget(
                new NodeUI(editor.get(), array.input(i), &ctx, editor->selectionHistory(), group));
        *showMore = new ShowMoreUI(editor.get(), array, &ctx, editor->selectionHistory(), group);
        auto* separator = new SeparatorUI(editor.get(), &ctx, editor->selectionHistory(), group);
        *addElem = new SeparatorUI(editor.get(), &ctx, editor->selectionHistory(), group);
        group->addWidget(*showMore);
        group->addWidget(separator);
        group->addWidget(*addElem);
        // The group has to be told which rows close the list: on expansion it drops the first two
        // and keeps the third at the end.
        group->setTruncatedRows(*showMore, separator, *addElem);
        return group;
    }

    static int nodeRows(const Expando* group) {
        int n = 0;
        // qobject_cast gives null for a row of another type, so separators and the add-element row
        // are left out of the count.
        for (QWidget* w : group->rows()) n += qobject_cast<NodeUI*>(w) ? 1 : 0;
        return n;
    }
};

// Fold states are kept per type and title outside the group objects, and so outlast a test. The
// type names used here are made up for this test, which keeps its states apart from those of other
// groups.
TEST_F(ExpandoTest, FoldingIsRememberedPerTypeAndTitleButNotForTheTypesOwnGroup) {
    {
        // Both groups die at the end of this block, so what the later ones show can only come from
        // the remembered state.
        Expando visibility("Visibility", "foldType", true, grid);
        // The title equals the type name apart from its capital first letter, which makes this the
        // type's own group. It is folded like its neighbour, yet the next one opens unfolded.
        Expando own("FoldType", "foldType", true, grid);
        panel.show();
        visibility.clicked();
        own.clicked();
        EXPECT_FALSE(visibility.expandedState());
        EXPECT_FALSE(visibility.content()->isVisibleTo(&panel));
    }
    panel.hide();
    // The next panel of the same type.
    Expando visibility("Visibility", "foldType", true, grid);
    Expando own("FoldType", "foldType", true, grid);
    // The same title under another type: it stays unfolded because the type is part of the key.
    Expando other("Visibility", "otherType", true, grid);
    panel.show();
    EXPECT_FALSE(visibility.expandedState());
    EXPECT_TRUE(own.expandedState());
    EXPECT_TRUE(other.expandedState());
    // Unfolded by the user, it stays unfolded; a group asked folded folds once.
    visibility.clicked();
    // The lookup takes the type first and the title second, the reverse of the constructor.
    EXPECT_TRUE(Expando::state("foldType", "Visibility"));
    Expando asked("Extra", "foldType2", false, grid);
    asked.show();
    EXPECT_FALSE(asked.expandedState());
    asked.clicked();
    // Asked folded again, but the user's click on the earlier group is remembered and wins over
    // the constructor's argument.
    Expando again("Extra", "foldType2", false, grid);
    again.show();
    EXPECT_TRUE(again.expandedState());
}

TEST_F(ExpandoTest, ElementGroupsAfterTheFirstRemoveTheirElement) {
    Node xf = make("xform", "xf");
    Input steps = xf.input("steps");
    while (steps.inputCount() < 3) steps.appendElement();
    // The times 0, 1 and 2 tell the elements apart, so the check after the undo notices a lost
    // value as well as a wrong order.
    for (uint64_t k = 0; k < 3; ++k) ASSERT_TRUE(steps.input(k).input("time").setReal(double(k)));
    Expando first("Steps 0", "xform", true, grid, &ctx, steps.input(uint64_t(0)));
    Expando second("Steps 1", "xform", true, grid, &ctx, steps.input(uint64_t(1)));
    // The element's index decides: the group of element 0 has no button, that of element 1 has
    // one.
    EXPECT_EQ(first.removeButton(), nullptr);
    ASSERT_NE(second.removeButton(), nullptr);
    EXPECT_EQ(second.removeButton()->objectName(), "RemoveButton");
    EXPECT_EQ(second.removeButton()->toolTip(), "Remove");

    // Both handles are taken before the removal, since afterwards index 1 leads to what was the
    // third element.
    const Input removed = steps.input(uint64_t(1));
    const Input third = steps.input(uint64_t(2));
    second.removeButton()->click();
    ASSERT_EQ(steps.inputCount(), 2u);
    EXPECT_EQ(steps.input(uint64_t(1)), third);

    // The removal is one undo step that brings the element back in its place, value and all.
    ASSERT_TRUE(scene.undo());
    ASSERT_EQ(steps.inputCount(), 3u);
    EXPECT_EQ(steps.input(uint64_t(1)), removed);
    EXPECT_EQ(steps.input(uint64_t(2)), third);
    for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(steps.input(k).input("time").asReal(false), double(k));
}

TEST_F(ExpandoTest, DummyGroupTakesNoHeightAndCannotBeClicked) {
    // The application's rule for dummy groups, whether or not another suite set it.
    panel.setStyleSheet("#DummyExpando { min-height: 2px; }");
    // The empty title is what makes this a dummy group. Its height must be 0 even though the style
    // sheet asks for at least 2 pixels.
    Expando dummy("", "xform", true, grid);
    panel.show();
    EXPECT_EQ(dummy.objectName(), "DummyExpando");
    EXPECT_EQ(dummy.height(), 0);
    // The spy is attached before the click, so a fold that was undone at once would still be
    // noticed.
    QSignalSpy collapsed(&dummy, &Expando::collapsed);
    dummy.click();
    EXPECT_EQ(collapsed.count(), 0);
    EXPECT_TRUE(dummy.expandedState());
}

TEST_F(ExpandoTest, ShowMoreShowsEveryChildAndKeepsTheAddElementRowLast) {
    // Both sizes lie above the 15 rows first built. The count goes into the parent's name, which
    // keeps the two sets of nodes apart in the shared scene.
    for (int count : {40, 300}) {
        SCOPED_TRACE(count);
        Node parent = parentOf(count, ("p" + std::to_string(count)).c_str());
        ShowMoreUI* showMore = nullptr;
        QWidget* addElem = nullptr;
        Expando* group = truncatedGroup(parent.input("children"), &showMore, &addElem);
        EXPECT_EQ(showMore->label()->text(), "[...]");
        EXPECT_TRUE(showMore->showMoreLabel()->text().contains("show more"));
        EXPECT_TRUE(showMore->showMoreLabel()->text().contains("goldenrod"));
        EXPECT_FALSE(showMore->prefsButton()->isVisibleTo(showMore));

        // Emitting the label's signal takes the place of a mouse click on the link.
        emit showMore->showMoreLabel()->linkActivated("show-more");
        EXPECT_EQ(nodeRows(group), count);
        // The show-more row and its separator leave the list, and only the add-element row stays
        // besides the nodes: 40 children give 41 rows.
        EXPECT_EQ(group->rows().size(), count + 1);
        EXPECT_EQ(group->rows().last(), addElem);
        EXPECT_FALSE(showMore->isVisibleTo(group));
        // A busy cursor set while the rows are built must be taken off again; a null pointer means
        // that none is left.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Rows read the elements in order.
        auto* last = qobject_cast<NodeUI*>(group->rows()[count - 1]);
        ASSERT_NE(last, nullptr);
        // With 40 children row 39 must read element 39, so the rows added later continue the
        // numbering of the first 15.
        EXPECT_EQ(last->input().index(), uint64_t(count - 1));
    }
}

TEST_F(ExpandoTest, ShowAllChildrenLeavesOtherArraysAlone) {
    Node inst = make("instancer", "inst");
    Input channels = inst.input("channels");
    // The array is filled so that the unchanged row count below cannot be put down to there being
    // nothing to show.
    for (int i = 0; i < 3; ++i) channels.appendElement();
    auto* group = new Expando("Channels", "instancer", true, grid);
    auto* row = new ShowMoreUI(editor.get(), channels, &ctx, editor->selectionHistory(), group);
    group->addWidget(row);
    // The call does nothing for "channels": no rows are added and the show-more row itself stays.
    group->showAllChildren(row);
    ASSERT_EQ(group->rows().size(), 1);
    EXPECT_EQ(group->rows().first(), row);
}

TEST_F(ExpandoTest, SeparatorIsSevenPixelsWithNothingShown) {
    auto* separator = new SeparatorUI(editor.get(), &ctx, editor->selectionHistory(), &host);
    column->addWidget(separator);
    host.show();
    // The height is only meaningful once the host is shown and its layout has run.
    EXPECT_EQ(separator->height(), 7);
    // isVisibleTo looks at the hidden state below the separator, so the result does not depend on
    // the window being on screen.
    EXPECT_FALSE(separator->label()->isVisibleTo(separator));
    EXPECT_FALSE(separator->linkLabel()->isVisibleTo(separator));
    for (QPushButton* b : {separator->browseButton(), separator->clearButton(),
                           separator->prefsButton(), separator->disableButton()})
        EXPECT_FALSE(b->isVisibleTo(separator));
}

TEST_F(ExpandoTest, AssigningToChildrenInsertsARowAboveAddElementWithoutARefresh) {
    Node parent = parentOf(2, "holder");
    Node spare = make("xform", "spare");
    Input children = parent.input("children");
    panel.show();
    // The pop-up's position is compared in global coordinates, so the window has to be in place
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto* group = new Expando("Children", "xform", true, grid);
    for (uint64_t i = 0; i < children.inputCount(); ++i)
        group->addWidget(
            new NodeUI(editor.get(), children.input(i), &ctx, editor->selectionHistory(), group));
    auto* add =
        new hl::gui::AddElemUI(editor.get(), children, &ctx, editor->selectionHistory(), group);
    group->addWidget(add);

    // Whatever pop-up opens gets the existing node picked and closes.
    QPoint menuAt(-1, -1);
    // The poller must be running before the link is activated: menuAt is read right after the
    // emit, so the pop-up has to open, be answered and close within it.
    QTimer poller;
    poller.setInterval(1);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuAt = popup->pos();
            // The pop-up is closed even when the entry is not found, so a missing name fails the
            // checks below instead of leaving the menu open.
            if (QAction* a = findMenuAction(popup, QStringLiteral("spare"))) a->trigger();
            popup->close();
        }
    });
    poller.start();
    // Clears what building the rows may have recorded, so the last check covers the assignment
    // alone.
    editor->told.clear();
    // The row moves down once the new element's row is above it.
    const QPoint expectedAt = add->mapToGlobal(add->addLink()->pos() + QPoint(40, 15));
    // The menu opens 40 pixels right of and 15 below the link's top left corner: a link at (100,
    // 0) in the row gives (140, 15), then mapped to the screen.
    EXPECT_EQ(add->menuPosition(), expectedAt);
    emit add->addLink()->linkActivated("select-node");
    EXPECT_EQ(menuAt, expectedAt);
    ASSERT_EQ(children.inputCount(), 3u);
    EXPECT_EQ(children.input(uint64_t(2)).asNode(false), spare);
    // Two old rows, the new one and the add-element row make 4, with the new one at index 2.
    ASSERT_EQ(group->rows().size(), 4);
    EXPECT_EQ(group->rows().last(), add);
    auto* inserted = qobject_cast<NodeUI*>(group->rows()[2]);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->input().index(), 2u);
    // The editor was told nothing, so the row came from the group itself and not from a rebuild of
    // the panel.
    EXPECT_TRUE(editor->told.empty());
}

}  // namespace
}  // namespace korvel_gui_test
