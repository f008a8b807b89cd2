/*
 * Tests a node-link row on a camera's lens input: its texts and tips, the clear button, selection
 * by link, and the menu that assigns or creates nodes. A timer in the fixture catches each open
 * menu, hands it to the test's current callback and closes it, which lets the click that opened it
 * return. The callback therefore has to be set before the click, and results are read afterwards
 * from the input and from the editor's record.
 */
#include "korvel_gui/autoui/node_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/korvel_gui/support/menu_lines.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::NodeUI;
using hl::korvel_sdk::Node;

namespace {

class NodeRow : public korvel_gui_test::RowFixture {
protected:
    // Shows the row, then runs `pick` on every pop-up menu that opens (and closes it).
    std::function<void(QMenu*)> pick;
    // Position of the last menu caught, in global coordinates; (-1, -1) means that none has opened
    // yet.
    QPoint menuAt{-1, -1};
    QTimer poller;
    void showAndWatchMenus() {
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        poller.setInterval(1);
        QObject::connect(&poller, &QTimer::timeout, [this] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menuAt = popup->pos();
                // An empty callback is skipped, since calling an empty std::function throws. The
                // menu is closed either way, so an unanswered one cannot block the test.
                if (pick) pick(popup);
                popup->close();
            }
        });
        poller.start();
    }
};

}  // namespace

TEST_F(NodeRow, LinkTextAndTips) {
    Node cam = make("camera", "cam");
    NodeUI* r = row<NodeUI>(cam.input("lens"));
    EXPECT_TRUE(r->nodeLabel()->text().contains(QStringLiteral(">select node<")));
    EXPECT_TRUE(r->nodeLabel()->text().contains(QStringLiteral("node-browse")));
    EXPECT_FALSE(shown(r->nodeClearButton()));
    EXPECT_TRUE(r->nodeLabel()->statusTip().isEmpty());

    Node lens = make("thinLens", "lens1");
    ASSERT_TRUE(cam.input("lens").setNode(lens));
    EXPECT_TRUE(shown(r->nodeClearButton()));
    host.resize(600, 100);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(r->nodeLabel()->statusTip(), QStringLiteral("Connected to lens1"));
    lens.setDisplayName("Wide angle");
    r->update();
    EXPECT_EQ(r->nodeLabel()->statusTip(), QStringLiteral("Connected to Wide angle [lens1]"));
    // The href keeps the node's id even when a display name is shown, so renaming does not break
    // the link.
    EXPECT_TRUE(r->nodeLabel()->text().contains(QStringLiteral("href=\"lens1\"")));

    // Two hundred wide letters do not fit the 600-pixel host, so the label must shorten the name
    // with an ellipsis, U+2026.
    const QString longName(200, QChar('w'));
    lens.setDisplayName(hl::String(longName.toUtf8().constData()));
    r->update();
    EXPECT_TRUE(r->nodeLabel()->text().contains(QChar(0x2026)));
    EXPECT_FALSE(r->nodeLabel()->text().contains(longName));

    r->nodeClearButton()->click();
    EXPECT_FALSE(cam.input("lens").asNode(false));
    EXPECT_FALSE(shown(r->nodeClearButton()));
}

TEST_F(NodeRow, ClicksSelectAndTheMenuCreates) {
    Node cam = make("camera", "cam");
    Node lens = make("thinLens", "lens1");
    cam.input("lens").setNode(lens);
    NodeUI* r = row<NodeUI>(cam.input("lens"));
    showAndWatchMenus();
    // The record is emptied before each action, so the counts that follow belong to that action
    // alone.
    editor->told.clear();
    QMetaObject::invokeMethod(r->nodeLabel(), "linkActivated", Q_ARG(QString, "lens1"));
    ASSERT_EQ(editor->told.size(), 1u);
    EXPECT_EQ(editor->told[0], "lens1|nodeui");

    // From the label the menu opens at +(40, 15); assigning an existing node selects nothing.
    Node other = make("thinLens", "lens2");
    pick = [](QMenu* menu) {
        if (QAction* a = korvel_gui_test::findMenuAction(menu, QStringLiteral("lens2")))
            a->trigger();
    };
    editor->told.clear();
    // This argument opens the menu, whereas a node id in the same signal selects that node.
    QMetaObject::invokeMethod(r->nodeLabel(), "linkActivated", Q_ARG(QString, "node-browse"));
    EXPECT_EQ(menuAt, r->labelMenuPosition());
    EXPECT_EQ(r->labelMenuPosition(), r->mapToGlobal(r->nodeLabel()->pos() + QPoint(40, 15)));
    EXPECT_EQ(cam.input("lens").asNode(false), other);
    EXPECT_TRUE(editor->told.empty());

    // Creating selects the new node.
    std::vector<std::string> menuText;
    pick = [&](QMenu* menu) {
        // The menu's lines are kept for the failure messages, as the menu is gone when the checks
        // run.
        menuText = korvel_gui_test::menuLines(*menu);
        if (QAction* a = korvel_gui_test::findMenuAction(menu, QStringLiteral("Thin Lens")))
            a->trigger();
    };
    r->nodeBrowseButton()->click();
    const Node created = cam.input("lens").asNode(false);
    ASSERT_TRUE(created) << testing::PrintToString(menuText);
    // The input already held lens2, so a node that differs from it shows that the menu entry made
    // and connected a new one.
    ASSERT_NE(created, other) << testing::PrintToString(menuText);
    ASSERT_EQ(editor->told.size(), 1u) << testing::PrintToString(menuText);
    EXPECT_EQ(editor->told[0], std::string(created.id().buf()) + "|nodeui");
}
