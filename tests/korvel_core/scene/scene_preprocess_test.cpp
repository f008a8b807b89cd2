/*
 * Checks the pass that readies an SDK scene before it is used: smart and ref nodes hand over the
 * nodes they produce, free texture inputs are connected to shared context nodes, prep functions
 * run, and changed meshes are processed. Tests call the smart node and context input steps on
 * their own, then run prepReferencedNodes, which covers them together. Stub callbacks set directly
 * on the node models decide what a smart node produces and whether a prep succeeds.
 */
#include "korvel/core/scene/scene_preprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../geometry/sdk_meshes.h"
#include "../runtime/log_capture.h"
#include "korvel_sdk/impl/node.h"

namespace {

using namespace korvel_test;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::EvalCtx;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
namespace interfaces = hl::korvel_sdk::interfaces;

// Shared by all tests in the process, so SetUp resets it to zero.
int g_preps = 0;

// A smart node's eval function answers with a node name, written as a string through the untyped
// result pointer. No test node bears this name, so the lookup that follows fails.
bool outNowhere(EvalCtx*, void* result) {
    *static_cast<hl::String*>(result) = "nowhere";
    return true;
}
bool outTarget(EvalCtx*, void* result) {
    *static_cast<hl::String*>(result) = "target";
    return true;
}
bool countPrep(interfaces::INode*, void*) {
    ++g_preps;
    return true;
}
// Counts before failing, so a test can tell a prep that failed from one that was never called.
bool failPrep(interfaces::INode*, void*) {
    ++g_preps;
    return false;
}

// Reaches the implementation object behind the handle, casting away const, so that evalFn and
// prepFn can be set on the node itself.
hl::korvel_sdk::impl::Node* model(const Node& n) {
    return static_cast<hl::korvel_sdk::impl::Node*>(const_cast<interfaces::INode*>(n.impl()));
}

class ScenePreprocess : public ::testing::Test {
protected:
    void SetUp() override {
        g_preps = 0;
        ASSERT_TRUE(scene.loadDefs(""));
        // These types build on smart, refNode and texture3d, so they are parsed after the
        // definitions are loaded.
        ASSERT_TRUE(scene.parseDefs(R"({
            "testSmart": {"bases": ["smart"]},
            "testRef": {"bases": ["refNode"]},
            "testTex3d": {"bases": ["texture3d"],
                          "inputs": {"tangentFrame": {"type": "mat3"},
                                     "localPosition": {"type": "pos3"}}},
            "testPrepped": {"inputs": {"input": {"type": "node"}}}})"));
    }
    // A null eval is allowed and stands for a smart node that yields no name at all.
    Node smart(const char* name, hl::korvel_sdk::impl::NodeEvalFn eval) {
        Node n = scene.createNode("testSmart", name);
        model(n)->evalFn = eval;
        return n;
    }
    /// The scene's current state, with a world transform, so the render state has dependencies.
    Node makeState() {
        // Links global to state to world. The world xform is returned so that tests can parent
        // meshes below it.
        Node global = scene.createNode("global", "global");
        Node state = scene.createNode("state", "state");
        Node world = scene.createNode("xform", "world");
        EXPECT_TRUE(global.input("states").appendElement().setNode(state));
        EXPECT_TRUE(state.input("world").setNode(world));
        return world;
    }
    // Keeps only error messages, in logged order, so warnings and notes do not disturb exact
    // comparisons.
    static std::vector<std::string> errors(const LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& m : log.messages())
            if (m.type == hl::LogType::Error) out.push_back(m.text);
        return out;
    }
    hl::korvel_sdk::Scene scene;
    hl::korvel::UpdateFlags flags;
};

TEST_F(ScenePreprocess, NothingToDoCreatesNothing) {
    // Guards the premise: with no state dependencies and no paths, the pass must succeed without
    // adding the context nodes.
    ASSERT_TRUE(scene.stateDependencies(hl::StringVector(), true).empty());
    EXPECT_TRUE(hl::korvel_sdk::prepReferencedNodes(scene, flags, {}));
    EXPECT_FALSE(scene.findNode("defaultUVs"));
    EXPECT_FALSE(scene.findNode("impactInfo"));
}

TEST_F(ScenePreprocess, SmartNodesHandOverWhatTheyProduce) {
    Node target = scene.createNode("testPrepped", "target");
    Node feeder = scene.createNode("testPrepped", "feeder");
    // Links feeder behind target. The ref to feeder below fails, so feeder can only appear in the
    // produced list by way of target.
    target.input("input").setNode(feeder);
    smart("producer", outTarget);
    smart("named", outNowhere);
    smart("silent", nullptr);
    Node byPath = scene.createNode("testRef", "byPath");
    byPath.setPath("/data", "scene", ".ksa");
    Node byNode = scene.createNode("testRef", "byNode");
    byNode.input("node").setNode(feeder);
    // Has neither a path nor a node, and must be passed over silently: the expected errors have no
    // entry for it.
    scene.createNode("testRef", "empty");

    LogCapture log;
    NodeVector produced;
    hl::korvel_sdk::executeSmartNodes(scene, flags, produced);
    EXPECT_TRUE(flags.materials);
    ASSERT_GE(produced.size(), 2u);
    EXPECT_EQ(produced[0], target);
    EXPECT_TRUE(produced.contains(feeder));
    const std::vector<std::string> expected{
        "Smart node 'named' failed to produce an output node named 'nowhere'.",
        "Smart node 'silent' failed to produce an output node.",
        "Ref node 'byPath' failed to produce an output node for path " +
            std::string(byPath.asPath().buf()) + ".",
        "Ref node 'byNode' failed to produce an output node for referenced node feeder.",
    };
    std::vector<std::string> got = errors(log);
    // Both lists are sorted because the order in which the nodes are visited is not part of the
    // check.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(ScenePreprocess, PbrGetsADefaultTexformOnlyWithoutUvSource) {
    Node loose = scene.createNode("pbr", "loose");
    Node user = scene.createNode("pbr", "user");
    Node own = scene.createNode("texform", "own");
    // An existing connection marks the UV source as chosen, so this node must get no default
    // texform. The one made for the other node is named after it, with __deftexform__ appended.
    ASSERT_TRUE(user.input("uvCoord").connect(own.output("outUV")));
    LogCapture quiet;
    NodeVector produced;
    hl::korvel_sdk::executeSmartNodes(scene, flags, produced);

    const Node made = scene.findNode("loose__deftexform__");
    ASSERT_TRUE(made);
    EXPECT_EQ(made.type(), hl::String("texform"));
    EXPECT_EQ(loose.input("uvCoord").output().node(), made);
    EXPECT_FALSE(scene.findNode("user__deftexform__"));
    EXPECT_EQ(user.input("uvCoord").output().node(), own);
}

TEST_F(ScenePreprocess, ContextInputsConnectOnlyFreeInputs) {
    Node free = scene.createNode("texform", "free");
    Node user = scene.createNode("texform", "user");
    Node source = scene.createNode("texform", "source");
    ASSERT_TRUE(user.input("uvCoord").connect(source.output("outUV")));
    Node tex = scene.createNode("testTex3d", "tex");
    // The list leaves out source, although user is connected to it: the step handles the listed
    // nodes and does not follow their connections.
    hl::korvel_sdk::connectContextInputs(scene, {free, user, tex});

    const Node uvs = scene.findNode("defaultUVs");
    const Node impact = scene.findNode("impactInfo");
    ASSERT_TRUE(uvs);
    ASSERT_TRUE(impact);
    EXPECT_EQ(free.input("uvCoord").output().name(), hl::String("uv0"));
    EXPECT_EQ(free.input("uvCoord").output().node(), uvs);
    EXPECT_EQ(user.input("uvCoord").output().node(), source);
    // The input is matched by name to an output of impactInfo; an input with no matching output
    // stays free.
    EXPECT_EQ(tex.input("tangentFrame").output().node(), impact);
    EXPECT_FALSE(tex.input("localPosition").connected());  // impactInfo has no such output
    EXPECT_FALSE(source.input("uvCoord").connected());     // not in the list

    // A second pass finds the context nodes instead of adding more.
    hl::korvel_sdk::connectContextInputs(scene, {source});
    EXPECT_EQ(scene.nodes(hl::String("defaultUVs")).size(), 1u);
    EXPECT_EQ(source.input("uvCoord").output().node(), uvs);
}

TEST_F(ScenePreprocess, PrepRunsForProducedNodesButNeverForReferences) {
    // Gives the render state dependencies, so the pass has work to do and a zero prep count is not
    // just an early exit.
    makeState();
    Node target = scene.createNode("reference", "target");
    model(target)->prepFn = countPrep;
    smart("producer", outTarget);
    LogCapture quiet;
    EXPECT_TRUE(hl::korvel_sdk::prepReferencedNodes(scene, flags, {}));
    EXPECT_EQ(g_preps, 0);

    // The producer still answers with the name target, so the old node has to go before another
    // takes that name.
    ASSERT_TRUE(scene.removeNode(target));
    Node failing = scene.createNode("testPrepped", "target");
    model(failing)->prepFn = failPrep;
    // Starts after the first pass, so only errors from the failing prep are compared.
    LogCapture log;
    EXPECT_FALSE(hl::korvel_sdk::prepReferencedNodes(scene, flags, {}));
    EXPECT_EQ(g_preps, 1);
    EXPECT_EQ(errors(log),
              std::vector<std::string>{"nodePrep() failed for testPrepped node 'target'."});
}

TEST_F(ScenePreprocess, ChangedMeshesArePreprocessed) {
    Node xf = makeState();
    Node mesh = newMesh(scene, "quad");
    // One four-sided polygon over four points, with a UV for each point. The test sets no
    // tangents, so the four found later must come from the pass.
    setArray(mesh.input("polygons"), hl::DataType::Vec4u, std::vector<Index4>{{0, 1, 2, 3}});
    Input step = meshStep(mesh, 0);
    setArray(stepBuffer(step, "points"), hl::DataType::Pos3f,
             std::vector<Floats3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    setArray(stepBuffer(step, "uvs"), hl::DataType::Vec2f,
             std::vector<Floats2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ASSERT_TRUE(mesh.parentTo(xf));
    const hl::korvel_sdk::PathVector paths = xf.paths(hl::String("mesh"));
    ASSERT_EQ(paths.size(), 1u);

    LogCapture quiet;
    EXPECT_TRUE(hl::korvel_sdk::prepReferencedNodes(scene, flags, paths));
    EXPECT_EQ(step.input("tangents").asBuffer().count, 4u);
    EXPECT_TRUE(mesh.input("optimized").asBool());
    EXPECT_TRUE(scene.findNode("defaultUVs"));
    EXPECT_TRUE(scene.findNode("impactInfo"));

    Node broken = newMesh(scene, "broken");
    // This mesh gets a step but no polygons or points, and that one mesh is enough to make the
    // whole pass return false.
    meshStep(broken, 0);
    ASSERT_TRUE(broken.parentTo(xf));
    // The paths are queried again, since the earlier list was taken before the broken mesh was
    // parented.
    EXPECT_FALSE(hl::korvel_sdk::prepReferencedNodes(scene, flags, xf.paths(hl::String("mesh"))));
}

}  // namespace
