/*
 * Shared base for the scene tests: a fixture that owns a fresh scene per test, and an observer
 * that turns callbacks into comparable strings. Tests build nodes and inputs through the fixture's
 * helpers, subscribe a recorder, act on the scene, then compare what take() returns with the
 * expected sequence. The scene keeps running on one reference, taken in the constructor and given
 * back in the destructor.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "../../../korvel_sdk/src/korvel_sdk/impl/output.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/undo_stack.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/scene_observer.h"
#include "scene_test_util.h"

namespace korvel_test {

using hl::korvel_sdk::InputHandle;
using hl::korvel_sdk::NodeHandle;
using hl::korvel_sdk::SceneObserver;
using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::NodeList;
using hl::korvel_sdk::impl::Scene;

/// A scene held by one reference for the test's duration.
class SceneTest : public testing::Test {
public:
    SceneTest() : scene(static_cast<Scene*>(impl_createScene())) { scene->incRef(); }
    ~SceneTest() override { scene->decRef(); }

    // An empty name leaves the naming to the scene; make("pbr") in an empty scene yields a node
    // called "pbr". The pointer is raw, so a test that needs the node after its removal holds a
    // reference of its own.
    Node* make(const char* type, const char* name = "") {
        return scene->createNode(hl::String(type), hl::String(name), hl::String());
    }
    Input* realInput(Node* node, const char* name) {
        return static_cast<Input*>(node->createInput(hl::String(name), AttrType::Real));
    }
    static void setReal(Input* in, double v) { in->setReal(v); }
    static void setNode(Input* in, Node* target) { in->setNode(target); }
    static double real(Input* in) {
        // The result of asReal is ignored; starting from -1 keeps a read that wrote nothing from
        // passing as an input value of 0.
        double v = -1;
        in->asReal(v, false, nullptr);
        return v;
    }
    static std::vector<std::string> texts(const hl::StringVector& list) {
        std::vector<std::string> out;
        for (uint64_t k = 0; k < list.size(); ++k) out.emplace_back(list[k].buf());
        return out;
    }

    Scene* scene;
};

/// Writes every callback it gets as one line.
class RecordingObserver : public SceneObserver {
public:
    // The text is built during the callback, so the log keeps no handles and still shows the name
    // the node had then.
    void onNodeAdded(NodeHandle n) override { add("added " + name(n)); }
    void onNodeRemoved(NodeHandle n) override { add("removed " + name(n)); }
    void onInputAdded(InputHandle i) override { add("input+ " + path(i)); }
    void onInputRemoved(InputHandle i) override { add("input- " + path(i)); }
    void onInputChanged(InputHandle i) override { add("changed " + path(i)); }
    // Groups are logged as bare marks: braces for event groups, angle brackets for undo groups.
    void onBeginEventGroup() override { add("{"); }
    void onEndEventGroup() override { add("}"); }
    void onBeginUndoGroup() override { add("<"); }
    void onEndUndoGroup() override { add(">"); }

    // Swapping hands over the log and leaves it empty under one lock, so no event is lost or
    // returned twice; count() leaves the log as it is.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }

protected:
    static std::string name(NodeHandle& n) { return n->name().buf(); }
    static std::string path(InputHandle& i) { return static_cast<Input*>(i.impl())->path().buf(); }
    void add(std::string e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

}  // namespace korvel_test
