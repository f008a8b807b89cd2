/*
 * Checks which outputs the menu of an input offers, how that menu is grouped and opened, and what
 * its entries do to the scene. Most tests build nodes of the row types, fill a QMenu through
 * fillOutputMenu and compare it as flat text: a line ending in '>' is a sub-menu, two leading
 * spaces mark an entry inside one, and square brackets mark a header. The others trigger an entry,
 * create a node and undo it, or open the menu from a row and catch the pop-up with a timer. Later
 * steps of a test build on nodes and connections made earlier in it, so their order matters.
 */
#include "korvel_gui/autoui/output_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/korvel_gui/support/menu_lines.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::fillOutputMenu;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using korvel_gui_test::CountingRow;

namespace {

std::vector<std::string> lines(const QMenu& menu) { return korvel_gui_test::menuLines(menu); }

// The lines from the "Assign" header on; empty when there is none.
std::vector<std::string> assigned(const QMenu& menu) {
    // For the lines "[Create]", "Row Source A", "[Assign]", "Source" this gives just "Source": it
    // + 1 steps over the header itself.
    std::vector<std::string> all = lines(menu);
    auto it = std::find(all.begin(), all.end(), "[Assign]");
    return it == all.end() ? std::vector<std::string>() : std::vector<std::string>(it + 1, all.end());
}

class OutputMenu : public korvel_gui_test::RowFixture {
protected:
    // Fills a new menu from the scene as it stands now, so a test can call this again after each
    // change. The menu is gone on return and only its text survives, which is why the node
    // callback may do nothing: no entry is triggered here. With onlyAssign an empty result can
    // mean a missing "Assign" header as well as nothing below it.
    std::vector<std::string> menuFor(Input input, bool ctrl, bool onlyAssign = true) {
        QMenu menu;
        fillOutputMenu(&menu, scene, input, ctrl, [](Node) {});
        return onlyAssign ? assigned(menu) : lines(menu);
    }
    // Candidates of the Mat3 input "frame": nodes of the row source types.
    void sources(char type, int count) {
        // Numbering starts at 0 on each call, so sources('A', 18) makes sA0 to sA17 and a second
        // call with 'A' would ask for the same names again. The display name is set to the same
        // text because that is what the menu lines show.
        for (int i = 0; i < count; ++i) {
            const std::string name = std::string("s") + type + std::to_string(i);
            Node n = make((std::string("rowSource") + type).c_str(), name.c_str());
            n.setDisplayName(name.c_str());
        }
    }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(OutputTypes, ConnectionRuleMatchesTheTableForEveryPair) {
    using T = AttrType;
    // The rule has a direction: Bool may feed Real, but Real may not feed Bool. Real also reaches
    // the vector types, and none of those leads back to Real.
    const std::vector<std::pair<T, std::vector<T>>> feeds = {
        {T::Bool, {T::Bool, T::Int, T::UInt, T::Real}},
        {T::Int, {T::Bool, T::Int, T::UInt, T::Real}},
        {T::UInt, {T::Bool, T::Int, T::UInt, T::Real}},
        {T::Real,
         {T::Int, T::UInt, T::Real, T::Vec2, T::Vec3, T::Vec4, T::Pos2, T::Pos3, T::Quat, T::Rgba}},
    };
    // These types feed one another whatever their number of components, so Vec2 to Rgba is
    // expected to match.
    const std::vector<T> vectors = {T::Vec2, T::Vec3, T::Vec4, T::Pos2, T::Pos3, T::Quat, T::Rgba};
    // Runs over the numeric range of the enum, so a type added to it is covered at once and is
    // expected to match itself alone until it gets a place in the tables here.
    for (uint32_t o = 0; o < hl::korvel_sdk::kAttrTypeCount; ++o) {
        for (uint32_t i = 0; i < hl::korvel_sdk::kAttrTypeCount; ++i) {
            const T out = static_cast<T>(o), in = static_cast<T>(i);
            // Same type to same type is only the starting value. Each rule below replaces it
            // instead of adding to it, so the lists must name their own type too. Real to Vec3
            // starts as false and the Real row turns it true; String to String meets no rule and
            // stays true.
            bool expected = out == in;
            for (const auto& [from, to] : feeds)
                if (from == out) expected = std::find(to.begin(), to.end(), in) != to.end();
            if (std::find(vectors.begin(), vectors.end(), out) != vectors.end())
                expected = std::find(vectors.begin(), vectors.end(), in) != vectors.end();
            if (out == T::Mat3 || out == T::Mat4) expected = in == T::Mat3 || in == T::Mat4;
            EXPECT_EQ(hl::korvel_sdk::connectionTypesMatch(out, in), expected) << o << " -> " << i;
        }
    }
    // The vector and matrix sizes come to eight bytes for each component: Pos3 is 3 * 8 = 24, Mat3
    // is 9 * 8 = 72 and Mat4 is 16 * 8 = 128.
    EXPECT_EQ(hl::gui::attrTypeSize(T::Bool), 1);
    EXPECT_EQ(hl::gui::attrTypeSize(T::Pos2), 16);
    EXPECT_EQ(hl::gui::attrTypeSize(T::Pos3), 24);
    EXPECT_EQ(hl::gui::attrTypeSize(T::Quat), 32);
    EXPECT_EQ(hl::gui::attrTypeSize(T::Mat3), 72);
    EXPECT_EQ(hl::gui::attrTypeSize(T::Mat4), 128);
    EXPECT_EQ(hl::gui::attrTypeSize(T::String), 8);
    EXPECT_EQ(hl::gui::attrTypeSize(static_cast<T>(19)), 0);
}

// The number of matching outputs decides the shape of a node's line: a single match is offered as
// the node itself ("Source"), while several turn the node into a sub-menu. With Ctrl that sub-menu
// is headed by the id instead of the display name.
TEST_F(OutputMenu, OffersOutputsByTypeNameAndCtrl) {
    Node src = make("rowOutputs", "src");
    src.setDisplayName("Source");
    Node dst = make("rowInputs", "dst");

    // A Real input: the Real output only; with Ctrl the Bool, Int and UInt ones too, by id.
    EXPECT_EQ(menuFor(dst.input("amount"), false), (Lines{"Source"}));
    const Lines withCtrl = menuFor(dst.input("amount"), true);
    // One line for the node and four for its outputs. The assert ends the test here on a wrong
    // count, before withCtrl[0] could be read from an empty list.
    ASSERT_EQ(withCtrl.size(), 5u) << testing::PrintToString(withCtrl);
    EXPECT_EQ(withCtrl[0], "src >");
    for (const char* name : {"outBool", "outInt", "outUInt", "outValue"}) {
        // The label is asked from the output rather than spelled out, so these checks depend on
        // which outputs are listed and not on how a label is worded.
        const std::string label = src.output(name).label("auto").buf();
        EXPECT_NE(std::find(withCtrl.begin(), withCtrl.end(), "  " + label), withCtrl.end())
            << name;
    }

    // A Vec3 input: Vec3 and Real outputs, "outMin" only with Ctrl.
    const std::string vector = src.output("outVector").label("auto").buf();
    const std::string value = src.output("outValue").label("auto").buf();
    const std::string minimum = src.output("outMin").label("auto").buf();
    const Lines vec3 = menuFor(dst.input("normal"), false);
    EXPECT_EQ(vec3.front(), "Source >");
    EXPECT_NE(std::find(vec3.begin(), vec3.end(), "  " + vector), vec3.end());
    EXPECT_NE(std::find(vec3.begin(), vec3.end(), "  " + value), vec3.end());
    EXPECT_EQ(std::find(vec3.begin(), vec3.end(), "  " + minimum), vec3.end());
    const Lines vec3Ctrl = menuFor(dst.input("normal"), true);
    EXPECT_NE(std::find(vec3Ctrl.begin(), vec3Ctrl.end(), "  " + minimum), vec3Ctrl.end());
}

TEST_F(OutputMenu, LeavesOutTheConnectedOutputAndTheRowsOwnNode) {
    Node src = make("rowOutputs", "src");
    src.setDisplayName("Source");
    Node dst = make("rowInputs", "dst");
    Node other = make("rowInputs", "other");
    other.setDisplayName("Other");
    // This uses up the one output of src that fits "amount" without Ctrl, so the entire node
    // should drop out of dst's list. Nodes of type rowInputs have an "outValue" of their own,
    // which is why Other remains.
    ASSERT_TRUE(dst.input("amount").connect(src.output("outValue")));
    // dst's own "outValue" is not listed, src's only Real output is taken.
    EXPECT_EQ(menuFor(dst.input("amount"), false), (Lines{"Other"}));

    // Filled here and not through menuFor, because the action has to stay alive to be triggered.
    // For this input src is offered again: its output is taken only with regard to dst, and one
    // output may feed several inputs.
    QMenu menu;
    fillOutputMenu(&menu, scene, other.input("amount"), false, [](Node) {});
    QAction* entry = korvel_gui_test::findMenuAction(&menu, QStringLiteral("Source"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->statusTip(), QStringLiteral("Connect '%1' to '%2'.")
                                      .arg(QString::fromUtf8(other.input("amount").path().buf()),
                                           QString::fromUtf8(src.output("outValue").path().buf())));
    // The callback passed above is empty, so the connection must come from the action itself.
    entry->trigger();
    EXPECT_TRUE(src.output("outValue").connectedTo(other.input("amount")));

    // "down" depends on dst: offering it to dst would make a cycle.
    Node downstream = make("rowInputs", "down");
    downstream.setDisplayName("Down");
    ASSERT_TRUE(downstream.input("amount").connect(dst.output("outValue")));
    const Lines forDst = menuFor(dst.input("free"), false);
    EXPECT_EQ(std::find(forDst.begin(), forDst.end(), "Down"), forDst.end())
        << testing::PrintToString(forDst);
    // Other has the same type as Down and shares a source with dst, but does not depend on dst.
    // Its presence shows that Down is missing because of the cycle and not because of its outputs.
    EXPECT_NE(std::find(forDst.begin(), forDst.end(), "Other"), forDst.end());
}

TEST_F(OutputMenu, GroupsByTypeAboveTwentyCandidates) {
    Input frame = make("rowInputs", "dst").input("frame");
    ASSERT_TRUE(frame.setAccepted(hl::StringVector{"rowSourceA", "rowSourceB"}));
    sources('A', 18);
    sources('B', 2);
    // 18 + 2 = 20 candidates is the largest count that still gives a flat list, so no line may end
    // in '>'.
    Lines twenty = menuFor(frame, false);
    EXPECT_EQ(twenty.size(), 20u);
    EXPECT_EQ(std::count_if(twenty.begin(), twenty.end(),
                            [](const std::string& l) { return l.back() == '>'; }),
              0);
    EXPECT_EQ(twenty.front(), "sA0");
    EXPECT_EQ(twenty.back(), "sB1");

    sources('C', 1);  // not accepted: still 20
    EXPECT_EQ(menuFor(frame, false).size(), 20u);
    // The twenty-first accepted candidate tips the list into one sub-menu for each type. Its
    // number is far from those made by sources, so the names do not clash.
    make("rowSourceA", "sA99").setDisplayName("sA99");
    const Lines many = menuFor(frame, false);
    ASSERT_GE(many.size(), 4u);
    // Group headings read "Row SourceA", while the create entries of the next test read "Row
    // Source A". The two texts differ by a space, so a search for one does not find the other.
    EXPECT_EQ(many.front(), "Row SourceA >");
    EXPECT_NE(std::find(many.begin(), many.end(), "Row SourceB >"), many.end());
    EXPECT_NE(std::find(many.begin(), many.end(), "  sB1"), many.end());
}

TEST_F(OutputMenu, CreateHeaderAndTypeMenuByCounts) {
    Input frame = make("rowInputs", "dst").input("frame");
    // Seven types stand as plain lines when there is nothing to assign, but move into the "Type"
    // sub-menu under a header as soon as one candidate shares the menu. Three types keep the
    // header and stay flat.
    struct Case {
        std::vector<const char*> accepted;
        int candidates;
        bool header, typeMenu;
    } cases[] = {
        {{"rowSourceA", "rowSourceB", "rowSourceC"}, 0, true, false},
        {{"rowSourceA", "rowSourceB", "rowSourceC", "rowSourceD", "rowSourceE", "rowSourceF",
          "rowSourceG"},
         0, false, false},
        {{"rowSourceA", "rowSourceB", "rowSourceC", "rowSourceD", "rowSourceE", "rowSourceF",
          "rowSourceG"},
         1, true, true},
    };
    // The cases share one scene and a node made for one stays for the next, so the cases without
    // candidates have to come first.
    for (const Case& c : cases) {
        hl::StringVector accepted;
        for (const char* t : c.accepted) accepted.push_back(t);
        ASSERT_TRUE(frame.setAccepted(accepted));
        // The look-up keeps a further case with candidates from making sA0 a second time.
        if (c.candidates > 0 && !scene.findNode("sA0")) sources('A', c.candidates);
        const Lines all = menuFor(frame, false, false);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front() == "[Create]", c.header) << testing::PrintToString(all);
        const bool typeMenu = std::find(all.begin(), all.end(), "Type >") != all.end();
        EXPECT_EQ(typeMenu, c.typeMenu) << testing::PrintToString(all);
        const std::string created = typeMenu ? "  Row Source A" : "Row Source A";
        EXPECT_NE(std::find(all.begin(), all.end(), created), all.end())
            << testing::PrintToString(all);
    }
}

TEST_F(OutputMenu, CreatedNodesConnectByTheOutputRules) {
    Node dst = make("rowInputs", "dst");
    // For "normal" the Real "outValue" would be allowed as well, so that case shows that the Vec3
    // output is preferred.
    struct Case {
        const char* input;
        const char* type;
        const char* output;
    } cases[] = {
        {"opacity", "temperature", "outAlpha"},  // ahead of the Real "outValue" rule
        {"title", "rowOutputs", "outPath"},      // a String input
        {"thickness", "rowOutputs", "outValue"}, // no "outThickness": the numeric rule
        {"normal", "rowOutputs", "outVector"},
        {"frame", "rowOutputs", "outMat3"},      // no rule: the same type first
    };
    for (const Case& c : cases) {
        const Node temp = make(c.type, "");
        EXPECT_EQ(std::string(hl::gui::outputToConnect(dst.input(c.input), temp).name().buf()),
                  c.output)
            << c.input;
    }
}

TEST_F(OutputMenu, CreatingIsOneUndoStep) {
    Node dst = make("rowInputs", "dst");
    const size_t steps = scene.undoList().size();
    const Node created = hl::gui::createAndConnect(scene, dst.input("title"),
                                                   editor->selectionHistory(),
                                                   scene.findDef("rowOutputs"));
    ASSERT_TRUE(created);
    EXPECT_TRUE(created.output("outPath").connectedTo(dst.input("title")));
    ASSERT_FALSE(editor->told.empty());
    EXPECT_EQ(editor->told.back(), std::string(created.id().buf()) + "|addelemui");
    // Creating and connecting must add a single entry. With two, the undo(1) below would take back
    // the connection and leave the node behind.
    ASSERT_EQ(scene.undoList().size(), steps + 1);
    const std::string label = created.label("auto").buf();
    const std::string shown = created.displayName().buf();
    // The front of the list is the newest step. Its text says what undoing will do, so a creation
    // reads "Remove", and once undone the redo entry reads "Restore".
    EXPECT_EQ(std::string(scene.undoList().front().buf()), "Remove " + label + " '" + shown + "'");
    // The id, like the label and the shown name, is copied as text before the undo, because
    // afterwards the node can no longer be found in the scene.
    const std::string id = created.id().buf();
    ASSERT_TRUE(scene.undo(1));
    EXPECT_FALSE(scene.findNode(id.c_str()));
    EXPECT_FALSE(dst.input("title").connected());
    EXPECT_EQ(std::string(scene.redoList().front().buf()), "Restore " + label + " '" + shown + "'");
}

TEST_F(OutputMenu, OpensFromItsButtonOrBelowRightOfTheLink) {
    Node dst = make("rowInputs", "dst");
    CountingRow* r = row<CountingRow>(dst.input("normal"));
    host.move(0, 0);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // Records where a pop-up menu shows, with its lines, and closes it; the poller ends with
    // the test.
    QPoint at(-1, -1);
    Lines shownLines;
    // Declared after the variables its handler writes to, so it is destroyed before them.
    QTimer poller;
    poller.setInterval(1);
    // An open menu holds up the call that opened it until it closes. The timer still fires inside
    // that wait, so this handler both reads the menu and lets the test go on.
    QObject::connect(&poller, &QTimer::timeout, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            at = popup->pos();
            shownLines = lines(*popup);
            popup->close();
        }
    });
    poller.start();

    // Emits the label's signal as a click on the link would. The call returns once the menu has
    // been closed, so the position is known on the next line.
    QMetaObject::invokeMethod(r->linkLabel(), "linkActivated",
                              Q_ARG(QString, QStringLiteral("output-browse")));
    // The label's position is relative to the row, hence the mapping through the row: a label at
    // (10, 4) puts the menu at the row's point (50, 19).
    EXPECT_EQ(at, r->mapToGlobal(r->linkLabel()->pos() + QPoint(40, 15)));
    EXPECT_FALSE(shownLines.empty());

    // Cleared before each way of opening, so that lines left from the previous menu cannot pass
    // for a new one.
    shownLines.clear();
    r->browseButton()->click();
    EXPECT_FALSE(shownLines.empty());
    EXPECT_FALSE(r->browseButton()->menu());  // the menu lived for the click only

    shownLines.clear();
    r->openOutputMenu();  // from no button or link: shows nothing (and so does not block)
    // Gives the 1 ms timer time to notice a menu that was opened without blocking.
    QTest::qWait(20);
    EXPECT_TRUE(shownLines.empty());
}
