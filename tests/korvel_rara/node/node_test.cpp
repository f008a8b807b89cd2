/*
 * Exercises a shader node in the test host through its plugs, its name and its lifetime. The
 * connection tests give a destination input its own value, connect a source plug over it, break
 * the connection, then check which value the input ends up with and what was saved under the
 * attribute's short name. The naming tests create and rename nodes and read the commands queued
 * for idle time back from the host's journal. The remaining tests look at callback removal, a
 * failing icon call and the drag-and-drop behavior.
 */
#include <string>
#include <vector>

#include "node/node_behavior.h"
#include "shader_types.h"

namespace shader_test {
namespace {

using Shader = TestShader<ReflectanceType>;

/// A numeric plug's components (one for a single number).
std::vector<double> values(const MPlug& p) {
    std::vector<double> out;
    // A scalar plug has no children and is read whole; a compound is read child by child, so "uv"
    // gives two numbers and "pos" three. Ints and booleans come back as doubles as well, which
    // lets one comparison serve the whole case table.
    if (p.numChildren() == 0) return {p.asDouble()};
    for (unsigned i = 0; i < p.numChildren(); ++i) out.push_back(p.child(i).asDouble());
    return out;
}

void setValues(const MPlug& p, const std::vector<double>& v) {
    if (p.numChildren() == 0) {
        // setValue is called on a copy because p is const; the copy refers to the same plug, so
        // the node itself changes.
        ASSERT_TRUE(MPlug(p).setValue(v[0]));
        return;
    }
    // v's size drives the loop, so it must not exceed the number of children. A failed ASSERT
    // leaves this helper only; the calling test carries on.
    for (unsigned i = 0; i < v.size(); ++i) ASSERT_TRUE(p.child(i).setValue(v[i]));
}

void expectValues(const MPlug& p, const std::vector<double>& expected, const char* what) {
    const std::vector<double> got = values(p);
    // Stops before the loop on a mismatch, since got's size is used to index expected.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << what;
}

class NodeTest : public ShaderTest {};

TEST_F(NodeTest, BrokenConnectionRestoresNumericInputs) {
    struct Case {
        const char* attr;
        std::vector<double> before, upstream;
    };
    // In each row, before and upstream differ in every component, so a compound that is restored
    // only in part still fails.
    const Case cases[] = {
        {"inFloat", {0.3}, {0.9}},
        {"reflectance", {0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}},
        {"uv", {0.25, 0.75}, {0.5, 0.125}},
        {"pos", {1.5, -2.0, 3.25}, {4.0, 5.0, 6.0}},
        {"inInt", {-3}, {12}},
        {"inBool", {1}, {0}},
        {"inDouble", {0.0625}, {2.5}},
        {"cell", {4, -5}, {9, 10}},
        {"steps", {1, 2, 3}, {-7, 8, 9}},
    };
    const MObject dst = create("testShader", "dst");
    const MObject src = create("testShader", "src");
    for (const Case& c : cases) {
        // The destination's own value has to be in place before the connection, as that is what
        // the break must bring back. Reading the upstream value in between shows that the
        // connection had really replaced it: "inInt" goes -3, 12, -3.
        setValues(plug(dst, c.attr), c.before);
        setValues(plug(src, c.attr), c.upstream);
        ASSERT_TRUE(connect(plug(src, c.attr), plug(dst, c.attr))) << c.attr;
        expectValues(plug(dst, c.attr), c.upstream, c.attr);
        ASSERT_TRUE(disconnect(plug(src, c.attr), plug(dst, c.attr))) << c.attr;
        expectValues(plug(dst, c.attr), c.before, c.attr);
    }
    // The float input held its default, 0.3: that is what came back.
    EXPECT_NEAR(plug(dst, "inFloat").asFloat(), 0.3f, 1e-6);
}

TEST_F(NodeTest, StringAndMessageInputsAreNotRestored) {
    const MObject dst = create("testShader", "dst");
    const MObject src = create("testShader", "src");
    ASSERT_TRUE(plug(dst, "label").setValue("before"));
    ASSERT_TRUE(plug(src, "label").setValue("upstream"));
    for (const char* attr : {"label", "link"}) {
        ASSERT_TRUE(connect(plug(src, attr), plug(dst, attr))) << attr;
        ASSERT_TRUE(disconnect(plug(src, attr), plug(dst, attr))) << attr;
    }
    // The input keeps the last value it saw, as the host leaves it.
    EXPECT_EQ(plug(dst, "label").asString(), "upstream");
    // Saved values are keyed by the attribute's short name, here "lb" and "lk" from
    // TestShader::initialize.
    EXPECT_FALSE(shader<ReflectanceType>(dst)->hasSaved("lb"));
    EXPECT_FALSE(shader<ReflectanceType>(dst)->hasSaved("lk"));
}

TEST_F(NodeTest, SourcePlugOfABrokenConnectionIsLeftAlone) {
    const MObject dst = create("testShader", "dst");
    const MObject src = create("testShader", "src");
    ASSERT_TRUE(plug(src, "inFloat").setValue(0.9f));
    ASSERT_TRUE(connect(plug(src, "inFloat"), plug(dst, "inFloat")));
    // Changing the source while connected tells the possible outcomes apart: 0.7 means untouched,
    // 0.9 its value at connection time, 0.3 its default.
    ASSERT_TRUE(plug(src, "inFloat").setValue(0.7f));
    ASSERT_TRUE(disconnect(plug(src, "inFloat"), plug(dst, "inFloat")));
    EXPECT_NEAR(plug(src, "inFloat").asFloat(), 0.7f, 1e-6);
    EXPECT_FALSE(shader<ReflectanceType>(src)->hasSaved("if"));
}

TEST_F(NodeTest, LaterBreaksRestoreTheNewestSavedValue) {
    const MObject dst = create("testShader", "dst");
    const MObject src = create("testShader", "src");
    const MPlug from = plug(src, "inFloat"), to = plug(dst, "inFloat");
    ASSERT_TRUE(MPlug(from).setValue(0.9f));
    ASSERT_TRUE(connect(from, to));
    ASSERT_TRUE(disconnect(from, to));
    EXPECT_NEAR(to.asFloat(), 0.3f, 1e-6);

    // The same value again after another round, though the upstream value changed.
    ASSERT_TRUE(MPlug(from).setValue(0.8f));
    ASSERT_TRUE(connect(from, to));
    ASSERT_TRUE(disconnect(from, to));
    EXPECT_NEAR(to.asFloat(), 0.3f, 1e-6);

    // A value set between connections is what the next connection saves.
    ASSERT_TRUE(MPlug(to).setValue(0.6f));
    ASSERT_TRUE(connect(from, to));
    ASSERT_TRUE(disconnect(from, to));
    EXPECT_NEAR(to.asFloat(), 0.6f, 1e-6);
}

std::vector<std::string> idleCommands() {
    std::vector<std::string> out;
    // The journal holds other host calls too, so it is filtered down to the text of the idle
    // commands, in journal order.
    for (auto& e : rara_host::journal())
        if (e.call == "MGlobal::executeCommandOnIdle") out.push_back(e.text);
    return out;
}

TEST_F(NodeTest, PlaceholderNameRunsTheNodeAddedCommandOnce) {
    const MObject node = create("testShader", "testShader#");
    EXPECT_EQ(MFnDependencyNode(node).name(), "testShader1");
    // Display off: the journal would show " (display)" otherwise.
    EXPECT_EQ(idleCommands(), std::vector<std::string>{"korvelOnNodeAddedToModel \"testShader1\""});
    // Neither the final names nor a second placeholder may queue another command once the first
    // has been queued, so the count stays at one.
    MFnDependencyNode(node).setName("renamed");
    MFnDependencyNode(node).setName("again#");
    MFnDependencyNode(node).setName("final");
    EXPECT_EQ(idleCommands().size(), 1u);
}

TEST_F(NodeTest, FinalNamesOnlyNeverRunTheCommand) {
    const MObject node = create("testShader", "plain");
    MFnDependencyNode(node).setName("plain2");
    EXPECT_TRUE(idleCommands().empty());
}

TEST_F(NodeTest, NameIsEscapedInTheCommand) {
    // Without the C++ escapes the requested name is a"b\c#. The host turns # into 1, and the
    // command puts a backslash before the quote and before the backslash, giving a\"b\\c1 between
    // its outer quotes.
    create("testShader", "a\"b\\c#");
    EXPECT_EQ(idleCommands(),
              std::vector<std::string>{"korvelOnNodeAddedToModel \"a\\\"b\\\\c1\""});
}

TEST_F(NodeTest, IconSchedulingAndCallbacks) {
    const MObject node = create("testShader", "n");
    EXPECT_EQ(MFnDependencyNode(node).icon(), "testShader.svg");
    EXPECT_EQ(shader<ReflectanceType>(node)->schedulingType(), MPxNode::kSerial);

    ASSERT_TRUE(rara_host::deleteNode(node));
    // TestShader's destructor records the two ids just before the base class is torn down, so the
    // list is filled only once deleteNode has run.
    ASSERT_EQ(removedCallbackIds.size(), 2u);
    for (MCallbackId id : removedCallbackIds) {
        EXPECT_NE(id, 0u);
        // Already removed by the node's destructor.
        EXPECT_EQ(MMessage::removeCallback(id), MS::kInvalidParameter);
    }
}

TEST_F(NodeTest, FailedIconIsReportedAndTheNodeLives) {
    // Armed before the node is created, because the icon is set during creation; the count of 1
    // limits the failure to a single call.
    rara_host::failNext("MFnDependencyNode::setIcon", 1);
    const MObject node = create("testShader", "n");
    EXPECT_FALSE(node.isNull());
    const auto reports = calls("MStatus::pAPIerror");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("node.cpp"), std::string::npos);
}

TEST_F(NodeTest, BehaviorClaimsNoDrop) {
    MFnPlugin fn(rara_host::pluginObject("/plugins"));
    ASSERT_TRUE(fn.registerDragAndDropBehavior("korvelNodeBehavior",
                                               hl::korvel_rara::NodeBehavior::creator));
    MPxDragAndDropBehavior* behavior = rara_host::createBehavior("korvelNodeBehavior");
    ASSERT_NE(behavior, nullptr);
    MObject shaderNode = create("testShader", "s");
    MObject other = create("testPlain", "p");
    MObject hostNode = create("transform", "t");
    MPlug a = plug(shaderNode, "outColor"), b = plug(other, "vpshader");
    // Three pairings are tried: shader to plain shader with both plugs given, then a host node as
    // source and as target, each with a null plug on the host node's side.
    EXPECT_FALSE(behavior->shouldBeUsedFor(shaderNode, other, a, b));
    MPlug none;
    EXPECT_FALSE(behavior->shouldBeUsedFor(hostNode, shaderNode, none, b));
    EXPECT_FALSE(behavior->shouldBeUsedFor(shaderNode, hostNode, a, none));
    delete behavior;
}

}  // namespace
}  // namespace shader_test
