/*
 * Gives tests a scene with hand-made nodes, shortcuts for creating inputs and outputs, and an
 * observer that counts notifications. Nodes come from new and not from the scene's createNode(),
 * so Graph lists them and drops one reference to each when it ends.
 */
#pragma once

#include <vector>

#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/node_observer.h"
#include "scene_test_util.h"

namespace korvel_test {

using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::Output;
using hl::korvel_sdk::impl::Scene;

// A scene with nodes that the test releases in one go.
struct Graph {
    Scene* scene = static_cast<Scene*>(impl_createScene());
    std::vector<Node*> nodes;
    Graph() { scene->incRef(); }
    ~Graph() {
        // Nodes are released before the scene they were constructed with. One decRef() answers one
        // add(), so a test that takes a further reference must drop it itself.
        for (Node* n : nodes) n->decRef();
        scene->decRef();
    }
    Node* add(const char* name, const char* type = "shader") {
        nodes.push_back(new Node(scene, hl::String(type), hl::String(name)));
        return nodes.back();
    }
};

inline Output* makeOutput(Node* n, const char* name, AttrType t) {
    return static_cast<Output*>(n->createOutput(hl::String(name), t));
}
inline Input* makeInput(Node* n, const char* name, AttrType t) {
    return static_cast<Input*>(n->createInput(hl::String(name), t));
}

// Counts what a node tells its observers.
struct CountingObserver : hl::korvel_sdk::NodeObserver {
    int changed = 0;
    int connected = 0;
    int removed = 0;
    void onInputChanged(hl::korvel_sdk::Input) override { ++changed; }
    void onInputConnected(hl::korvel_sdk::Input) override { ++connected; }
    void onRemoved() override { ++removed; }
};

}  // namespace korvel_test
