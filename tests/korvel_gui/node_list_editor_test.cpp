/*
 * Drives the panel that puts a filter field and a hide toggle above a node list, largely through
 * real clicks and key presses. The toggle's state goes into the settings under a key ending in the
 * panel's title, and a later panel of that title reads it while it is being built. Filter text
 * passes to the list with each key, and selections travel the other way, from the list's signal
 * out through the editor's. Row counts mean something only after setScene, which fills the list.
 * The last test saves pictures of two panels and compares the tint of a heading with that of a
 * node row.
 */
#include "korvel_gui/panels/node_list_editor.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/windows/settings.h"
#include "tests/korvel_gui/support/node_list_fixture.h"

using hl::gui::NodeList;
using hl::gui::NodeListEditor;

namespace {

// Reads through the same withSettings helper as the panels' header offers, and returns an invalid
// QVariant for a key that was not written.
QVariant stored(const QString& key) {
    QVariant value;
    hl::gui::util::withSettings([&](QSettings& s) { value = s.value(key); });
    return value;
}

class NodeListEditorTest : public korvel_gui_test::NodeListScene {};

TEST_F(NodeListEditorTest, HideToggleIsRememberedPerPanel) {
    // Two panels with different titles live side by side, so a toggle stored under a shared key
    // would show up in the checks on the other title.
    NodeListEditor materials(&ctx, "Materials", {"material"}, nullptr);
    NodeListEditor nodes(&ctx, "Nodes", {}, nullptr);
    EXPECT_FALSE(materials.hideButton()->isChecked()) << "first start";
    EXPECT_FALSE(stored("hideUnreferencedMaterials").isValid()) << "reading writes nothing";
    EXPECT_EQ(materials.hideButton()->objectName(), "HideUnreferenced");
    EXPECT_EQ(materials.hideButton()->toolTip(), "Show or hide unreferenced nodes.");
    EXPECT_EQ(materials.filterEdit()->objectName(), "FilterEdit");
    EXPECT_EQ(materials.filterEdit()->placeholderText(), "Filter");
    EXPECT_TRUE(materials.filterEdit()->isClearButtonEnabled());
    EXPECT_TRUE(materials.list()->dragEnabled());
    ASSERT_NE(materials.findChild<QWidget*>("NodeEditorToolBar"), nullptr);

    materials.setScene(scene);
    // Headings are items of the list too: 6 + 4 = 10.
    EXPECT_EQ(materials.list()->count(), 10) << "six materials under four type headings";
    materials.hideButton()->click();
    EXPECT_EQ(stored("hideUnreferencedMaterials").toBool(), true);
    EXPECT_FALSE(stored("hideUnreferencedNodes").isValid());
    EXPECT_TRUE(materials.list()->hideUnreferenced());
    EXPECT_EQ(korvel_gui_test::rowTexts(*materials.list()), std::vector<std::string>({"[Wood]"}))
        << "only the placed xform's material";

    // A new panel of that title starts checked.
    NodeListEditor again(&ctx, "Materials", {"material"}, nullptr);
    // No scene has been set on this panel, so the state must have been read and passed on to the
    // list by the constructor.
    EXPECT_TRUE(again.hideButton()->isChecked());
    EXPECT_TRUE(again.list()->hideUnreferenced());
}

TEST_F(NodeListEditorTest, FilterRebuildsOnEveryKeystroke) {
    NodeListEditor editor(&ctx, "Nodes", {}, nullptr);
    editor.setScene(scene);
    editor.resize(240, 400);
    editor.show();
    const int all = editor.list()->count();
    // Builds a separate list with the filter set before the scene. The editor's list, changed key
    // by key, has to end up with the same rows as one built in a single go.
    const auto rowsFor = [&](const char* filter) {
        NodeList reference(&ctx, {}, nullptr);
        reference.setFilter(filter);
        reference.setScene(scene);
        return korvel_gui_test::rowTexts(reference);
    };
    // Each key is appended to the text, so the filter runs through m, me and mes.
    QTest::keyClick(editor.filterEdit(), 'm');
    EXPECT_EQ(korvel_gui_test::rowTexts(*editor.list()), rowsFor("m"));
    QTest::keyClick(editor.filterEdit(), 'e');
    EXPECT_EQ(korvel_gui_test::rowTexts(*editor.list()), rowsFor("me"));
    QTest::keyClick(editor.filterEdit(), 's');
    EXPECT_EQ(korvel_gui_test::rowTexts(*editor.list()), rowsFor("mes"));
    // Makes sure that the filter drops something. If both lists ignored it, the comparisons above
    // would still hold.
    EXPECT_LT(editor.list()->count(), all);
    EXPECT_EQ(editor.list()->filter(), "mes");

    // The clear button restores the whole list.
    QToolButton* clear = nullptr;
    // QLineEdit keeps its clear button as an internal QToolButton without a public accessor, so it
    // is searched for among the children. isVisible requires the editor to be on screen, hence the
    // show() above.
    for (QToolButton* b : editor.filterEdit()->findChildren<QToolButton*>())
        if (b->isVisible()) clear = b;
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(editor.filterEdit()->text().isEmpty());
    EXPECT_EQ(editor.list()->count(), all);
}

TEST_F(NodeListEditorTest, RepeatsTheListsSelectionAndKeepsItsWidth) {
    NodeListEditor editor(&ctx, "Nodes", {}, nullptr);
    editor.setScene(scene);
    editor.resize(240, 400);
    editor.show();
    std::vector<std::string> fromList, fromEditor;
    // The argument is itself a reference, so the inner lambda binds to the caller's vector and
    // remains usable after this call returns.
    const auto record = [](std::vector<std::string>& into) {
        return [&into](hl::StringVector names, hl::String ctx) {
            // One entry reads names, bar, context, for example "metal,dome|nodelist".
            into.push_back(std::string(names.join(",").buf()) + "|" + ctx.buf());
        };
    };
    QObject::connect(editor.list(), &NodeList::nodesSelected, &editor, record(fromList));
    QObject::connect(&editor, &NodeListEditor::nodesSelected, &editor, record(fromEditor));

    NodeList* list = editor.list();
    QListWidgetItem* item = list->itemForNode(scene.findNode("lamp"));
    ASSERT_NE(item, nullptr);
    // visualItemRect is given in viewport coordinates, so the click goes to the viewport and not
    // to the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(item).center());
    // The contexts passed here do not reach the signal: each of the three selections is announced
    // as nodelist.
    editor.selectNode("metal", "renderwindow");
    editor.selectNodes({"metal", "dome"}, "worldtree");
    EXPECT_EQ(fromList,
              std::vector<std::string>({"lamp|nodelist", "metal|nodelist", "metal,dome|nodelist"}));
    // Equal logs mean that the editor repeats each signal once and in the same order.
    EXPECT_EQ(fromEditor, fromList);

    EXPECT_EQ(editor.minimumWidth(), 30);
    editor.resize(5, 400);
    EXPECT_GE(editor.width(), 30);
}

}  // namespace

namespace {

// The Materials and Nodes panels as the user sees them, kept as pictures for a reviewer.
TEST_F(NodeListEditorTest, PanelsAsTheUserSeesThem) {
    // Held until the end of the test so that it covers both pictures.
    korvel_gui_test::AppStyleScope style;
    struct Panel {
        const char* title;
        hl::StringVector types;
        const char* file;
    };
    const Panel panels[] = {{"Materials", {"material"}, "node_list_materials.png"},
                            {"Nodes", {}, "node_list_nodes.png"}};
    for (const Panel& p : panels) {
        NodeListEditor editor(&ctx, p.title, p.types, nullptr);
        editor.setScene(scene);
        editor.resize(260, 520);
        editor.show();
        // Lets pending layout and show events run before the picture is taken.
        QCoreApplication::processEvents();
        const QImage picture = editor.grab().toImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(korvel_gui_test::artifactPath(p.file), "PNG")) << p.file;

        // A heading row is tinted against the rows of its nodes (right edge: no text there).
        NodeList* list = editor.list();
        // A heading is told from a node's row by having no data under Qt::UserRole.
        ASSERT_FALSE(list->item(0)->data(Qt::UserRole).isValid()) << "the first row is a heading";
        // Item rectangles are relative to the viewport while the picture is of the whole editor,
        // so each one is shifted by the viewport's position before a pixel is read.
        const QPoint offset = list->viewport()->mapTo(&editor, QPoint(0, 0));
        const int x = offset.x() + list->viewport()->width() - 3;
        const QRect heading = list->visualItemRect(list->item(0)).translated(offset);
        const QRect node = list->visualItemRect(list->item(1)).translated(offset);
        EXPECT_NE(picture.pixel(x, heading.center().y()), picture.pixel(x, node.center().y()))
            << p.title;
    }
}

}  // namespace
