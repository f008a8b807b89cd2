// The snapshots panel: ten placeholders in icon mode, and nothing that changes them.
#include "korvel_gui/panels/snapshots_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>

#include "tests/korvel_gui/support/test_app_ctx.h"

namespace {

using hl::gui::SnapshotsListEditor;

// Shared by the checks after construction, after Delete and after the Add click. A fatal ASSERT_EQ
// returns from this helper alone, so on a wrong count the loop is skipped but the calling test
// carries on.
void expectPlaceholders(const hl::gui::SnapshotsList& list) {
    ASSERT_EQ(list.count(), 10);
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_EQ(list.item(i)->text(), "image");
        EXPECT_TRUE(list.item(i)->icon().isNull()) << "no picture is read";
    }
}

TEST(SnapshotsList, TenPlaceholdersInIconModeThatNothingChanges) {
    korvel_gui_test::TestAppCtx ctx;
    // Declared before the panel, which is its child and also lives on the stack: the panel is
    // destroyed first and detaches itself, so the dock never deletes it.
    QWidget dock;
    SnapshotsListEditor panel(&ctx, &dock);
    hl::gui::SnapshotsList& list = *panel.list();
    EXPECT_EQ(list.parentWidget(), &panel);
    EXPECT_EQ(list.viewMode(), QListView::IconMode);
    EXPECT_EQ(list.iconSize(), QSize(150, 150));
    EXPECT_EQ(list.resizeMode(), QListView::Adjust);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(panel.minimumWidth(), 30);
    EXPECT_EQ(panel.label()->text(), "here is the label info");
    EXPECT_EQ(panel.label()->objectName(), "PanelToolbarLabel");
    EXPECT_EQ(panel.addButton()->text(), "Add");
    EXPECT_EQ(panel.addButton()->objectName(), "PanelToolbarBtn");
    EXPECT_FALSE(panel.addButton()->icon().isNull()) << "the camera icon";
    expectPlaceholders(list);

    dock.resize(400, 500);
    dock.show();
    list.setFocus();
    // Gives Delete a target: were row 3 removed, the count would fall from 10 to 9 and the next
    // check would fail.
    list.setCurrentRow(3);
    QTest::keyClick(&list, Qt::Key_Delete);
    expectPlaceholders(list);
    QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QKeyEvent otherKey(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Called directly because the return value is the point: true stops an event from reaching the
    // watched object, false lets it through.
    EXPECT_TRUE(list.eventFilter(&list, &deleteKey)) << "Delete is consumed";
    EXPECT_FALSE(list.eventFilter(&list, &otherKey));

    // A right click on the list opens no menu.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20),
                                list.viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(list.viewport(), &menuEvent);
    QApplication::processEvents();
    EXPECT_TRUE(menuEvent.isAccepted()) << "consumed by the list, not passed to the panel";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The search is recursive and includes hidden widgets, so it also catches a menu that was
    // created under the dock but not shown.
    EXPECT_TRUE(dock.findChildren<QMenu*>().isEmpty());

    panel.addButton()->click();
    QApplication::processEvents();
    expectPlaceholders(list);

    EXPECT_EQ(list.model()->mimeTypes(), QStringList{QStringLiteral("text/uri-list")});
    // mimeData() hands ownership to the caller, hence the unique_ptr. The model advertises a URI
    // list, yet the object it builds for the first item carries no format at all.
    const std::unique_ptr<QMimeData> data(list.model()->mimeData({list.model()->index(0, 0)}));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->formats().isEmpty());
}

}  // namespace
