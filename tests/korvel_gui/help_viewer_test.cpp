// The node help page and its viewer: a definition document of every case against a page written
// by hand, a layout item of a kind that has no rows, the page cache, and every built-in type.
#include "korvel_gui/panels/help_viewer.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "hl/log.h"
#include "korvel_gui/panels/help_page.h"
#include "korvel_sdk/interfaces/i_layout.h"
#include "korvel_sdk/scene.h"

namespace {

namespace sdk = hl::korvel_sdk;
using hl::gui::nodeHelpPage;

QString resourceText(const char* path) {
    QFile file(QString::fromUtf8(path));
    // A resource that cannot be opened gives an empty string, which DocScene takes as a failure to
    // parse.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

/// The error lines logged while it lives (the log's start-up phase is ended first).
class ErrorLines {
public:
    ErrorLines() {
        hl::flushStartupMessages();
        hl::logNewLine();
        // Subscribing comes last, so lines put out by the two calls above are not collected. The
        // object's address is the key that collect gets back.
        hl::subscribeLog(this, &collect);
    }
    // Unsubscribing runs before the members are destroyed, so no later log line reaches a dead
    // object.
    ~ErrorLines() { hl::unsubscribeLog(this); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The copy is made while the lock is held, so the caller can walk it while further lines
        // arrive.
        return m_lines;
    }

private:
    static void collect(void* key, hl::LogType type, const char* text) {
        if (type != hl::LogType::Error) return;
        // collect is static and has no this; the key passed on subscribing leads back to the
        // object.
        auto* self = static_cast<ErrorLines*>(key);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.push_back(text);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A scene that knows only the help test's own types. Tests check parsed first, because with a
// missing or broken document def() would have nothing to find.
struct DocScene {
    sdk::Scene scene;
    bool parsed = false;
    DocScene() {
        const QString doc = resourceText(":/help/help_doc.knd");
        parsed = !doc.isEmpty() && scene.parseDefs(hl::String(doc.toUtf8().constData()));
    }
    sdk::Node def(const char* type) { return scene.findDef(hl::String(type)); }
};

TEST(HelpPage, EveryCaseOfTheDocumentAsWrittenByHand) {
    // Created before the document is parsed, so errors of the definition reader count as well as
    // those of the page.
    ErrorLines errors;
    DocScene doc;
    ASSERT_TRUE(doc.parsed);
    const std::string page = nodeHelpPage(doc.def("helpDoc")).buf();
    // The whole page is compared, so a change of a single space in the markup needs the same
    // change in the resource.
    EXPECT_EQ(page, resourceText(":/help/help_doc.html").toStdString());
    const std::string todo = nodeHelpPage(doc.def("todoDoc")).buf();
    EXPECT_EQ(todo, resourceText(":/help/todo_doc.html").toStdString());
    EXPECT_TRUE(errors.lines().empty());
    // The input's "&lt;" is plain text here and its & becomes "&amp;". Were & replaced after <,
    // the "&lt;" made from the real < would turn into "&amp;lt;".
    EXPECT_STREQ(hl::gui::escapeHelpText(hl::String("a&lt;\t\"<>")).buf(),
                 "a&amp;lt;&nbsp;&quot;&lt;&gt;")
        << "& first, so that no entity is escaped twice";
}

/// A layout item made by hand: the definition reader never puts a group below the root.
class HandLayout : public sdk::interfaces::ILayout {
public:
    HandLayout(sdk::LayoutType kind, const char* name, const char* path)
        : m_kind(kind), m_name(name), m_path(path) {}
    // The count is kept but nothing is deleted when it returns to zero, so handles can wrap items
    // that live on the stack.
    void incRef() override { ++m_refs; }
    void decRef() override { --m_refs; }  // owned by the test
    sdk::LayoutType type() const override { return m_kind; }
    hl::String name() const override { return m_name; }
    hl::String path() const override { return m_path; }
    // The expected row reads "Alpha value" while this gives "alpha", so the page has to take its
    // label from the node's definition.
    hl::String label(hl::String) const override { return m_name; }
    bool expand() const override { return true; }
    sdk::AttrType attrType() const override { return sdk::AttrType::Null; }
    sdk::AttrType arrayType() const override { return sdk::AttrType::Null; }
    uint64_t layoutCount() const override { return children.size(); }
    ILayout* layout(uint64_t index) const override {
        // An index past the end gives null instead of reading outside the vector.
        return index < children.size() ? children[index] : nullptr;
    }
    // These tests all derive from m_kind, so they cannot disagree with type().
    bool isInvalid() const override { return m_kind == sdk::LayoutType::Invalid; }
    bool isLayout() const override { return m_kind == sdk::LayoutType::Layout; }
    bool isHeader() const override { return m_kind == sdk::LayoutType::Header; }
    bool isInput() const override { return m_kind == sdk::LayoutType::Input; }
    bool isObject() const override { return m_kind == sdk::LayoutType::Object; }
    bool isObjectArray() const override { return m_kind == sdk::LayoutType::ObjectArray; }
    bool isSeparator() const override { return m_kind == sdk::LayoutType::Separator; }

    // Plain pointers that are not owned; one item may therefore hang below two parents.
    std::vector<ILayout*> children;

private:
    std::atomic<int> m_refs{0};
    sdk::LayoutType m_kind;
    hl::String m_name, m_path;
};

TEST(HelpPage, AGroupBelowTheRootIsReportedAndSkipped) {
    DocScene doc;
    ASSERT_TRUE(doc.parsed);
    HandLayout root(sdk::LayoutType::Layout, "layout", "");
    HandLayout group(sdk::LayoutType::Layout, "group", "");
    HandLayout alpha(sdk::LayoutType::Input, "alpha", "alpha");
    group.children = {&alpha};
    // The same input stands inside the group and directly below the root, so the number of its
    // rows tells whether the group was entered.
    root.children = {&group, &alpha};
    ErrorLines errors;
    const std::string page = nodeHelpPage(doc.def("helpDoc"), sdk::Layout(&root)).buf();
    // Exactly one line: the group is reported once and what it contains adds no further error.
    EXPECT_EQ(errors.lines(), std::vector<std::string>{"Invalid layout type."});
    const std::string row =
        "    <tr><td style='white-space:nowrap'><span class=italic>Alpha&nbsp;value</span>\n"
        "</td><td width='100%'>First "
        "&amp; &lt;best&gt;</td></tr>\n";
    EXPECT_NE(page.find(row), std::string::npos) << "the group's input has no row, the root's has";
    // First and last match are the same place, so the row occurs once. The check above is needed
    // too, since a missing row would give npos on both sides.
    EXPECT_EQ(page.find(row), page.rfind(row));
    // The page is still finished after the error.
    EXPECT_NE(page.find("</body>\n</html>\n"), std::string::npos);
}

TEST(HelpViewer, PagesAreBuiltOncePerType) {
    DocScene doc;
    ASSERT_TRUE(doc.parsed);
    hl::gui::HelpViewer viewer;
    EXPECT_STREQ(viewer.metaObject()->className(), "hl::gui::HelpViewer");
    // The text is 92 per cent of a plain browser's size, so 10 points become 9.2; the tolerance
    // allows for rounding in the font.
    EXPECT_NEAR(viewer.font().pointSizeF(), QTextBrowser().font().pointSizeF() * 0.92, 0.01);
    sdk::Node first = doc.scene.createNode("helpDoc", "first");
    sdk::Node second = doc.scene.createNode("helpDoc", "second");
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    viewer.showNodeHelp(first);
    EXPECT_EQ(viewer.cachedPages(), 1u);
    EXPECT_TRUE(viewer.toPlainText().contains(QStringLiteral("Tags <b> & \"quotes\"")))
        << "the label is shown literally";
    EXPECT_FALSE(viewer.toPlainText().contains(QStringLiteral("Never shown")));
    viewer.showNodeHelp(second);
    EXPECT_EQ(viewer.cachedPages(), 1u) << "the second node of the type reuses the page";
    // A definition works as well as a node made from it; being of a new type, it adds the second
    // page.
    viewer.showNodeHelp(doc.def("todoDoc"));
    EXPECT_EQ(viewer.cachedPages(), 2u);
    EXPECT_TRUE(viewer.toPlainText().contains(QStringLiteral("TODO")));
    EXPECT_FALSE(viewer.toPlainText().contains(QStringLiteral("Node is")));
}

TEST(HelpPage, EveryBuiltInTypeBuildsWithoutErrors) {
    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    // Makes sure the loop below has types to work on, since with none its checks would pass
    // unnoticed.
    ASSERT_GT(scene.defCount(), 10u);
    ErrorLines errors;
    uint64_t built = 0;
    for (uint64_t i = 0; i < scene.defCount(); ++i) {
        const sdk::Node def = scene.findDef(i);
        sdk::Node node = scene.createNode(def.type());
        // A type of which no node can be made is shown through its definition, so it is still
        // covered.
        const hl::String page = nodeHelpPage(node.isNull() ? def : node);
        // The closing tags come last, so a page that ends with them was built to its end.
        if (page.endsWith(hl::String("</body>\n</html>\n"))) ++built;
    }
    EXPECT_EQ(built, scene.defCount());
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
}

TEST(HelpViewer, LabelColumnKeepsItsWordsWhole) {
    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    sdk::Node camera = scene.createNode("camera");
    ASSERT_FALSE(camera.isNull());
    hl::gui::HelpViewer viewer;
    viewer.showNodeHelp(camera);
    // Panels as narrow as a docked one: only the help column wraps.
    QTextDocument* doc = viewer.document();
    viewer.show();
    for (const int width : {120, 200, 320}) {
        viewer.resize(width, 400);
        QCoreApplication::processEvents();
        // Called for its effect: the document is laid out lazily, and asking for its size
        // completes the layout at the new width. The line counts below depend on that.
        doc->documentLayout()->documentSize();
        int labels = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            QTextCursor at(block);
            QTextTable* table = at.currentTable();
            // Leaves out text outside tables, cells of the other columns and empty blocks, so only
            // the labels remain.
            if (!table || table->cellAt(at).column() != 0 || block.text().isEmpty()) continue;
            ++labels;
            // One line means the label did not wrap, even in a viewer 120 pixels wide.
            EXPECT_EQ(block.layout()->lineCount(), 1)
                << width << ": " << block.text().toStdString();
        }
        // Without this a page with no label cells would pass, as the loop would have checked
        // nothing.
        EXPECT_GT(labels, 5);
    }
}

}  // namespace
