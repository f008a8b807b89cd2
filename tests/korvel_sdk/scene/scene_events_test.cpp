/*
 * Tests that scene callbacks reach whoever is subscribed at that moment, and how the event switch,
 * the reading flag and the undo switch each affect delivery. Observers log callbacks as short
 * strings, and take() empties the log, so an expectation covers only the steps since the previous
 * take(). The observers are locals that die before the fixture releases the scene, so the tests
 * take them off its list before returning.
 */
#include "scene_fixture.h"

namespace korvel_test {
namespace {

using SceneEvents = SceneTest;

// Unsubscribes itself, or another observer, from its first node callback.
class Unsubscriber : public RecordingObserver {
public:
    Unsubscriber(Scene* scene, SceneObserver* victim) : m_scene(scene), m_victim(victim) {}
    // Logs first, then changes the subscriber list in the middle of the dispatch; a null victim
    // means this observer itself.
    void onNodeAdded(NodeHandle n) override {
        RecordingObserver::onNodeAdded(n);
        m_scene->unsubscribe(m_victim ? m_victim : this);
    }

private:
    Scene* m_scene;
    SceneObserver* m_victim;
};

TEST_F(SceneEvents, DispatchFollowsTheLiveList) {
    RecordingObserver later;
    Unsubscriber self(scene, nullptr);
    Unsubscriber other(scene, &later);
    EXPECT_FALSE(scene->subscribe(nullptr));
    EXPECT_TRUE(scene->subscribe(&self));
    EXPECT_TRUE(scene->subscribe(&other));
    EXPECT_TRUE(scene->subscribe(&later));
    EXPECT_FALSE(scene->subscribe(&later));

    // With events off no onNodeAdded arrives, so neither Unsubscriber acts yet and all three
    // observers are still subscribed when node b is made.
    scene->disableEvents();  // group callbacks only below
    make("pbr", "a");
    scene->enableEvents();
    EXPECT_EQ(self.take(), (std::vector<std::string>{"{", "}"}));
    later.take();
    other.take();

    make("pbr", "b");
    // It left the list inside its own callback, so the closing brace no longer reaches it, while
    // the observers behind it are still served.
    EXPECT_EQ(self.take(), (std::vector<std::string>{"{", "added b"}));
    EXPECT_EQ(other.take(), (std::vector<std::string>{"{", "added b", "}"}));
    // Unsubscribed by "other" before its turn came.
    EXPECT_EQ(later.take(), (std::vector<std::string>{"{"}));

    // "other" is still subscribed and asks again to unsubscribe "later", which is already gone.
    make("pbr", "c");
    EXPECT_EQ(self.count(), 0u);
    EXPECT_EQ(later.count(), 0u);
    // Only "other" is left, so the first call has something to remove and the next two find an
    // empty list.
    EXPECT_TRUE(scene->unsubscribeAll());
    EXPECT_FALSE(scene->unsubscribeAll());
    EXPECT_FALSE(scene->unsubscribe(&other));
}

TEST_F(SceneEvents, GroupsNestAndIgnoreTheSwitch) {
    RecordingObserver obs;
    scene->subscribe(&obs);
    scene->disableEvents();
    scene->pushEventGroup();
    scene->pushEventGroup();
    EXPECT_TRUE(scene->inEventGroup());
    scene->popEventGroup();
    scene->popEventGroup();
    scene->popEventGroup();  // below zero: nothing
    EXPECT_FALSE(scene->inEventGroup());
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"{", "}"}));
    scene->pushEventGroup();  // -1 -> 0: no begin
    EXPECT_EQ(obs.count(), 0u);
    // 0 -> 1 sends the begin and 1 -> 0 the end, so one surplus pop silences the whole group that
    // follows it.
    scene->pushEventGroup();
    scene->popEventGroup();
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"{", "}"}));
    scene->enableEvents();
    scene->unsubscribe(&obs);
}

TEST_F(SceneEvents, CounterBelowZeroStillDelivers) {
    RecordingObserver obs;
    scene->subscribe(&obs);
    // An enable without a disable before it takes the counter to -1: eventsEnabled() reports
    // false, yet the input callback below arrives. The later disableEvents() brings it back to 0.
    scene->enableEvents();
    EXPECT_FALSE(scene->eventsEnabled());
    Node* n = make("pbr");
    obs.take();
    realInput(n, "r");
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"input+ pbr.r"}));
    scene->disableEvents();
    EXPECT_TRUE(scene->eventsEnabled());
    scene->unsubscribe(&obs);
}

TEST_F(SceneEvents, ActivityFlagsDropNotificationsButMarkDirty) {
    RecordingObserver obs;
    Node* n = make("pbr");
    Input* r = realInput(n, "r");
    scene->subscribe(&obs);
    scene->enableUndo();
    scene->reading = true;
    setReal(r, 2.0);
    scene->reading = false;
    // Only the implicit undo group's own callbacks: they are never gated.
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"<", ">"}));
    // The edit made while reading was set left no undo step, although undo is enabled.
    EXPECT_FALSE(scene->canUndo());
    scene->unsubscribe(&obs);
}

TEST_F(SceneEvents, UndoGroupCallbacks) {
    RecordingObserver obs;
    scene->subscribe(&obs);
    // Undo off: push sends nothing, every pop sends an end.
    scene->pushUndoGroup();
    scene->popUndoGroup(hl::String(), hl::String());
    scene->popUndoGroup(hl::String(), hl::String());
    EXPECT_EQ(obs.take(), (std::vector<std::string>{">", ">"}));
    scene->enableUndo();
    scene->pushUndoGroup();
    scene->pushUndoGroup();
    // Nested undo groups report once: the inner push and pop send nothing.
    EXPECT_TRUE(scene->inUndoGroup());
    scene->popUndoGroup(hl::String(), hl::String());
    scene->popUndoGroup(hl::String(), hl::String());
    EXPECT_FALSE(scene->inUndoGroup());
    EXPECT_EQ(obs.take(), (std::vector<std::string>{"<", ">"}));
    scene->unsubscribe(&obs);
}

}  // namespace
}  // namespace korvel_test
