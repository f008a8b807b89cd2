/*
 * Gives conversion tests a scene that already knows the built-in node types, plus short helpers to
 * create nodes and read their inputs by path. The types are parsed once into a shared scene, and
 * each fixture clones it, so a test's nodes go into its own copy. The reading helpers go through
 * in() and return a fallback value when the path finds nothing, so they can be used directly in
 * comparisons.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../../korvel_sdk/src/korvel_sdk/impl/input.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/node.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/node_iterator.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/output.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/scene.h"
#include "../../../korvel_sdk/src/korvel_sdk/knd/knd_reader.h"
#include "../../../korvel_sdk/src/korvel_sdk/knd/lib_info.h"
#include "korvel_sdk/instance_counts.h"

namespace korvel_test {

namespace cimpl = hl::korvel_sdk::impl;
using hl::korvel_sdk::AttrType;

/// Reads the built-in node document into a scene (the types the conversions work with).
inline void loadCoreTypes(cimpl::Scene* scene) {
    // The length is passed along with the pointer, so the text need not end in a zero byte.
    const auto& bytes = cimpl::coreNodeDefsText();
    const hl::String text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto* lib = new cimpl::LibInfo();
    lib->incRef();
    // Keeps whatever loading prints out of the test log; the captured text is dropped. GoogleTest
    // allows one capture per stream at a time, so a test must not be capturing when the first
    // fixture is built.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    lib->load(hl::String("korvel_nodes.knd"), text);
    cimpl::parseKnd(scene, hl::String(), lib);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    lib->decRef();
}

/// A scene with the built-in types, held for one test.
class ConvertTest : public testing::Test {
public:
    // The reference taken here is the one the destructor gives back, so nodes obtained through the
    // fixture should not be kept beyond the test.
    ConvertTest() : scene(coreTypesScene()->clone()) { scene->incRef(); }

    /// Read once per process; each test works on a copy.
    static cimpl::Scene* coreTypesScene() {
        // A function-local static runs the lambda on first use and once, even with several
        // threads. Its reference is never given back, so the scene lasts until the process ends.
        static cimpl::Scene* types = [] {
            auto* s = static_cast<cimpl::Scene*>(impl_createScene());
            s->incRef();
            loadCoreTypes(s);
            return s;
        }();
        return types;
    }
    ~ConvertTest() override { scene->decRef(); }

    cimpl::Node* make(const char* type, const char* name = "") {
        return scene->createNode(hl::String(type), hl::String(name), hl::String());
    }
    // Splits at the first dot: "color.r" finds the input "color" and then its member "r". A path
    // without a dot returns the input itself, and an unknown input or member gives null.
    static cimpl::Input* in(cimpl::Node* node, const char* path) {
        std::string p(path);
        const size_t dot = p.find('.');
        cimpl::Input* cur = node->findInputByName(hl::String(p.substr(0, dot).c_str()));
        if (!cur || dot == std::string::npos) return cur;
        const hl::String member(p.substr(dot + 1).c_str());
        return cur->hasInput(member, AttrType::Null)
                   ? static_cast<cimpl::Input*>(cur->input(member))
                   : nullptr;
    }
    static cimpl::Output* out(cimpl::Node* node, const char* name) {
        return node->findOutputByName(hl::String(name));
    }
    /// "node.output" of what feeds the input, or "" when unconnected.
    static std::string feed(cimpl::Node* node, const char* path) {
        // An empty result covers both a missing input and an unconnected one.
        cimpl::Input* i = in(node, path);
        if (!i || !i->connectedOutput()) return "";
        return i->connectedOutput()->ownerNode()->name().buf() + std::string(".") +
               i->connectedOutput()->name().buf();
    }
    static double real(cimpl::Node* node, const char* path) {
        // The unlikely start value makes a path that finds no input stand out from a real 0.
        double v = -1e9;
        if (cimpl::Input* i = in(node, path)) i->asReal(v, false, nullptr);
        return v;
    }
    static std::string str(cimpl::Node* node, const char* path) {
        hl::String v;
        if (cimpl::Input* i = in(node, path)) i->asString(v, false, nullptr);
        return v.buf();
    }
    static bool flag(cimpl::Node* node, const char* path) {
        // A missing input also reads as false, so use in() where a test must tell the two apart.
        bool v = false;
        if (cimpl::Input* i = in(node, path)) i->asBool(v, false, nullptr);
        return v;
    }
    static std::string nodeValue(cimpl::Node* node, const char* path) {
        // Starts as null so that a missing input and an input holding no node both give an empty
        // name.
        hl::korvel_sdk::interfaces::INode* v = nullptr;
        if (cimpl::Input* i = in(node, path)) i->asNode(v, false, nullptr);
        return v ? v->name().buf() : "";
    }
    cimpl::Node* find(const char* name) const { return scene->findNodeImpl(hl::String(name)); }

    cimpl::Scene* scene;
};

}  // namespace korvel_test
