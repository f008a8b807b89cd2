/*
 * Checks that a scene can list its nodes so that each one comes after the nodes it depends on, and
 * that a batch removal takes them out in that same order. One small graph is listed, looked up by
 * name and then removed, while a log callback and a scene observer record what happens. The
 * callback is a plain function, so it writes to a file-level vector, which has to be cleared
 * before the callback is subscribed.
 */
#include <algorithm>

#include "hl/log.h"
#include "scene_fixture.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::Output;
using NodeRemovalOrder = SceneTest;

std::vector<std::string> g_progress;

void recordProgress(void*, hl::LogType type, const char* text) {
    if (type == hl::LogType::Progress && hl::logIsProgressBegin(hl::String(text)))
        g_progress.emplace_back(text);
}

void refer(Node* owner, const char* name, Node* target) {
    static_cast<Input*>(owner->createInput(hl::String(name), AttrType::Node))->setNode(target);
}

std::vector<std::string> names(const NodeList& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.emplace_back(n->name().buf());
    return out;
}

// c reads b's output, b refers to a: dependency order is a, b, c whatever the creation order.
TEST_F(NodeRemovalOrder, DependencyOrderFormsAndRemoval) {
    Node* c = make("pbr", "c");
    Node* b = make("pbr", "b");
    Node* a = make("pbr", "a");
    Node* loose = make("mesh", "loose");
    refer(b, "base", a);
    auto* out = static_cast<Output*>(b->createOutput(hl::String("out"), AttrType::Real));
    ASSERT_TRUE(out->connect(realInput(c, "x")));
    (void)loose;

    EXPECT_EQ(names(scene->nodes(hl::String("pbr"), false)),
              (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(names(scene->nodes(hl::String("pbr"), true)),
              (std::vector<std::string>{"a", "b", "c"}));
    hl::StringVector asked;
    for (const char* n : {"c", "b", "c", "nope"}) asked.push_back(hl::String(n));
    // Without sorting, the lookup follows the request: c comes back twice and the unknown nope is
    // dropped. Sorting merges the repeated c, and the last flag also brings in a, which was not
    // asked for but which b refers to.
    EXPECT_EQ(names(scene->findNodes(asked, false, false)),
              (std::vector<std::string>{"c", "b", "c"}));
    EXPECT_EQ(names(scene->findNodes(asked, true, false)), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(names(scene->findNodes(asked, true, true)),
              (std::vector<std::string>{"a", "b", "c"}));

    RecordingObserver obs;
    scene->subscribe(&obs);
    g_progress.clear();
    int key = 0;
    hl::flushStartupMessages();  // what earlier tests logged is not this one's
    // The address of key identifies the subscription, so the same address must be passed to
    // unsubscribeLog.
    hl::subscribeLog(&key, recordProgress);
    hl::StringVector victims;
    for (const char* n : {"c", "a", "b"}) victims.push_back(hl::String(n));
    std::vector<std::string> removed = texts(scene->removeNodes(victims));
    hl::unsubscribeLog(&key);
    // The order of the returned names is not what is tested here; the removal order is read from
    // the observer's lines below.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(g_progress, (std::vector<std::string>{"0|Disconnect attrs", "0|Remove nodes"}));
    std::vector<std::string> order;
    // The prefix "removed " is 8 characters long, so "removed a" leaves "a".
    for (const std::string& line : obs.take())
        if (line.rfind("removed ", 0) == 0) order.push_back(line.substr(8));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(scene->nodeCount(), 1u);
    scene->unsubscribe(&obs);
}

}  // namespace
}  // namespace korvel_test
