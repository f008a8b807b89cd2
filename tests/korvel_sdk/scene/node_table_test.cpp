/*
 * Tests how a scene names, types, lists and finds the nodes it creates. Each test makes nodes
 * through the fixture or createNode and compares the names they end up with, the lookups that find
 * them and the messages logged. Names depend on those already taken in the scene, so the order of
 * creation matters throughout.
 */
#include "scene_fixture.h"

namespace korvel_test {
namespace {

using NodeTable = SceneTest;

TEST_F(NodeTable, NamesAreSettledByNumbering) {
    // A taken name is settled by counting up its trailing number, or by adding 0 if it has none: a
    // second light12 becomes light13 and a second light becomes light0. Numbers compare by value,
    // so mesh7 clashes with mesh007 and becomes mesh8. An illegal name is altered, as 3d to _3d,
    // but stays as the display name.
    struct Case {
        const char* type;
        const char* requested;
        const char* given;
        const char* displayName;
    };
    // One scene, in this order: every row sees the names the rows above took.
    const Case cases[] = {
        {"pbr", "", "pbr", "pbr"},
        {"pbr", "", "pbr0", "pbr0"},
        {"pbr", "", "pbr1", "pbr1"},
        {"light", "light12", "light12", "light12"},
        {"light", "light12", "light13", "light13"},
        {"light", "light", "light", "light"},
        {"light", "light", "light0", "light0"},
        {"mesh", "mesh007", "mesh007", "mesh007"},
        {"mesh", "mesh7", "mesh8", "mesh8"},
        {"mesh", "", "mesh", "mesh"},
        {"mesh", "", "mesh0", "mesh0"},
        {"xform", "my node", "my_node", "my node"},
        {"xform", "3d", "_3d", "3d"},
        {"xform", "", "xform", "xform"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Node* n = make(c.type, c.requested);
        ASSERT_NE(n, nullptr) << c.requested;
        EXPECT_EQ(std::string(n->name().buf()), c.given) << c.requested;
        EXPECT_EQ(std::string(n->displayName().buf()), c.displayName) << c.requested;
        EXPECT_EQ(scene->findNodeImpl(hl::String(c.given)), n);
        // An empty request is not an illegal name, so it must not log the message.
        const bool illegal = !hl::String(c.requested).isEmpty() &&
                             !hl::String(c.requested).isSimpleCID();
        EXPECT_EQ(countOf(log.text(), "Cannot create node with illegal name"), illegal ? 1 : 0);
    }
    // Every row must have added a node of its own; none was refused or merged with an earlier one.
    EXPECT_EQ(scene->nodeCount(), sizeof(cases) / sizeof(cases[0]));
}

TEST_F(NodeTable, IllegalNameKeepsAGivenDisplayName) {
    LogCapture log;
    Node* n = scene->createNode(hl::String("xform"), hl::String("a b"), hl::String("Shown"));
    EXPECT_EQ(n->name(), hl::String("a_b"));
    // A display name passed by the caller wins over the illegal name, which would otherwise be
    // shown.
    EXPECT_EQ(n->displayName(), hl::String("Shown"));
    EXPECT_EQ(countOf(log.text(),
                      "Cannot create node with illegal name 'a b', using 'a_b' instead."),
              1);
}

TEST_F(NodeTable, UndefinedTypeIsDefinedAndIllegalTypeRefused) {
    EXPECT_EQ(scene->findDef(hl::String("widget")), nullptr);
    Node* n = make("widget");
    ASSERT_NE(n, nullptr);
    EXPECT_NE(scene->findDef(hl::String("widget")), nullptr);
    EXPECT_EQ(n->type(), hl::String("widget"));
    LogCapture log;
    // A type name that starts with a digit is refused outright, unlike a node name, which would be
    // altered. The count of 1 below is the widget alone.
    EXPECT_EQ(make("9lives"), nullptr);
    EXPECT_EQ(scene->nodeCount(), 1u);
}

TEST_F(NodeTable, ListsByTypeInCreationOrderAndFindsByList) {
    make("pbr", "b");
    make("light", "l");
    make("pbr", "a");
    EXPECT_EQ(texts(scene->nodeNames(hl::String("pbr"))), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(scene->nodeNames(hl::String()).size(), 3u);
    hl::StringVector both;
    both.push_back(hl::String("light"));
    both.push_back(hl::String("pbr"));
    EXPECT_EQ(scene->nodes(both).size(), 3u);

    hl::StringVector names;
    for (const char* n : {"a", "zzz", "l", "a"}) names.push_back(hl::String(n));
    // Results follow the request: zzz is skipped and a is returned twice, so four names give three
    // entries.
    const auto found = scene->findNodes(names);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->name(), hl::String("a"));
    EXPECT_EQ(found[1]->name(), hl::String("l"));
    EXPECT_EQ(found[2].impl(), found[0].impl());
    EXPECT_EQ(scene->findNodeImpl(hl::String()), nullptr);
}

TEST_F(NodeTable, CreationIsOneEventAndUndoGroup) {
    RecordingObserver obs;
    scene->subscribe(&obs);
    scene->enableUndo();
    make("pbr");
    // The addition is nested in two levels of event brackets, and the undo entry below names the
    // step that would reverse it.
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"{", "<", "added pbr", ">", "}"}));
    EXPECT_EQ(texts(scene->undoList()), (std::vector<std::string>{"Remove pbr 'pbr'"}));
    scene->unsubscribe(&obs);
}

}  // namespace
}  // namespace korvel_test
