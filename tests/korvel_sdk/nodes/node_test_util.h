#pragma once

// Nodes of the built-in definitions and their records, for the node-library suites.
#include <gtest/gtest.h>

#include <string>

#include "../scene/scene_test_util.h"
#include "korvel_nodes/korvel_nodes.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace korvel_test {

namespace kn = hl::korvel_nodes;
namespace ks = hl::korvel_sdk;

/// A scene of the built-in definitions.
class NodeLibTest : public testing::Test {
protected:
    NodeLibTest() { EXPECT_TRUE(scene.loadDefs("")); }
    ks::Scene scene;

    ks::Node make(const char* type, const char* name) {
        ks::Node n = scene.createNode(type, name);
        EXPECT_FALSE(n.isNull()) << type;
        return n;
    }
    /// A number node whose outValue gives v (its range opened up).
    ks::Node numberNode(const char* name, double v) {
        ks::Node n = make("number", name);
        EXPECT_TRUE(n["min"].setReal(-1e6));
        EXPECT_TRUE(n["max"].setReal(1e6));
        EXPECT_TRUE(n["value"].setReal(v));
        return n;
    }
    template <class R>
    static const R& record(const ks::Node& n) {
        return *static_cast<const R*>(n.data());
    }
    /// A type's Eval asked for n's output at ctx (a fresh context when null).
    template <class T>
    static bool eval(ks::impl::NodeEvalFn fn, const ks::Node& n, const char* output, T* out,
                     ks::EvalCtx* ctx = nullptr) {
        ks::EvalCtx local;
        ks::EvalCtx& c = ctx ? *ctx : local;
        c.setOutput(n.output(output).impl());
        return fn(&c, out);
    }
};

}  // namespace korvel_test
