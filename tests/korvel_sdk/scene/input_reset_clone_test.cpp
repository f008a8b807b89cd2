// Resetting inputs to their defaults, copying inputs with their connections, and the deep dirty
// test over what a node reads.
#include "graph_test_util.h"
#include "scene_fixture.h"

namespace korvel_test {
namespace {

using InputReset = SceneTest;
using hl::korvel_sdk::impl::Output;

Output* outputOf(Node* n, const char* name = "out", AttrType t = AttrType::Real) {
    return static_cast<Output*>(n->createOutput(hl::String(name), t));
}

Input* memberOf(Input* object, const char* name) {
    return static_cast<Input*>(object->input(hl::String(name)));
}

TEST_F(InputReset, DisconnectsAsAnUndoableEditAndTellsObservers) {
    Node* src = make("pbr", "src");
    Node* m = make("mesh", "m");
    Output* out = outputOf(src);
    Input* x = realInput(m, "x");
    x->setDefaultValue(0.5);
    ASSERT_TRUE(x->connect(out));
    CountingObserver watch;
    m->subscribe(&watch);
    // Undo is enabled only after the connection is made, so the one step there is to undo is the
    // reset. The observer is subscribed late for the same reason, and counts only the
    // disconnection.
    scene->enableUndo();

    x->resetToDefault();
    EXPECT_FALSE(x->connected());
    EXPECT_EQ(out->inputCount(), 0u);
    EXPECT_EQ(real(x), 0.5);
    EXPECT_EQ(watch.connected, 1);
    ASSERT_TRUE(scene->canUndo());
    EXPECT_TRUE(scene->undo(0));
    // Undo brings back the link itself, to the very same output, and not just the former value.
    EXPECT_EQ(x->connectedOutput(), out);
    // watch is a local object while the node belongs to the fixture's scene, so it must be
    // unsubscribed before the test returns.
    m->unsubscribe(&watch);
}

TEST_F(InputReset, ReachesMembersElementsAndKeptConnections) {
    Node* src = make("pbr", "src");
    Node* m = make("mesh", "m");
    Output* out = outputOf(src);

    // An object's members are reset one by one, each letting go of its output.
    auto* obj = static_cast<Input*>(m->createInput(hl::String("o"), AttrType::Object));
    auto* a = static_cast<Input*>(obj->createInput(hl::String("a"), AttrType::Real));
    ASSERT_TRUE(a->connect(out));
    // An array's elements leave; their output must not keep reading them.
    auto* list = static_cast<Input*>(m->createArray(hl::String("list"), AttrType::Real));
    auto* e0 = static_cast<Input*>(list->appendElement());
    ASSERT_TRUE(e0->connect(out));
    // A kept (disabled) connection is forgotten as well.
    Input* k = realInput(m, "k");
    ASSERT_TRUE(k->connect(out));
    // Disabling takes the link off the input but keeps it for later, through a keeper that the
    // output still counts among its readers. A reset that cleared only the visible connection
    // would leave that entry behind, and the count at the end would be 1.
    ASSERT_TRUE(k->disableOutput(true));
    ASSERT_EQ(out->inputCount(), 3u);  // a, [0] and k's keeper

    obj->resetToDefault();
    list->resetToDefault();
    k->resetToDefault();
    EXPECT_FALSE(a->connected());
    EXPECT_EQ(list->inputCount(), 0u);
    EXPECT_FALSE(k->connected());
    EXPECT_FALSE(k->outputDisabled());
    EXPECT_EQ(out->inputCount(), 0u);
}

// Mesh "m" with an object array "layers" whose first element's "w" (default 0.25, value 3)
// reads pbr "src"'s output.
struct ConnectedLayer {
    Output* out;
    Input* layers;
    Input* w;
};

class InputResetLayers : public SceneTest {
protected:
    ConnectedLayer connectedLayer() {
        Output* out = outputOf(make("pbr", "src"));
        Node* m = make("mesh", "m");
        auto* layers = static_cast<Input*>(m->createArray(hl::String("layers"), AttrType::Object));
        auto* first = static_cast<Input*>(layers->appendElement());
        auto* w = static_cast<Input*>(first->createInput(hl::String("w"), AttrType::Real));
        // Default, own value and connection all differ, so a test can tell which of them survived:
        // 0.25 means reset, 3 means copied.
        w->setDefaultValue(0.25);
        w->setReal(3);
        // The result is not asserted here because ASSERT macros need a function that returns void;
        // the tests check connectedOutput() instead.
        w->connect(out);
        return {out, layers, w};
    }
};

TEST_F(InputResetLayers, AppendedElementLeavesItsCopiedConnectionsSilently) {
    const ConnectedLayer layer = connectedLayer();
    Output* out = layer.out;
    Input* layers = layer.layers;
    Input* w = layer.w;
    ASSERT_EQ(w->connectedOutput(), out);
    // Recording starts after the layer is built, so whatever is seen or undoable from here on
    // comes from the append alone.
    scene->enableUndo();
    RecordingObserver obs;
    scene->subscribe(&obs);

    // A new element of an object array takes its members from the existing one, which is how it
    // comes to have a "w". The copy is then reset, so it holds the default 0.25 and not the 3 it
    // was copied from, and the output keeps a single reader.
    auto* second = static_cast<Input*>(layers->appendElement());
    ASSERT_NE(second, nullptr);
    Input* w1 = memberOf(second, "w");
    EXPECT_FALSE(w1->connected());
    EXPECT_EQ(real(w1), 0.25);
    EXPECT_EQ(w->connectedOutput(), out);
    EXPECT_EQ(out->inputCount(), 1u);
    // Only the addition is heard; the copy's reset is no edit of its own.
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"<", "input+ m.layers[1]", ">"}));
    EXPECT_FALSE(scene->canUndo());
    scene->unsubscribe(&obs);
}

TEST_F(InputResetLayers, ClearingAnObjectArrayKeepsTheFirstElementsConnections) {
    const ConnectedLayer layer = connectedLayer();
    Output* out = layer.out;
    Input* layers = layer.layers;
    Input* w = layer.w;
    ASSERT_EQ(w->connectedOutput(), out);
    // A second element is needed for the clearing to have something to remove, as an object array
    // keeps its first one and with it the structure for later elements.
    layers->appendElement();

    ASSERT_TRUE(layers->clearInputs());
    EXPECT_EQ(layers->inputCount(), 1u);
    EXPECT_EQ(w->connectedOutput(), out);
    double v = -1;
    // Reads the value stored in the input and not the one its connection would deliver. The own
    // value went from 3 back to the default 0.25 although the link stayed.
    w->value()->asReal(v);
    EXPECT_EQ(v, 0.25);
}

TEST_F(InputReset, CopiesKeepTheirConnections) {
    Node* src = make("pbr", "src");
    Node* m = make("mesh", "m");
    Output* out = outputOf(src);
    Input* x = realInput(m, "x");
    ASSERT_TRUE(x->connect(out));
    auto* obj = static_cast<Input*>(m->createInput(hl::String("o"), AttrType::Object));
    auto* a = static_cast<Input*>(obj->createInput(hl::String("a"), AttrType::Real));
    ASSERT_TRUE(a->connect(out));

    // In the same scene the copy reads the same output, members included.
    Node* twin = make("mesh", "twin");
    // cloneInto() uses the target node to decide where connections are looked up, and
    // appendInput() then makes the copy one of that node's inputs.
    twin->appendInput(Input::cloneInto(x, twin, nullptr));
    twin->appendInput(Input::cloneInto(obj, twin, nullptr));
    EXPECT_EQ(twin->findInputByName(hl::String("x"))->connectedOutput(), out);
    EXPECT_EQ(memberOf(twin->findInputByName(hl::String("o")), "a")->connectedOutput(), out);
    // Two originals, x and o.a, and a copy of each.
    EXPECT_EQ(out->inputCount(), 4u);

    // Without a node the copy stays unconnected.
    Input* loose = Input::cloneInto(x, nullptr, nullptr);
    EXPECT_FALSE(loose->connected());
    // No node has taken this copy, so the test holds the only claim to it and must release it.
    loose->decRef();
}

// In another scene the source's output cannot be used directly, so the copy looks for a node of
// the same name and then for an output of the same name on it. Each row lets this succeed or stop
// at one of the two steps, and a failure leaves a copy without a connection.
TEST_F(InputReset, CopiesIntoAnotherSceneFindTheSameNamedOutput) {
    Node* src = make("pbr", "src");
    Node* m = make("mesh", "m");
    Input* x = realInput(m, "x");
    ASSERT_TRUE(x->connect(outputOf(src)));

    struct Row {
        const char* otherNode;    // node made in the other scene, or none
        const char* otherOutput;  // its output, or none
        const char* message;      // logged error, or none
    };
    const Row rows[] = {
        {"src", "out", nullptr},
        {"src", "result", "Failed to find output 'src.out' in cloned scene."},
        {"elsewhere", nullptr, "Failed to find node 'src' in cloned scene."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.otherNode);
        auto* other = static_cast<Scene*>(impl_createScene());
        other->incRef();
        {
            Node* there =
                other->createNode(hl::String("pbr"), hl::String(row.otherNode), hl::String());
            Output* wanted = row.otherOutput ? outputOf(there, row.otherOutput) : nullptr;
            Node* target = other->createNode(hl::String("mesh"), hl::String("m"), hl::String());
            LogCapture log;
            Input* copy = Input::cloneInto(x, target, nullptr);
            target->appendInput(copy);
            const std::string text = log.text();
            if (row.message) {
                // Exactly one match is required, so an error reported twice would fail as well.
                EXPECT_EQ(countOf(text, row.message), 1) << text;
                EXPECT_FALSE(copy->connected());
            } else {
                EXPECT_EQ(text.find("Failed"), std::string::npos) << text;
                // Comparing with the other scene's output matters: a copy still tied to the first
                // scene would be connected too, but across scenes.
                EXPECT_EQ(copy->connectedOutput(), wanted);
            }
        }
        other->decRef();
    }
    // x remains the only reader, even after three copies.
    EXPECT_EQ(x->connectedOutput()->inputCount(), 1u);  // the source's output gained nothing
}

// A node can depend on another through a connected input, through a node held as a value, or
// through such a value inside an object. Each round builds one of these with a new pair of nodes
// and expects the same answers.
TEST_F(InputReset, DeepDirtyFollowsConnectionsNodeValuesAndMembers) {
    for (const char* how : {"connection", "node value", "member"}) {
        SCOPED_TRACE(how);
        Node* up = make("pbr", "");
        Node* down = make("mesh", "");
        const std::string kind(how);
        if (kind == "connection") {
            ASSERT_TRUE(realInput(down, "x")->connect(outputOf(up)));
        } else if (kind == "node value") {
            auto* ref = static_cast<Input*>(down->createInput(hl::String("ref"), AttrType::Node));
            setNode(ref, up);
        } else {
            auto* obj = static_cast<Input*>(down->createInput(hl::String("o"), AttrType::Object));
            auto* ref = static_cast<Input*>(obj->createInput(hl::String("ref"), AttrType::Node));
            setNode(ref, up);
        }
        // Building the link may itself mark nodes as changed, so down is cleared first and only
        // then is up marked. Otherwise down could be dirty on its own account and the test would
        // prove nothing.
        down->setDirty(false);
        up->setDirty(true);
        // The order of these three checks matters. The shallow query looks at the node's own mark
        // and must come first, because the deep query stores its result there and turns the next
        // shallow answer to true.
        EXPECT_FALSE(down->dirty(false));
        EXPECT_TRUE(down->dirty(true));
        EXPECT_TRUE(down->dirty(false));  // the deep answer marked the node itself
    }
}

}  // namespace
}  // namespace korvel_test
