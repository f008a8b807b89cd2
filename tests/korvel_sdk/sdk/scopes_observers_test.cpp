/*
 * Checks how a scene reports to its observers: grouped events and undo steps, silenced events,
 * added nodes, and changes to a single node. Small observers that count or record calls are
 * subscribed by pointer, the scene is edited, and the tallies are compared. The scopes act through
 * construction and destruction, so the inner braces in the tests decide when a group closes. An
 * observer is subscribed before the edits it should hear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel_sdk;

struct GroupCounter : SceneObserver {
    int begins = 0, ends = 0, undoBegins = 0, undoEnds = 0;
    void onBeginEventGroup() override { ++begins; }
    void onEndEventGroup() override { ++ends; }
    void onBeginUndoGroup() override { ++undoBegins; }
    void onEndUndoGroup() override { ++undoEnds; }
};

TEST(EditScopes, NestedEventScopesReportOneGroup) {
    Scene scene;
    GroupCounter counter;
    ASSERT_TRUE(scene.subscribe(&counter));
    {
        Scene::EventScope outer(scene);
        {
            Scene::EventScope inner(scene);
            EXPECT_TRUE(scene.inEventGroup());
        }
        // The inner scope has gone by now while the outer one is still open; a group that closed
        // with the first destructor would show an end here.
        EXPECT_EQ(counter.ends, 0);
        EXPECT_TRUE(scene.inEventGroup());
    }
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1);
    EXPECT_FALSE(scene.inEventGroup());
    scene.unsubscribe(&counter);
}

TEST(EditScopes, UndoScopeClosesWithItsLastCopy) {
    Scene scene;
    scene.enableUndo();
    // The list has to start empty, since the size of 1 checked below stands for this test's one
    // undo group.
    scene.clearUndo();
    GroupCounter counter;
    scene.subscribe(&counter);
    {
        // Made on the heap so that the first scope can be destroyed before its copy; two locals
        // would go in the reverse order.
        auto* first = new Scene::UndoScope(scene, "Redo edit", "Undo edit");
        Scene::UndoScope copy(*first);
        delete first;
        EXPECT_TRUE(scene.inUndoGroup());
        EXPECT_EQ(counter.undoEnds, 0);
        scene.createNode("mesh", "m");
    }
    EXPECT_FALSE(scene.inUndoGroup());
    EXPECT_EQ(counter.undoBegins, 1);
    EXPECT_EQ(counter.undoEnds, 1);
    ASSERT_EQ(scene.undoList().size(), 1u);
    // The entry carries the scope's third argument, not the second.
    EXPECT_EQ(scene.undoList()[0], "Undo edit");
    { Scene::UndoScope nothing(scene, "Redo none", "Undo none"); }
    EXPECT_EQ(scene.undoList().size(), 1u);  // a scope without edits leaves no entry
    scene.unsubscribe(&counter);
}

TEST(EditScopes, DisableEventsSilencesUntilTheLastCopyGoes) {
    Scene scene;
    struct Adds : SceneObserver {
        int n = 0;
        void onNodeAdded(Node) override { ++n; }
    } adds;
    scene.subscribe(&adds);
    {
        Scene::DisableEvents quiet(scene);
        Scene::DisableEvents copy = quiet;
        EXPECT_FALSE(scene.eventsEnabled());
        scene.createNode("mesh", "silent");
    }
    EXPECT_TRUE(scene.eventsEnabled());
    scene.createNode("mesh", "heard");
    // Just "heard" arrives: the node made under the scopes is not reported late either, once
    // events are back.
    EXPECT_EQ(adds.n, 1);
    scene.unsubscribe(&adds);
}

TEST(EditScopes, ScopesOnANullSceneDoNothing) {
    Scene none(nullptr);
    Scene::UndoScope u(none, "a", "b");
    Scene::EventScope e(none);
    Scene::DisableEvents d(none);
    EXPECT_FALSE(none.inUndoGroup());
}

/// Unsubscribes itself on the first node added; counts every call it gets.
struct OneShot : SceneObserver {
    // Has to be set to the watched scene before a node is added, because the callback unsubscribes
    // through it.
    Scene scene{nullptr};
    int calls = 0;
    void onNodeAdded(Node) override {
        ++calls;
        scene.unsubscribe(this);
    }
};

struct Counting : SceneObserver {
    std::vector<hl::String> names;
    void onNodeAdded(Node n) override { names.push_back(n.name()); }
};

TEST(SceneObservers, SelfUnsubscribeDuringDispatch) {
    Scene scene;
    OneShot once;
    once.scene = scene;
    Counting after;
    ASSERT_TRUE(scene.subscribe(&once));
    EXPECT_FALSE(scene.subscribe(&once));
    // Being second, this observer is still waiting for its call when the first one removes itself,
    // so a dispatch that skipped an entry would lose "first".
    ASSERT_TRUE(scene.subscribe(&after));
    scene.createNode("mesh", "first");
    scene.createNode("mesh", "second");
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(after.names, (std::vector<hl::String>{"first", "second"}));
    EXPECT_FALSE(scene.unsubscribe(&once));
    EXPECT_TRUE(scene.unsubscribeAll());
    once.scene = Scene(nullptr);
}

TEST(NodeObserverHandle, SubscriptionForwardsToTheNode) {
    Scene scene;
    Node node = scene.createNode("mesh", "m");
    NodeObserver observer;
    ASSERT_TRUE(node.subscribe(&observer));
    EXPECT_FALSE(node.subscribe(&observer));
    EXPECT_TRUE(node.unsubscribe(&observer));
    EXPECT_FALSE(node.unsubscribe(&observer));
    EXPECT_FALSE(Node().subscribe(&observer));
}

// Records what one node tells its observers, with the handles it gets.
struct NodeEvents : NodeObserver {
    std::vector<std::string> events;
    void onRemoved() override { events.push_back("removed"); }
    void onConverted(Node to) override { events.push_back("converted " + name(to)); }
    void onInputChanged(Input input) override { events.push_back("changed " + path(input)); }
    void onInputConnected(Input input) override {
        // Connecting and disconnecting both arrive here, so the state is read from the input
        // itself; " off" shows that the link is already gone at the time of the call.
        events.push_back("connected " + path(input) + (input.connected() ? " on" : " off"));
    }
    static std::string name(const Node& n) { return n.name().buf(); }
    static std::string path(const Input& i) { return i.path().buf(); }
};

TEST(NodeObserverHandle, HandlesReachTheCallbacks) {
    Scene scene;
    Node node = scene.createNode("mesh", "m");
    Node source = scene.createNode("mesh", "src");
    Output out = source.createOutput("out", AttrType::Real);
    NodeEvents seen;
    ASSERT_TRUE(node.subscribe(&seen));

    // An input made ad hoc takes its type from the first setter and reports the change.
    Input adHoc = node.createInput("adHoc", AttrType::Null);
    ASSERT_TRUE(adHoc.setReal(0.5));
    EXPECT_TRUE(adHoc.setReal(0.5));  // unchanged: nothing reported
    Input typed = node.createInput("typed", AttrType::Real);
    ASSERT_TRUE(typed.connect(out));
    typed.disconnect();
    // Creating the two inputs leaves no entry, so the list holds one change and the two connection
    // events, in order.
    EXPECT_EQ(seen.events, (std::vector<std::string>{"changed m.adHoc", "connected m.typed on",
                                                     "connected m.typed off"}));
    seen.events.clear();
    ASSERT_TRUE(scene.removeNode("m"));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"removed"}));
    node.unsubscribe(&seen);
}

}  // namespace
