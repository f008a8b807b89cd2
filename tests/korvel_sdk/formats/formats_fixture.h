/*
 * Gives tests a scene to build nodes in and a capture of what is printed meanwhile. The fixture
 * holds one reference to a fresh scene from construction to destruction; its helpers create nodes
 * there and look up their inputs and values.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/instance_counts.h"

namespace korvel_formats_test {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::Scene;
using hl::korvel_sdk::impl::Value;

/// Everything printed to the console while it lives.
class FormatsLog {
public:
    FormatsLog() {
        // GoogleTest allows one capturer per stream at a time, so two of these must not overlap.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    /// Ends the capture; assertion messages printed afterwards reach the console.
    ~FormatsLog() { text(); }
    std::string text() {
        // The first call stops the capture and stores stdout followed by stderr, whatever order
        // they were printed in; later calls return that same text.
        if (!m_done) {
            m_text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
            m_done = true;
        }
        return m_text;
    }

private:
    bool m_done = false;
    std::string m_text;
};

inline Scene* newScene() {
    auto* s = static_cast<Scene*>(impl_createScene());
    // Balanced by the decRef in the fixture's destructor.
    s->incRef();
    return s;
}

/// A scene held for the test's duration.
class FormatsTest : public testing::Test {
public:
    FormatsTest() : scene(newScene()) {}
    ~FormatsTest() override { scene->decRef(); }

    Node* make(const char* type, const char* name) {
        return scene->createNode(hl::String(type), hl::String(name), hl::String());
    }
    Input* in(Node* node, const char* path) {
        Input* at = node->findInputByName(hl::String(path));
        return at;
    }
    static Input* child(Input* parent, uint64_t k) {
        return static_cast<Input*>(static_cast<const Input*>(parent)->input(k));
    }
    static Input* child(Input* parent, const char* name) {
        // Asking first turns an absent name into nullptr, which real() accepts.
        return parent->hasInput(hl::String(name), AttrType::Null)
                   ? static_cast<Input*>(parent->input(hl::String(name)))
                   : nullptr;
    }
    static double real(Input* in) {
        // Also the result for a null input.
        double v = -1;
        if (in) in->asReal(v, false, nullptr);
        return v;
    }

    Scene* scene;
};

}  // namespace korvel_formats_test
