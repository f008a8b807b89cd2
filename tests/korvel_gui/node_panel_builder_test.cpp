// The panel builder's widget factory and layout walk in the test editor, over the built-in
// definitions and small panel test types.

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMessageBox>
#include <QSettings>
#include <algorithm>
#include <map>
#include <string>

#include "hl/log.h"
#include "korvel_gui/autoui/add_elem_ui.h"
#include "korvel_gui/autoui/bool_ui.h"
#include "korvel_gui/autoui/buffer_ui.h"
#include "korvel_gui/autoui/dir_browse.h"
#include "korvel_gui/autoui/enum_ui.h"
#include "korvel_gui/autoui/expando.h"
#include "korvel_gui/autoui/file_browse.h"
#include "korvel_gui/autoui/node_ui.h"
#include "korvel_gui/autoui/rgba_ui.h"
#include "korvel_gui/autoui/scalar_ui.h"
#include "korvel_gui/autoui/separator_ui.h"
#include "korvel_gui/autoui/show_more_ui.h"
#include "korvel_gui/autoui/string_ui.h"
#include "korvel_gui/autoui/text_ui.h"
#include "korvel_gui/autoui/texture_preview.h"
#include "korvel_gui/autoui/vec2_ui.h"
#include "korvel_gui/autoui/vec_spin_ui.h"
#include "korvel_gui/autoui/xform_ui.h"
#include "tests/korvel_gui/support/file_dialog.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/modal.h"
#include "tests/korvel_gui/support/row_fixture.h"

using namespace hl::gui;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Layout;
using hl::korvel_sdk::Node;

namespace korvel_gui_test {
namespace {

// Builds rows, groups and whole node panels in a test editor and checks their classes, order,
// counts and the effects of their links. The base fixture parses extra panel types into the scene;
// the derived ones add full panel builds and a temporary directory for file dialogs. A test
// typically shows a node, fills the grid through the row factory, the layout walk or the full
// build, and reads the result back from the groups in the grid. Links are followed by emitting the
// label's signal, with any dialog answer armed beforehand, and the scene, its undo list and the
// editor's record then show what happened.
class PanelBuilderTest : public RowFixture {
protected:
    void SetUp() override {
        RowFixture::SetUp();
        QFile file(QStringLiteral(KORVEL_GUI_TEST_DATA_DIR "/panel_types.knd"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The definitions have to be in the scene before a test makes nodes of them. A fatal
        // failure here keeps gtest from running the test body.
        ASSERT_TRUE(scene.parseDefs(hl::String(file.readAll().constData())));
    }

    /// The groups of the editor's grid, in order.
    std::vector<Expando*> groups() {
        std::vector<Expando*> found;
        QGridLayout* grid = editor->attrsLayout();
        // A grid item need not hold a widget, hence the null test below. A group wrapped in
        // another widget is found through its parent, and one such cell yields a single group, the
        // first that findChild meets.
        for (int i = 0; i < grid->count(); ++i) {
            QWidget* w = grid->itemAt(i)->widget();
            if (auto* g = qobject_cast<Expando*>(w))
                found.push_back(g);
            else if (w && w->findChild<Expando*>())
                found.push_back(w->findChild<Expando*>());
        }
        return found;
    }

    /// Walks the node's layout from item 1, as a panel does.
    void walkLayout(Node node) {
        const Layout root = node.layout();
        // A layout of zero or one item adds nothing, because item 0 is passed over. Each path is
        // resolved against the node, so an item can lead to an input nested below it.
        for (uint64_t i = 1; i < root.layoutCount(); ++i) {
            const Layout item = root.layout(i);
            editor->addLayoutWidgets(node.parseInputPath(item.path()), node, item, nullptr);
        }
    }

    // Hands the editor a selection holding just this node's id. Tests that add rows by hand call
    // it before they create a group.
    void show(Node node) { editor->onSelectionChanged(hl::StringVector{node.id()}, "test"); }

    template <class Row>
    static int count(const Expando* group) {
        // qobject_cast also accepts subclasses, so rows of a class derived from Row are counted
        // too. Labels, separators and other widgets in the group add 0.
        int n = 0;
        for (QWidget* w : group->rows()) n += qobject_cast<Row*>(w) ? 1 : 0;
        return n;
    }

    // The linked nodes take the parent's name plus their index: "under" with 3 links gives under0,
    // under1 and under2. A test that calls this repeatedly needs a different name each time to
    // keep the nodes apart.
    Node withLinks(const char* type, const char* name, int links) {
        Node node = make(type, name);
        Input array = node.input("links");
        for (int i = 0; i < links; ++i)
            array.appendElement().setNode(
                make("panelInputs", (std::string(name) + std::to_string(i)).c_str()));
        return node;
    }
};

TEST_F(PanelBuilderTest, FactoryMakesTheRowClassOfEachAttributeType) {
    Node node = make("panelInputs", "inputs");
    show(node);
    auto* group = new Expando("Inputs", "panelInputs", true, editor->attrsLayout());
    // The map is ordered by key, so rows are made alphabetically and not in the order written
    // here. That does no harm, since each pass looks just at the row it has added last.
    const std::map<std::string, const char*> expected = {
        {"flag", "hl::gui::BoolUI"},      {"whole", "hl::gui::ScalarUI"},
        {"natural", "hl::gui::ScalarUI"}, {"amount", "hl::gui::ScalarUI"},
        {"pick", "hl::gui::EnumUI"},      {"flat", "hl::gui::Vec2UI"},
        {"spot", "hl::gui::Vec2UI"},      {"dir3", "hl::gui::VecSpinUI"},
        {"spot3", "hl::gui::VecSpinUI"},  {"four", "hl::gui::VecSpinUI"},
        {"turn", "hl::gui::VecSpinUI"},   {"tint", "hl::gui::RgbaUI"},
        {"frame", "hl::gui::XformUI"},    {"place", "hl::gui::XformUI"},
        {"title", "hl::gui::StringUI"},   {"flavour", "hl::gui::EnumUI"},
        {"data", "hl::gui::TextUI"},      {"link", "hl::gui::NodeUI"},
        {"samples", "hl::gui::BufferUI"}, {"links", "hl::gui::AddElemUI"},
    };
    for (const auto& [name, cls] : expected) {
        SCOPED_TRACE(name);
        AttrUI* row = editor->createAttrWidget(node.input(name.c_str()), group);
        ASSERT_NE(row, nullptr);
        // className() gives the nearest class that has its own meta-object. A subclass without one
        // appears under its base's name, which is why the dynamic casts further down are needed to
        // tell the sizes apart.
        EXPECT_STREQ(row->metaObject()->className(), cls);
        EXPECT_EQ(group->rows().last(), row);
    }
    // The vector and transform rows share a meta-object per family.
    for (const char* name : {"dir3", "spot3"})
        EXPECT_TRUE(dynamic_cast<Vec3UI*>(editor->createAttrWidget(node.input(name), group)));
    for (const char* name : {"four", "turn"})
        EXPECT_TRUE(dynamic_cast<Vec4UI*>(editor->createAttrWidget(node.input(name), group)));
    EXPECT_TRUE(dynamic_cast<Xform3UI*>(editor->createAttrWidget(node.input("frame"), group)));
    EXPECT_TRUE(dynamic_cast<Xform4UI*>(editor->createAttrWidget(node.input("place"), group)));
    // An input for which the factory makes no row gives null, so callers have to test the result
    // before using it.
    EXPECT_EQ(editor->createAttrWidget(node.input("_meta"), group), nullptr);
    AttrUI* noise = editor->createAttrWidget(node.input("targetNoise"), group);
    // The factory also stores this row in the editor, where the solver test below finds it to
    // check its visibility.
    EXPECT_EQ(editor->targetNoiseRow, noise);
}

TEST_F(PanelBuilderTest, InputWidgetsSkipUnderscoreNamesAndGroupNodeArrays) {
    Node node = withLinks("panelInputs", "under", 3);
    show(node);
    auto* group = new Expando("Inputs", "panelInputs", true, editor->attrsLayout());
    for (uint64_t i = 0; i < node.inputCount(); ++i) {
        const Input in = node.input(i);
        // The name input is left out by this loop itself, so the test says nothing about how
        // addInputWidgets treats it. Underscore names are passed in on purpose.
        if (in.name() != hl::String("name")) editor->addInputWidgets(in, group);
    }
    // The static_cast relies on this group holding nothing but AttrUI rows, which is true for rows
    // made from inputs here.
    for (QWidget* w : group->rows())
        EXPECT_NE(static_cast<AttrUI*>(w)->input().name(), hl::String("_hidden"));
    const std::vector<Expando*> all = groups();
    // The first group is the one made above. The second was added to the grid by the array of
    // nodes, which gets its own group instead of rows among the plain inputs.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->title(), "links");
    EXPECT_EQ(count<NodeUI>(all[1]), 3);
    // Adding inputs directly gives no add row at the end of the array; the layout walk in the next
    // test does give one.
    EXPECT_EQ(count<AddElemUI>(all[1]), 0);
}

TEST_F(PanelBuilderTest, LayoutWalkCapsNodeArraysAndEndsObjectArraysWithAddElement) {
    struct Case {
        int links;
        int rows;
        bool showMore;
    };
    // The cases lie above, exactly at and below the cap of 15 node rows. With 15 links nothing is
    // held back, so no show-more row may appear.
    for (const Case& c : {Case{20, 15, true}, Case{15, 15, false}, Case{3, 3, false}}) {
        SCOPED_TRACE(c.links);
        // The editor is emptied between cases so that the group indices start again at 0. The
        // scene keeps its nodes, so the parent's name carries the link count: h20, h15, h3.
        editor->clear();
        Node node = withLinks("panelHeaders", ("h" + std::to_string(c.links)).c_str(), c.links);
        // At least two parts are needed, or the first and last part would be the same group and
        // the checks on their differences would contradict each other.
        Input parts = node.input("parts");
        while (parts.inputCount() < 2) parts.appendElement();
        show(node);
        walkLayout(node);

        const std::vector<Expando*> all = groups();
        // First, links, every element of parts, every element of steps: no node group.
        ASSERT_EQ(all.size(), 2 + parts.inputCount() + node.input("steps").inputCount());
        EXPECT_EQ(all[0]->title(), "First");
        EXPECT_EQ(count<SeparatorUI>(all[0]), 1);
        EXPECT_EQ(count<ScalarUI>(all[0]), 2);

        Expando* links = all[1];
        EXPECT_EQ(count<NodeUI>(links), c.rows);
        EXPECT_EQ(count<ShowMoreUI>(links), c.showMore ? 1 : 0);
        EXPECT_EQ(count<SeparatorUI>(links), c.showMore ? 1 : 0);
        EXPECT_TRUE(qobject_cast<AddElemUI*>(links->rows().last()));
        if (c.showMore) {
            // For 20 links the rows are 15 nodes at 0 to 14, show-more at 15, a separator at 16
            // and the add row at 17, which makes 18.
            ASSERT_EQ(links->rows().size(), 18);
            EXPECT_TRUE(qobject_cast<ShowMoreUI*>(links->rows()[15]));
            EXPECT_TRUE(qobject_cast<SeparatorUI*>(links->rows()[16]));
        }

        Expando* firstPart = all[2];
        // Parts start at index 2, after First and links, so the last one is at 1 + count: with two
        // parts, index 3.
        Expando* lastPart = all[1 + parts.inputCount()];
        EXPECT_EQ(count<AddElemUI>(firstPart), 0);
        EXPECT_EQ(count<SeparatorUI>(lastPart), 1);
        EXPECT_TRUE(qobject_cast<AddElemUI*>(lastPart->rows().last()));
        // Of the parts, the last element carries the remove button and the first does not,
        // matching the add row that also sits in the last group.
        EXPECT_EQ(firstPart->removeButton(), nullptr);
        EXPECT_NE(lastPart->removeButton(), nullptr);
        // The steps array comes last in the walk. Its final group has neither separator nor add
        // row, so that ending is not common to all object arrays.
        Expando* lastStep = all.back();
        EXPECT_EQ(count<AddElemUI>(lastStep), 0);
        EXPECT_EQ(count<SeparatorUI>(lastStep), 0);
    }
}

TEST_F(PanelBuilderTest, LiveLightsShowEveryElementAfterACaption) {
    Node lights = make("liveLights", "lights");
    // The cast makes the index overload an exact match. A plain 0 is also a null pointer constant,
    // which an overload taking a name could accept.
    Input elements = lights.input("groups").input(uint64_t(0)).input("elements");
    for (int i = 0; i < 20; ++i)
        elements.appendElement().setNode(make("panelInputs", ("l" + std::to_string(i)).c_str()));
    show(lights);
    walkLayout(lights);
    const std::vector<Expando*> all = groups();
    ASSERT_EQ(all.size(), 1u);
    // Twenty is above the cap of 15 that the previous test finds for links, so a full count shows
    // that the cap is not applied to these elements.
    EXPECT_EQ(count<NodeUI>(all[0]), 20);
    EXPECT_EQ(count<ShowMoreUI>(all[0]), 0);
    auto* caption = qobject_cast<QLabel*>(all[0]->rows().first());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->objectName(), "ArrayExpando");
}

}  // namespace
}  // namespace korvel_gui_test

namespace korvel_gui_test {
namespace {

TEST_F(PanelBuilderTest, AddElementOnAValueArrayAppendsOneAndRefreshesOnce) {
    Node node = make("panelHeaders", "adder");
    show(node);
    Input parts = node.input("parts");
    // The count is taken beforehand because the array may already have elements; the test depends
    // on the difference of one, not on a fixed size.
    const uint64_t before = parts.inputCount();
    auto* group = new Expando("Parts", "panelHeaders", true, editor->attrsLayout());
    auto* row = new AddElemUI(editor.get(), parts, &ctx, editor->selectionHistory(), group);
    group->addWidget(row);
    EXPECT_EQ(row->label()->text(), "[+]");
    EXPECT_TRUE(row->addLink()->text().contains("add element"));
    EXPECT_EQ(row->addLink()->toolTip(), "Add a new array element.");
    // Showing the node may already have left entries in the record, so the refresh is counted from
    // here. Exactly one new entry means a single refresh for the click.
    const size_t told = editor->told.size();
    emit row->addLink()->linkActivated("select-node");
    EXPECT_EQ(parts.inputCount(), before + 1);
    ASSERT_EQ(editor->told.size(), told + 1);
    EXPECT_EQ(editor->told.back(), "adder|refresh");
}

}  // namespace
}  // namespace korvel_gui_test

namespace korvel_gui_test {
namespace {

/// The error lines logged while it lives.
class ErrorLog {
public:
    std::vector<std::string> lines;
    ErrorLog() {
        hl::flushStartupMessages();  // else messages are kept back until someone flushes
        // The object's address is the subscription key. The static callback casts it back to reach
        // the lines, and the destructor uses it to unsubscribe, so no callback can arrive with a
        // dead key.
        hl::subscribeLog(this, &collect);
    }
    ~ErrorLog() { hl::unsubscribeLog(this); }

private:
    static void collect(void* key, hl::LogType type, const char* text) {
        if (type == hl::LogType::Error) static_cast<ErrorLog*>(key)->lines.emplace_back(text);
    }
};

class NodePanelTest : public PanelBuilderTest {
protected:
    /// Clears the editor and builds the panel of the node.
    void build(Node node) {
        // Clearing first means the groups read afterwards belong to this node, which matters to
        // tests that build several panels in one editor. Group and row pointers from an earlier
        // build must not be used after this call.
        editor->clear();
        show(node);
        editor->buildNodePanel();
    }
    std::vector<QString> titles() {
        std::vector<QString> found;
        for (Expando* g : groups()) found.push_back(g->title());
        return found;
    }
    /// The names of the inputs every row of the panel shows.
    std::vector<std::string> rowNames() {
        std::vector<std::string> names;
        // Rows that show no input, such as caption labels, fail the cast and are skipped. A name
        // occurs as often as it has rows, in panel order.
        for (Expando* g : groups())
            for (QWidget* w : g->rows())
                if (auto* row = qobject_cast<AttrUI*>(w))
                    names.push_back(row->input().name().buf());
        return names;
    }
    static bool has(const std::vector<std::string>& names, const char* name) {
        // The list holds std::string, so find compares the characters with name and not the
        // pointers.
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(NodePanelTest, EveryBuiltInTypeBuildsWithoutErrors) {
    ErrorLog log;
    int built = 0;
    for (const hl::String& type : scene.nodeTypes()) {
        Node node = scene.createNode(type, "", "");
        // Types that give no node or an abstract one have no panel to build and do not count. The
        // lower bound after the loop keeps the test from passing when nearly everything is
        // skipped.
        if (node.isNull() || node.isAbstract()) continue;
        SCOPED_TRACE(type.buf());
        build(node);
        ++built;
    }
    EXPECT_GT(built, 100);
    // The streamed part runs only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(NodePanelTest, TheNameAndUnderscoreInputsGetNoRow) {
    build(make("panelInputs", "plain"));
    const std::vector<std::string> names = rowNames();
    EXPECT_FALSE(has(names, "name"));
    EXPECT_FALSE(has(names, "_hidden"));
    // A row that must exist guards the two checks above, which an empty panel would also satisfy.
    EXPECT_TRUE(has(names, "amount"));
    EXPECT_EQ(titles().front(), QString::fromUtf8(scene.findNode("plain").label().buf()));
}

TEST_F(NodePanelTest, SkyDomeWithASunShowsItsPlainInputsAndTheHint) {
    Node dome = make("skyDome", "dome");
    build(dome);
    EXPECT_TRUE(has(rowNames(), "sunShadows"));

    Node sun = make("sun", "theSun");
    scene.settings(true).input("sun").setNode(sun);
    // The dome is built a second time because the sun was connected after the first build. The
    // first build proves that sunShadows has a row without a sun, so its absence now is due to the
    // connection.
    build(dome);
    const std::vector<std::string> names = rowNames();
    EXPECT_FALSE(has(names, "sunShadows"));
    EXPECT_TRUE(has(names, "turbidity"));
    EXPECT_EQ(groups().size(), 1u);
    QLabel* hint = nullptr;
    for (auto* label : editor->findChildren<QLabel*>())
        if (label->text().startsWith("Using date/time/location from")) hint = label;
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().contains("href=\"theSun\""));
    // The link's argument is the node id from the href, and it reaches the record as the selected
    // node.
    emit hint->linkActivated("theSun");
    EXPECT_EQ(editor->told.back(), "theSun|nodeeditor");
}

TEST_F(NodePanelTest, SolverAndDisplayChoicesSwapTheirRows) {
    Node pass = make("beautyPass", "pass");
    for (const char* solver : {"vantor", "corin"}) {
        SCOPED_TRACE(solver);
        pass.input("solver").setString(solver);
        build(pass);
        const bool vantor = std::string(solver) == "vantor";
        ASSERT_NE(editor->targetNoiseRow, nullptr);
        ASSERT_NE(editor->targetLevelRow, nullptr);
        // The two target rows exclude each other: vantor shows noise and hides level, corin does
        // the reverse. Both rows exist in either case, and only their visibility changes.
        EXPECT_EQ(shown(editor->targetNoiseRow), vantor);
        EXPECT_EQ(shown(editor->targetLevelRow), !vantor);
        // A solver that keeps no ksi file offers neither its saving nor its resume.
        for (AttrUI* row : {editor->resumeRow, editor->saveKsiRow}) {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(shown(row), !vantor);
        }
    }
    Node settings = scene.settings(true);
    for (const char* display : {"render", "level"}) {
        SCOPED_TRACE(display);
        ASSERT_TRUE(settings.input("displayImage").setString(display));
        build(settings);
        // The row pointer is read from the editor again after each build, since the build before
        // has been cleared.
        ASSERT_NE(editor->falseColorRow, nullptr);
        EXPECT_EQ(shown(editor->falseColorRow), std::string(display) != "render");
    }
}

TEST_F(NodePanelTest, PathNodesGetOneBrowseControlInPlaceOfTheirThreeInputs) {
    build(make("reference", "ref"));
    const std::vector<std::string> names = rowNames();
    for (const char* hidden : {"dir", "file", "ext"}) EXPECT_FALSE(has(names, hidden)) << hidden;
    int browsers = 0;
    for (Expando* g : groups()) {
        const QList<QWidget*>& rows = g->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (!qobject_cast<FileBrowse*>(rows[i])) continue;
            ++browsers;
            // The node has more than four inputs: a separator follows.
            ASSERT_LT(i + 1, rows.size());
            EXPECT_TRUE(qobject_cast<SeparatorUI*>(rows[i + 1]));
        }
    }
    EXPECT_EQ(browsers, 1);
}

TEST_F(NodePanelTest, ShowMoreOnABuiltPanelShowsEveryChild) {
    Node parent = make("xform", "many");
    Input children = parent.input("children");
    for (int i = 0; i < 40; ++i)
        children.appendElement().setNode(make("xform", ("kid" + std::to_string(i)).c_str()));
    build(parent);
    Expando* group = nullptr;
    // Only a group holding more children than the cap has a show-more row, so this finds the
    // children group without relying on its title or position.
    for (Expando* g : groups())
        if (count<ShowMoreUI>(g) == 1) group = g;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(count<NodeUI>(group), 15);
    auto* more = qobject_cast<ShowMoreUI*>(group->rows()[15]);
    ASSERT_NE(more, nullptr);
    // Expansion refills the same group, so the group pointer stays in use below. The show-more row
    // itself leaves the group and is not touched again.
    emit more->showMoreLabel()->linkActivated("show-more");
    EXPECT_EQ(count<NodeUI>(group), 40);
    EXPECT_EQ(count<ShowMoreUI>(group), 0);
    EXPECT_EQ(count<SeparatorUI>(group), 0);
    EXPECT_TRUE(qobject_cast<AddElemUI*>(group->rows().last()));
}

TEST_F(NodePanelTest, QuickMetalShowsOnlyCommonQuickAndMetal) {
    Node quick = make("quickMaterial", "quick");
    // The type is chosen before the build, since it decides which groups the panel gets.
    ASSERT_TRUE(quick.input("type").setString("metal"));
    build(quick);
    for (const QString& title : titles()) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(title.compare("Common", Qt::CaseInsensitive) == 0 ||
                    title.compare("Quick", Qt::CaseInsensitive) == 0 ||
                    title.compare("Metal", Qt::CaseInsensitive) == 0 ||
                    title == QString::fromUtf8(quick.label().buf()));
    }
    // Without a minimum, a panel with no groups would pass the loop above.
    EXPECT_GE(titles().size(), 3u);
}

}  // namespace
}  // namespace korvel_gui_test

namespace korvel_gui_test {
namespace {

/// Answers the next message box, reading its title and text; passes over other dialogs still
/// on their way out.
void answerMessageBox(QString* title, QString* text) {
    // The handler waits for one modal widget. If that is not a message box, it arms itself again
    // for the next one. The two pointers are copied into the handler, so the strings they point to
    // must live until the box is answered.
    answerNextModal([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            answerMessageBox(title, text);
            return;
        }
        *title = box->windowTitle();
        *text = box->text();
        box->done(QMessageBox::Ok);
    });
}

class PanelFilesTest : public NodePanelTest {
protected:
    QString root;
    void SetUp() override {
        NodePanelTest::SetUp();
        // Native dialogs are not Qt widgets that a test can find and answer, so Qt's own are
        // forced before any dialog opens.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        root = tempPath("panel_files");
        // Leftovers of an earlier run go first, since a stale texture beside a new one could
        // complete a set that a test expects to be missing.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    // Makes an empty file, or empties an existing one, and returns its path. The file is closed
    // when the local QFile goes out of scope.
    QString touch(const QString& name) {
        QFile file(root + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }
    QLabel* pbrLink() {
        for (auto* label : editor->findChildren<QLabel*>())
            if (label->objectName() == "ConvertPBR") return label;
        return nullptr;
    }
};

TEST_F(PanelFilesTest, AssignPbrTexturesConnectsTheSetAsOneUndoStep) {
    const QString color = touch("oak_color.png");
    touch("oak_roughness.png");
    touch("oak_normal.png");
    Node material = make("principled", "oak");
    build(material);
    QLabel* link = pbrLink();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(">Assign PBR textures<"));

    // Counted after the material is made and the panel built, so that the difference below covers
    // the assignment alone.
    const size_t steps = scene.undoList().size();
    DialogSeen seen;
    // The answer has to be armed before the link is activated, because the dialog runs inside the
    // emit and would otherwise wait for a user.
    answerFileDialog(color, &seen);
    emit link->linkActivated("assign-pbr");
    ASSERT_TRUE(seen.seen);
    const Input base = material.parseInputPath("base.color");
    ASSERT_TRUE(base.connected());
    EXPECT_STREQ(base.output().node().type().buf(), "fileTexture");
    EXPECT_TRUE(material.input("normal").connected());
    // Base color and normal are both connected, yet the list grows by one, so a single undo takes
    // the assignment back.
    ASSERT_EQ(scene.undoList().size(), steps + 1);
    ASSERT_TRUE(scene.undo(1));
    EXPECT_FALSE(material.parseInputPath("base.color").connected());
}

TEST_F(PanelFilesTest, AFileOfNoSetSaysSoAndChangesNothing) {
    const QString lone = touch("lone_color.png");
    Node material = make("uber", "plain");
    build(material);
    ASSERT_NE(pbrLink(), nullptr);
    const size_t steps = scene.undoList().size();
    DialogSeen seen;
    QString title, text;
    answerFileDialog(lone, &seen);
    // The message box follows the file dialog, and both answers are armed up front. The second
    // handler may meet the file dialog while it is closing and then passes over it.
    answerMessageBox(&title, &text);
    emit pbrLink()->linkActivated("assign-pbr");
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "No PBR texture maps were found for lone_color.png.");
    EXPECT_EQ(scene.undoList().size(), steps);
    EXPECT_FALSE(material.parseInputPath("base.color").connected());

    // A cancelled dialog asks nothing more.
    answerFileDialog(QString(), &seen);
    emit pbrLink()->linkActivated("assign-pbr");
    EXPECT_EQ(scene.undoList().size(), steps);
}

TEST_F(PanelFilesTest, CancellingTheFolderDialogKeepsTheFolder) {
    Node dir = make("dir", "kept");
    ASSERT_TRUE(dir.input("dir").setString("/data/kept"));
    DirBrowse browse(dir, &ctx, &host);
    bool seen = false;
    QString title;
    answerNextModal([&](QWidget* w) {
        seen = true;
        title = w->windowTitle();
        static_cast<QDialog*>(w)->reject();
    });
    emit browse.browseLink()->linkActivated("browse-path");
    // An unchanged folder would prove nothing if no dialog had opened, so the handler records that
    // it ran.
    EXPECT_TRUE(seen);
    EXPECT_EQ(title, "Choose Dir");
    EXPECT_STREQ(dir.input("dir").asString().buf(), "/data/kept");
}

TEST_F(NodePanelTest, TexturesEndWithAPreviewGroupAndPanelsAreSavedAsPictures) {
    AppStyleScope style;
    editor->resize(420, 1400);
    build(make("checker", "board"));
    const std::vector<Expando*> all = groups();
    ASSERT_FALSE(all.empty());
    Expando* preview = all.back();
    EXPECT_EQ(preview->title(), "Preview");
    ASSERT_EQ(preview->rows().size(), 1);
    auto* control = qobject_cast<TexturePreview*>(preview->rows().first());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->imageLabel()->pixmap().size(), QSize(340, 340));
    editor->show();
    QImage shot = editor->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(artifactPath("checker_panel.png"), "PNG"));

    editor->hide();
    build(make("principled", "shown"));
    // The preview pointers taken above are not used past this build, which clears the editor.
    for (Expando* g : groups()) EXPECT_EQ(count<TexturePreview>(g), 0) << g->title().toStdString();
    editor->resize(420, 2600);
    editor->show();
    // Handles pending layout and show events before the grab, so that the picture has the new size
    // and rows.
    QCoreApplication::processEvents();
    shot = editor->grab().toImage();
    EXPECT_TRUE(shot.save(artifactPath("principled_panel.png"), "PNG"));
    editor->hide();

    // A texture without inputs of its own still gets its preview; complex IORs get none.
    build(make("randomColor", "random"));
    ASSERT_FALSE(groups().empty());
    EXPECT_EQ(groups().back()->title(), "Preview");
    build(make("complexIor", "ior"));
    for (Expando* g : groups()) EXPECT_EQ(count<TexturePreview>(g), 0);
}

}  // namespace
}  // namespace korvel_gui_test
