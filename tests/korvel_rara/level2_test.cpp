/*
 * Drives a simulated host for a node graph API and checks what plugins would see: which callbacks
 * arrive, in what order, with which values and status codes. Graph tests build nodes of a
 * registered test type, connect or write their plugs, then compare what the callbacks appended to
 * file-level lists. GraphTest clears those lists and registers the type before each test, so node
 * creation relies on its SetUp having run. Later tests cover timers on a manual clock, global
 * services and calls from a second thread. The image tests write small pictures with OpenImageIO
 * and read them back through MImage.
 */
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <thread>

#include "host_fixture.h"
#include "rara/MDataBlock.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MGlobal.h"
#include "rara/MImage.h"
#include "rara/MMessage.h"
#include "test_type.h"

namespace {

// Names are kept as text, so a record can be compared after the plugs handed to the callback are
// gone. bits may hold several flags at once, so most checks mask it instead of comparing it whole.
struct Message {
    std::string node;
    int bits;
    std::string plug, other;
};
// Both lists are shared by the tests and filled in arrival order, which is what the tests assert
// on. A test that wants to look at one step alone clears the list just before it.
std::vector<Message> messages;
std::vector<std::string> names;

// The second plug may be null, so it is tested before its name is asked for and is recorded as an
// empty string.
void onAttributeChanged(MNodeMessage::AttributeMessage msg, MPlug& plug, MPlug& other, void*) {
    messages.push_back({MFnDependencyNode(plug.node()).name().str(), msg, plug.name().str(),
                        other.isNull() ? "" : other.name().str()});
}

// Records "old>new". Only the old name is passed in; the new one is read from the node, so the
// format relies on the host renaming the node before it calls this.
void onNameChanged(MObject& node, const MString& previous, void*) {
    names.push_back(previous.str() + ">" + MFnDependencyNode(node).name().str());
}

class GraphTest : public HostTest {
protected:
    // The base fixture is set up before anything is registered. A fatal failure in here makes
    // GoogleTest skip the test body, so no test runs without its node type.
    void SetUp() override {
        HostTest::SetUp();
        TestType::resetCounters();
        messages.clear();
        names.clear();
        ASSERT_EQ(TestType::registerType(), MS::kSuccess);
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result. A failed creation is
    // reported and the handle is still returned, so the test goes on.
    static MObject make(const char* name) {
        MStatus status;
        MObject node = rara_host::createNode("testShader", name, &status);
        EXPECT_EQ(status, MS::kSuccess);
        return node;
    }
    // A failure while queueing is returned as it is and doIt() is not run, so callers see the
    // first status that went wrong.
    static MStatus disconnect(const MPlug& a, const MPlug& b) {
        MDGModifier mod;
        const MStatus queued = mod.disconnect(a, b);
        return queued ? mod.doIt() : queued;
    }
    // The callback id is dropped, so a watch made here is not removed by the test that made it.
    static void watch(MObject& node) {
        MNodeMessage::addAttributeChangedCallback(node, onAttributeChanged);
    }
};

TEST_F(GraphTest, ConnectingAsksBothEndsThenTellsBoth) {
    MObject a = make("a"), b = make("b");
    watch(a);
    watch(b);
    ASSERT_EQ(connect(plug(a, "outValue"), plug(b, "inFloat")), MS::kSuccess);
    // The destination is asked before the source, the same order in which the two messages below
    // arrive.
    EXPECT_EQ(TestType::legalCalls, (std::vector<std::string>{"b.inFloat dst", "a.outValue src"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].node, "b");
    EXPECT_EQ(messages[0].plug, "b.inFloat");
    EXPECT_EQ(messages[0].other, "a.outValue");
    EXPECT_TRUE(messages[0].bits & MNodeMessage::kConnectionMade);
    EXPECT_TRUE(messages[0].bits & MNodeMessage::kIncomingDirection);
    EXPECT_EQ(messages[1].node, "a");
    EXPECT_TRUE(messages[1].bits & MNodeMessage::kConnectionMade);
    EXPECT_TRUE(plug(b, "inFloat").isConnected());
    MPlugArray sources;
    // With these flags the plug is asked what feeds it, so the array holds the source plug and not
    // plugs further down.
    EXPECT_TRUE(plug(b, "inFloat").connectedTo(sources, true, false));
    EXPECT_EQ(sources[0], plug(a, "outValue"));
    // A fed input takes no second connection and no value.
    EXPECT_EQ(connect(plug(a, "inFloat"), plug(b, "inFloat")), MS::kFailure);
    EXPECT_EQ(plug(b, "inFloat").setValue(1.0f), MS::kFailure);

    // Drops the two records of the connection, so the count below covers the break alone.
    messages.clear();
    ASSERT_EQ(disconnect(plug(a, "outValue"), plug(b, "inFloat")), MS::kSuccess);
    ASSERT_EQ(messages.size(), 2u);
    // Pins the flag's number as well as its name, so a renumbered enum is caught here.
    EXPECT_EQ(MNodeMessage::kConnectionBroken, 0x02);
    for (const Message& m : messages) EXPECT_TRUE(m.bits & MNodeMessage::kConnectionBroken);
    EXPECT_EQ(messages[0].node, "b");
    EXPECT_FALSE(plug(b, "inFloat").isConnected());
    // The connection is already gone, and breaking it again is reported as a bad argument rather
    // than as a plain failure.
    EXPECT_EQ(disconnect(plug(a, "outValue"), plug(b, "inFloat")), MS::kInvalidParameter);

    // A destination that says no stops the connection before anything is sent.
    messages.clear();
    // The switch is static and so applies to nodes that already exist. It has to be off again
    // before the later connections that are meant to succeed.
    TestType::refuseAsDestination = true;
    EXPECT_EQ(connect(plug(a, "outValue"), plug(b, "inFloat")), MS::kFailure);
    EXPECT_TRUE(messages.empty());
    // Kinds must match, and an output is no destination.
    TestType::refuseAsDestination = false;
    // A node's refusal gives kFailure, while plugs that can never be paired give
    // kInvalidParameter. The test keeps the two codes apart.
    EXPECT_EQ(connect(plug(a, "outValue"), plug(b, "msgIn")), MS::kInvalidParameter);
    EXPECT_EQ(connect(plug(a, "message"), plug(b, "msgIn")), MS::kSuccess);
    EXPECT_EQ(connect(plug(a, "inFloat"), plug(b, "outValue")), MS::kInvalidParameter);
}

TEST_F(GraphTest, TheSwitchSendsTheSourcesMessageFirst) {
    MObject a = make("a"), b = make("b");
    watch(a);
    watch(b);
    // Has to be set before the connection is made, since both the making and the breaking are
    // expected in the swapped order.
    rara_host::setSourceReportsFirst(true);
    ASSERT_EQ(connect(plug(a, "outValue"), plug(b, "inFloat")), MS::kSuccess);
    ASSERT_EQ(disconnect(plug(a, "outValue"), plug(b, "inFloat")), MS::kSuccess);
    ASSERT_EQ(messages.size(), 4u);
    // The four records form two pairs: 0 and 1 from connecting, 2 and 3 from disconnecting. In
    // each pair i is the source's message and i + 1 the destination's.
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(messages[i].node, "a");
        EXPECT_EQ(messages[i].plug, "a.outValue");
        EXPECT_EQ(messages[i].other, "b.inFloat");
        EXPECT_TRUE(messages[i].bits & MNodeMessage::kOtherPlugSet);
        EXPECT_EQ(messages[i + 1].node, "b");
        EXPECT_TRUE(messages[i + 1].bits & MNodeMessage::kIncomingDirection);
    }
    EXPECT_TRUE(messages[1].bits & MNodeMessage::kConnectionMade);
    EXPECT_TRUE(messages[3].bits & MNodeMessage::kConnectionBroken);
    // a reset puts the destination first again
    rara_host::reset();
    // New nodes are needed after the reset, so the type is registered once more, and that has to
    // succeed a second time in one process.
    ASSERT_EQ(TestType::registerType(), MS::kSuccess);
    MObject c = make("c"), d = make("d");
    watch(c);
    watch(d);
    // The reset does not touch this file's own lists, so the four earlier records are dropped by
    // hand.
    messages.clear();
    ASSERT_EQ(connect(plug(c, "outValue"), plug(d, "inFloat")), MS::kSuccess);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].node, "d");
}

TEST_F(GraphTest, DirtyingReachesSetDependentsDirtyAndComputeRunsOnce) {
    MObject a = make("a");
    watch(a);
    ASSERT_EQ(plug(a, "inFloat").setValue(2.0f), MS::kSuccess);
    ASSERT_EQ(messages.size(), 1u);
    // Compared whole, not masked: a plain write must carry no connection or direction flag.
    EXPECT_EQ(messages[0].bits, MNodeMessage::kAttributeSet);
    EXPECT_EQ(TestType::dirtyCalls, (std::vector<std::string>{"inFloat>outValue"}));

    EXPECT_EQ(plug(a, "outValue").asFloat(), 2.0f);
    // The second read must come from the stored result. The count of 1 after two reads proves that
    // a clean output is not computed again.
    EXPECT_EQ(plug(a, "outValue").asFloat(), 2.0f);
    EXPECT_EQ(TestType::computeCount, 1);
    // A new input value makes the output dirty, so the next read computes exactly once more and
    // the count goes from 1 to 2.
    plug(a, "inFloat").setValue(3.0f);
    EXPECT_EQ(plug(a, "outValue").asFloat(), 3.0f);
    EXPECT_EQ(TestType::computeCount, 2);

    // Hard limits hold: inFloat stops at 10.
    plug(a, "inFloat").setValue(50.0f);
    // The write is clamped instead of ignored: the plug held 3 before, was given 50 and now reads
    // 10.
    EXPECT_EQ(plug(a, "inFloat").asFloat(), 10.0f);

    // A child of a numeric compound output computes the whole output.
    plug(a, "inColorG").setValue(0.75f);
    // Only G was written, and 0.75 comes out as 1.5. B was left alone and its 1.0 comes out as
    // 2.0, so reading one child has filled in its siblings from their own inputs.
    EXPECT_EQ(plug(a, "outColorG").asFloat(), 1.5f);
    EXPECT_EQ(plug(a, "outColorB").asFloat(), 2.0f);  // from the default 1.0
}

TEST_F(GraphTest, DirtinessAndValuesFlowDownstream) {
    MObject a = make("a"), b = make("b");
    ASSERT_EQ(connect(plug(a, "outValue"), plug(b, "inFloat")), MS::kSuccess);
    plug(a, "inFloat").setValue(4.0f);
    // Making the connection and the first write may have dirtied or computed things already.
    // Starting from zero here ties the numbers below to the single write of 5.
    TestType::computeCount = 0;
    TestType::dirtyCalls.clear();
    plug(a, "inFloat").setValue(5.0f);
    // The log holds attribute names without node names, so the two equal entries are one for a and
    // one for b, reached through the connection.
    EXPECT_EQ(TestType::dirtyCalls,
              (std::vector<std::string>{"inFloat>outValue", "inFloat>outValue"}));
    EXPECT_EQ(plug(b, "outValue").asFloat(), 5.0f);
    EXPECT_EQ(TestType::computeCount, 2);  // b's, which pulled a's
    EXPECT_EQ(plug(b, "outValue").asFloat(), 5.0f);
    EXPECT_EQ(TestType::computeCount, 2);

    // Breaking the connection of a kNothing input keeps the last value it saw.
    ASSERT_EQ(disconnect(plug(a, "outValue"), plug(b, "inFloat")), MS::kSuccess);
    EXPECT_EQ(plug(b, "inFloat").asFloat(), 5.0f);
}

TEST_F(GraphTest, ArraysKeepSparseLogicalIndices) {
    MObject a = make("a");
    MPlug array = plug(a, "inArray");
    ASSERT_TRUE(array.isArray());
    // Elements are created out of order on purpose. Physical order must still follow the logical
    // index, so 5, 0, 2 reads back as 0, 2, 5.
    for (unsigned index : {5u, 0u, 2u})
        ASSERT_EQ(array.elementByLogicalIndex(index).child(0).setValue(float(index)), MS::kSuccess);
    EXPECT_EQ(array.numElements(), 3u);
    const unsigned expected[] = {0, 2, 5};
    for (unsigned i = 0; i < 3; ++i) {
        MPlug e = array.elementByPhysicalIndex(i);
        EXPECT_EQ(e.logicalIndex(), expected[i]);
        EXPECT_TRUE(e.isElement());
        EXPECT_EQ(e.array(), array);
    }
    // Square brackets take a logical index: array[5] is the element that sits at physical index 2.
    MPlug child = array[5].child(0);
    EXPECT_EQ(child.name(), "a.inArray[5].elemFloat");
    EXPECT_EQ(child.partialName(), "ia[5].ef");
    // Setting just the last flag turns the short names "ia" and "ef" into the long ones, still
    // without the node name.
    EXPECT_EQ(child.partialName(false, false, false, false, false, true), "inArray[5].elemFloat");
    EXPECT_EQ(array[5].partialName(), "ia[5]");
    EXPECT_EQ(child.partialName(true, true, false, false, true, true), "a.inArray[5].elemFloat");
    EXPECT_EQ(child.parent(), array[5]);
    // The leading 0.5 is the default of inFloat, which the sum starts from, so the output is 7.5.
    EXPECT_EQ(plug(a, "outValue").asFloat(), 0.5f + 0 + 2 + 5);  // compute walks the elements

    // A kDelete array loses a connected element when the connection breaks.
    MObject b = make("b");
    // Element 9 does not exist yet. Connecting to its child creates it, which takes the count from
    // 3 to 4.
    ASSERT_EQ(connect(plug(b, "outValue"), array[9].child(0)), MS::kSuccess);
    EXPECT_EQ(array.numElements(), 4u);
    EXPECT_EQ(array.numConnectedElements(), 1u);
    // The index counts connected elements only, so element 9 is number 0 here although three
    // unconnected elements come before it in the array.
    EXPECT_EQ(array.connectionByPhysicalIndex(0), array[9]);
    ASSERT_EQ(disconnect(plug(b, "outValue"), array[9].child(0)), MS::kSuccess);
    EXPECT_EQ(array.numElements(), 4u);  // the element is the compound's, the break the child's
    // This time the element itself is the destination, not its child. Element 7 appears with the
    // connection and goes when it breaks, leaving 0, 2, 5 and 9.
    ASSERT_EQ(connect(plug(b, "inArray")[1], array[7]), MS::kSuccess);
    ASSERT_EQ(disconnect(plug(b, "inArray")[1], array[7]), MS::kSuccess);
    EXPECT_EQ(array.numElements(), 4u);
    for (unsigned i = 0; i < array.numElements(); ++i)
        EXPECT_NE(array.elementByPhysicalIndex(i).logicalIndex(), 7u);
}

TEST_F(GraphTest, ValuesOfEveryKindAndDataHandles) {
    MObject a = make("a");
    MString text;
    ASSERT_EQ(plug(a, "inName").getValue(text), MS::kSuccess);
    EXPECT_EQ(text, "abc");
    ASSERT_EQ(plug(a, "inName").setValue(MString("xyz")), MS::kSuccess);
    MObject data;
    ASSERT_EQ(plug(a, "inName").getValue(data), MS::kSuccess);
    EXPECT_EQ(MFnStringData(data).string(), "xyz");
    int asInt = 0;
    // A string is not converted to a number; the read is refused by kind.
    EXPECT_EQ(plug(a, "inName").getValue(asInt), MS::kInvalidParameter);

    ASSERT_EQ(plug(a, "inColor").getValue(data), MS::kSuccess);
    MFnNumericData color(data);
    float r, g, b;
    ASSERT_EQ(color.getData(r, g, b), MS::kSuccess);
    EXPECT_EQ(g, 0.5f);
    color.setData(0.1f, 0.2f, 0.3f);
    watch(a);
    // The three numbers go back as one value on the compound, and the B child then reads its
    // share, 0.3.
    ASSERT_EQ(plug(a, "inColor").setValue(data), MS::kSuccess);
    EXPECT_EQ(plug(a, "inColorB").asFloat(), 0.3f);

    MDataHandle h = plug(a, "inFloat").asMDataHandle();
    EXPECT_EQ(h.asFloat(), 0.5f);
    h.setFloat(0.3f);
    EXPECT_EQ(plug(a, "inFloat").asFloat(), 0.5f);  // a copy until it is given back
    ASSERT_EQ(plug(a, "inFloat").setMDataHandle(h), MS::kSuccess);
    EXPECT_EQ(plug(a, "inFloat").asFloat(), 0.3f);
    // Two writes since the watch began, the colour and the handle given back, make two messages.
    // The colour's three children add none of their own.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(plug(a, "inColor").setMDataHandle(h), MS::kInvalidParameter);

    // An injected failure hits the call it names, not the host's own writes behind others.
    rara_host::failNext("MPlug::setValue", 1, MS::kNotImplemented);
    // Runs while the failure is armed and must not use it up. The next direct setValue takes it,
    // and the one after that works again because the count was 1.
    ASSERT_EQ(plug(a, "inFloat").setMDataHandle(h), MS::kSuccess);
    EXPECT_EQ(plug(a, "inFloat").setValue(1.0f), MS::kNotImplemented);
    EXPECT_EQ(plug(a, "inFloat").setValue(1.0f), MS::kSuccess);
}

TEST_F(GraphTest, DynamicAttributesAndResetOnDisconnect) {
    // Static because the lambdas below capture nothing. It outlives the test, so it is cleared at
    // the start in case the test is repeated in the same process.
    static std::vector<std::string> added;
    added.clear();
    MDGMessage::addNodeAddedCallback(
        [](MObject& n, void*) { added.push_back(MFnDependencyNode(n).name().str()); });
    MDGMessage::addNodeAddedCallback([](MObject&, void*) { added.push_back("camera seen"); },
                                     "camera");
    MObject a = make("a"), b = make("b");
    rara_host::createNode("camera", "cam");
    // The filtered callback stays silent for a and b. For the camera both run, in the order they
    // were registered.
    EXPECT_EQ(added, (std::vector<std::string>{"a", "b", "cam", "camera seen"}));

    MFnNumericAttribute fn;
    MObject weight = fn.create("weight", "w", MFnNumericData::kDouble, 0.25);
    fn.setDisconnectBehavior(MFnAttribute::kReset);
    MFnDependencyNode node(b);
    ASSERT_EQ(node.addAttribute(weight), MS::kSuccess);
    EXPECT_EQ(node.addAttribute(fn.create("inFloat", "x", MFnNumericData::kFloat)),
              MS::kInvalidParameter);  // the type has that name
    // An attribute added to one node belongs to that node and not to its type, so a does not gain
    // it.
    EXPECT_FALSE(MFnDependencyNode(a).hasAttribute("weight"));
    // Three distinct values tell the outcomes apart: 0.75 is the value set before connecting, 3.0
    // the one the source feeds, and 0.25 the default that must come back.
    ASSERT_EQ(plug(b, "weight").setValue(0.75), MS::kSuccess);
    plug(a, "inFloat").setValue(3.0f);
    ASSERT_EQ(connect(plug(a, "outValue"), plug(b, "weight")), MS::kSuccess);
    EXPECT_EQ(plug(b, "weight").asDouble(), 3.0);
    ASSERT_EQ(disconnect(plug(a, "outValue"), plug(b, "weight")), MS::kSuccess);
    EXPECT_EQ(plug(b, "weight").asDouble(), 0.25);  // kReset: back to the default
}

TEST_F(GraphTest, ChildAttributesAndPlugsOutliveTheirCompound) {
    MObject b = make("b");
    MFnDependencyNode node(b);
    // Declared outside the inner block, because the child has to outlive the function sets and the
    // compound's handle.
    MObject gainAttr;
    {
        MFnNumericAttribute num;
        gainAttr = num.create("gain", "gn", MFnNumericData::kDouble, 0.5);
        MFnCompoundAttribute comp;
        MObject grade = comp.create("grade", "gr");
        ASSERT_EQ(comp.addChild(gainAttr), MS::kSuccess);
        ASSERT_EQ(node.addAttribute(grade), MS::kSuccess);
    }  // from here only the node holds the compound
    MPlug gain = plug(b, "gain");
    ASSERT_EQ(gain.setValue(0.75), MS::kSuccess);
    MFnNumericAttribute fn;
    for (int i = 0; i < 16; ++i) {  // the node's attribute list grows under the held plug
        const std::string name = "extra" + std::to_string(i);
        ASSERT_EQ(node.addAttribute(fn.create(name.c_str(), name.c_str(), MFnNumericData::kFloat)),
                  MS::kSuccess);
    }
    EXPECT_EQ(gain.parent().name().str(), "b.grade");
    EXPECT_EQ(gain.asDouble(), 0.75);

    // Removed through a temporary handle, as the upgrade of old scenes does.
    ASSERT_EQ(node.removeAttribute(node.attribute("grade")), MS::kSuccess);
    // Taking the compound off the node takes its child off as well; a new plug for the child is
    // then null.
    EXPECT_FALSE(node.hasAttribute("gain"));
    EXPECT_TRUE(MPlug(b, gainAttr).isNull());
    // The plug made before the removal still finds its parent and reads the default, 0.5 instead
    // of the stored 0.75.
    EXPECT_EQ(gain.parent().name().str(), "b.grade");
    EXPECT_EQ(gain.asDouble(), 0.5);  // the stored value went with the attribute
    EXPECT_EQ(MFnAttribute(MFnAttribute(gainAttr).parent()).name().str(), "grade");

    // Once the node is gone nothing holds the compound; its child no longer names it.
    gain = MPlug();
    // The plug, the node handle and the function set are all let go around the deletion. The child
    // handle is still held, so a null parent afterwards shows that a child does not keep its
    // compound alive.
    ASSERT_EQ(rara_host::deleteNode(b), MS::kSuccess);
    b = MObject();
    node.setObject(MObject());
    EXPECT_TRUE(MFnAttribute(gainAttr).parent().isNull());
}

// A node that keeps an input's value when a connection to it is made and writes it back when
// the connection breaks, from inside the host's callbacks.
class Restorer : public MPxNode {
public:
    // Filled by initialize() when the type is registered, and shared by every node of the type.
    static inline MObject input;
    static void* creator() { return new Restorer; }
    static MStatus initialize() {
        MFnNumericAttribute fn;
        input = fn.create("input", "inp", MFnNumericData::kFloat, 0.3);
        return addAttribute(input);
    }
    void postConstructor() override {
        // The callback is static, so the node passes itself as client data to let it reach saved
        // and restored.
        MNodeMessage::addAttributeChangedCallback(thisMObject(), onChanged, this);
    }
    MStatus legalConnection(const MPlug& plug, const MPlug& other, bool asSrc,
                            bool& isLegal) const override {
        // The host asks this before the connection takes effect, so the plug still reads its own
        // value and not the source's. asSrc is false when this node is the receiving end. The
        // verdict itself is left to the base class.
        if (!asSrc) saved = plug.asMDataHandle().asFloat();
        return MPxNode::legalConnection(plug, other, asSrc, isLegal);
    }
    static void onChanged(MNodeMessage::AttributeMessage msg, MPlug& plug, MPlug&, void* self) {
        // Messages without the broken flag end here, including the one a write sends, so the write
        // below does not call itself in a loop.
        if (!(msg & MNodeMessage::kConnectionBroken)) return;
        MDataHandle h = plug.asMDataHandle();
        h.setFloat(static_cast<Restorer*>(self)->saved);
        // A fed input refuses values, so this write can succeed only if the connection is already
        // gone when the callback runs. The status is kept for the test to check.
        static_cast<Restorer*>(self)->restored = plug.setMDataHandle(h);
    }
    // Mutable because legalConnection is const. The start value of -1 matches neither 0.3 nor 7,
    // so a hook that never ran would show.
    mutable float saved = -1;
    // Starts as a failure, so a success seen later proves that the callback did the write.
    MStatus restored = MS::kFailure;
};

TEST_F(GraphTest, AValueSavedBeforeAConnectionIsRestoredWhenItBreaks) {
    MObject plugin = rara_host::pluginObject("/p");
    ASSERT_EQ(MFnPlugin(plugin).registerNode("restorer", MTypeId(6, 6), Restorer::creator,
                                             Restorer::initialize),
              MS::kSuccess);
    MObject source = make("source");
    MObject target = rara_host::createNode("restorer", "target");
    plug(source, "inFloat").setValue(7.0f);
    ASSERT_EQ(connect(plug(source, "outValue"), plug(target, "input")), MS::kSuccess);
    EXPECT_EQ(plug(target, "input").asFloat(), 7.0f);
    ASSERT_EQ(disconnect(plug(source, "outValue"), plug(target, "input")), MS::kSuccess);
    // The cast is valid because target was created from the "restorer" type, whose creator makes
    // this class.
    auto* node = static_cast<Restorer*>(rara_host::userNode(target));
    EXPECT_FLOAT_EQ(node->saved, 0.3f);
    EXPECT_EQ(node->restored, MS::kSuccess);
    EXPECT_FLOAT_EQ(plug(target, "input").asFloat(), 0.3f);
}

TEST_F(GraphTest, NamingDeletingAndLookups) {
    // The trailing # is replaced by a number that makes the name unique: shader1 here and shader2
    // for the next node.
    MObject first = rara_host::createNode("testShader", "shader#");
    MObject node = first;
    MNodeMessage::addNameChangedCallback(node, onNameChanged);
    // Callbacks installed at creation see both namings: the class's own test type does not
    // install one, so a node created after a node-added watcher is checked instead.
    struct Observer : TestNode {
        // Runs before the node has any name. That is why its callback sees two steps, from empty
        // to "shader#" and from there to "shader2".
        void postConstructor() override {
            MObject self = thisMObject();
            MNodeMessage::addNameChangedCallback(self, onNameChanged);
        }
        static void* creator() { return new Observer; }
    };
    MObject plugin = rara_host::pluginObject("/p");
    MFnPlugin fn(plugin);
    // Pairs the derived creator with the test type's own initialize, so the new type gets the same
    // attributes, such as the inFloat connected further down.
    ASSERT_EQ(fn.registerNode("observed", MTypeId(5, 5), Observer::creator, TestType::initialize),
              MS::kSuccess);
    names.clear();
    MObject second = rara_host::createNode("observed", "shader#");
    EXPECT_EQ(names, (std::vector<std::string>{">shader#", "shader#>shader2"}));
    EXPECT_EQ(MFnDependencyNode(first).name(), "shader1");

    names.clear();
    MStatus status;
    // "shader1" is taken. The rename is refused and sends no callback, which is why the list below
    // holds just the later rename.
    MFnDependencyNode(second).setName("shader1", false, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    EXPECT_EQ(MFnDependencyNode(second).setName("renamed"), "renamed");
    EXPECT_EQ(names, (std::vector<std::string>{"shader2>renamed"}));
    // Without a # a taken name is an error and gets no number. No node is left behind either, as
    // the walk over all nodes below finds three.
    rara_host::createNode("testShader", "renamed", &status);
    EXPECT_EQ(status, MS::kInvalidParameter);

    MSelectionList byName, byUuid;
    ASSERT_EQ(byName.add("renamed"), MS::kSuccess);
    EXPECT_EQ(byName.add("missing"), MS::kInvalidParameter);
    ASSERT_EQ(byUuid.add(MFnDependencyNode(first).uuid()), MS::kSuccess);
    MObject found;
    byUuid.getDependNode(0, found);
    EXPECT_EQ(found, first);

    MObject cam = rara_host::createNode("camera", "cam");
    std::vector<MObject> order;
    // The walk follows creation order, and renaming the second node does not move it.
    for (MItDependencyNodes it; !it.isDone(); it.next()) order.push_back(it.thisNode());
    EXPECT_EQ(order, (std::vector<MObject>{first, second, cam}));
    MItDependencyNodes cameras(MFn::kCamera);
    EXPECT_EQ(cameras.thisNode(), cam);
    cameras.next();
    EXPECT_TRUE(cameras.isDone());

    // Deleting breaks the connections first, then tells the removal callbacks.
    static std::vector<std::string> events;
    events.clear();
    MObject watched = second;
    MNodeMessage::addAttributeChangedCallback(
        watched, [](MNodeMessage::AttributeMessage m, MPlug&, MPlug&, void*) {
            if (m & MNodeMessage::kConnectionBroken) events.push_back("broken");
        });
    const MCallbackId removed = MDGMessage::addNodeRemovedCallback([](MObject& n, void*) {
        events.push_back("removed " + MFnDependencyNode(n).name().str());
    });
    ASSERT_EQ(connect(plug(first, "outValue"), plug(second, "inFloat")), MS::kSuccess);
    // A handle does not keep the node alive: it turns dead on deletion although second, watched
    // and order still hold objects for that node.
    MObjectHandle handle(second);
    const unsigned code = handle.hashCode();
    ASSERT_EQ(rara_host::deleteNode(second), MS::kSuccess);
    // The name can still be read while the removal callback runs.
    EXPECT_EQ(events, (std::vector<std::string>{"broken", "removed renamed"}));
    EXPECT_FALSE(handle.isAlive());
    EXPECT_TRUE(handle.object().isNull());
    EXPECT_NE(code, 0u);
    EXPECT_FALSE(plug(first, "outValue").isConnected());
    EXPECT_EQ(MMessage::removeCallback(removed), MS::kSuccess);
    EXPECT_EQ(MMessage::removeCallback(removed), MS::kInvalidParameter);

    EXPECT_NE(MObjectHandle(first).hashCode(), MObjectHandle(cam).hashCode());
    // Forces two live nodes onto one hash code. Handles must still compare as different, so
    // equality cannot rest on the code alone.
    rara_host::shareHashCode(first, cam);
    EXPECT_EQ(MObjectHandle(first).hashCode(), MObjectHandle(cam).hashCode());
    EXPECT_NE(MObjectHandle(first), MObjectHandle(cam));
}

TEST_F(GraphTest, TimersFireInOrderOnTheManualClock) {
    static std::vector<std::string> fired;
    fired.clear();
    auto slow = [](float t, float, void*) {
        // The times used are multiples of 1/8 second, which a float holds exactly, so the
        // conversion to whole milliseconds loses nothing.
        fired.push_back("slow@" + std::to_string(int(t * 1000)));
    };
    auto fast = [](float t, float, void*) {
        fired.push_back("fast@" + std::to_string(int(t * 1000)));
    };
    MTimerMessage::addTimerCallback(0.25f, slow);
    const MCallbackId f = MTimerMessage::addTimerCallback(0.125f, fast);
    rara_host::advance(0.0625);
    EXPECT_TRUE(fired.empty());
    // Brings the clock from 0.0625 to 0.5. In that one step the fast timer comes due four times
    // and the slow one twice, and each firing reports its own due time rather than the end of the
    // step.
    rara_host::advance(0.4375);
    // Due together, the timer registered first fires first.
    EXPECT_EQ(fired, (std::vector<std::string>{"fast@125", "slow@250", "fast@250", "fast@375",
                                               "slow@500", "fast@500"}));
    MMessage::removeCallback(f);
    fired.clear();
    // The clock goes from 0.5 to 0.75. The fast timer would be due twice in that span but has been
    // removed.
    rara_host::advance(0.25);
    EXPECT_EQ(fired, (std::vector<std::string>{"slow@750"}));
    MStatus status;
    MTimerMessage::addTimerCallback(0.0f, fast, nullptr, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
}

TEST_F(GraphTest, GlobalServicesAndSceneMessages) {
    EXPECT_EQ(MGlobal::raraState(), MGlobal::kInteractive);
    rara_host::setRaraState(MGlobal::kBatch);
    EXPECT_EQ(MGlobal::raraState(), MGlobal::kBatch);
    MGlobal::displayWarning("careful");
    ASSERT_EQ(MGlobal::executeCommandOnIdle("korvelOnNodeAddedToModel \"a\""), MS::kSuccess);
    // Queueing does not run the command. runIdle() hands back what was waiting and empties the
    // queue, so the second call returns nothing.
    EXPECT_EQ(calls("idle").size(), 0u);
    EXPECT_EQ(rara_host::runIdle(), (std::vector<std::string>{"korvelOnNodeAddedToModel \"a\""}));
    EXPECT_TRUE(rara_host::runIdle().empty());
    ASSERT_EQ(calls("MGlobal::displayWarning").size(), 1u);
    EXPECT_EQ(calls("MGlobal::displayWarning")[0].text, "careful");

    static int exits = 0, events = 0;
    MSceneMessage::addCallback(MSceneMessage::kRaraExiting, [](void*) { ++exits; });
    MEventMessage::addEventCallback("colorMgtConfigFilePathChanged", [](void*) { ++events; });
    EXPECT_EQ(static_cast<int>(MSceneMessage::kRaraExiting), 30);
    // Nothing is registered for this message. It is sent first to show that the exit callback
    // ignores it, which leaves the count at 1.
    rara_host::sendSceneMessage(MSceneMessage::kBeforeSave);
    rara_host::sendSceneMessage(MSceneMessage::kRaraExiting);
    rara_host::sendEvent("colorMgtConfigFilePathChanged");
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(events, 1);

    static double seen = -1;
    const MCallbackId id = MDGMessage::addTimeChangeCallback([](double t, void*) { seen = t; });
    rara_host::setTime(12.5);
    EXPECT_EQ(seen, 12.5);
    MMessage::removeCallback(id);
    // After the callback is removed the time still changes but is no longer reported, so seen
    // keeps 12.5.
    rara_host::setTime(3.0);
    EXPECT_EQ(seen, 12.5);
}

TEST_F(GraphTest, DisplayFromAnotherThreadIsAViolation) {
    std::thread::id worker;
    // Written by the worker and read after join(), so the main thread sees the finished value.
    std::thread([&] {
        worker = std::this_thread::get_id();
        MGlobal::displayInfo("from a worker");
    }).join();
    const auto entries = calls("MGlobal::displayInfo");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].mainThread);
    EXPECT_EQ(entries[0].thread, worker);
    ASSERT_EQ(rara_host::violations().size(), 1u);
    EXPECT_NE(rara_host::violations()[0].find("MGlobal::displayInfo"), std::string::npos);
    rara_host::reset();  // the violation was the point of this test
}

class ImageTest : public HostTest {
protected:
    // The process id in the name keeps test processes that run at the same time from writing into
    // or deleting each other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rara_image_" + std::to_string(::getpid()));
    void SetUp() override {
        HostTest::SetUp();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The fixture's own files go first, then the base class is torn down.
        std::filesystem::remove_all(dir);
        HostTest::TearDown();
    }
    /// A 2 × 2 picture: top row red, bottom row blue.
    std::string write(const char* name, OIIO::TypeDesc type) {
        const std::string path = (dir / name).string();
        // RGBA, with the top row first. The blue row has alpha 0.5 and the red row 1, so alpha
        // tells the rows apart as well.
        const float px[] = {1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0.5f, 0, 0, 1, 0.5f};
        auto out = OIIO::ImageOutput::create(path);
        // type is how the file stores its samples. The pixels are handed over as floats and
        // OpenImageIO converts them, so one table serves both formats.
        OIIO::ImageSpec spec(2, 2, 4, type);
        // The checks short-circuit, so a writer that could not be created is not dereferenced.
        // close() counts too, because a file may be completed only there.
        EXPECT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, px) &&
                    out->close());
        return path;
    }
};

TEST_F(ImageTest, ReadsPngAndExrBottomRowFirst) {
    MImage png;
    ASSERT_EQ(png.readFromFile(write("rows.png", OIIO::TypeDesc::UINT8).c_str()), MS::kSuccess);
    unsigned w = 0, h = 0;
    ASSERT_EQ(png.getSize(w, h), MS::kSuccess);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    ASSERT_NE(png.pixels(), nullptr);
    EXPECT_EQ(png.floatPixels(), nullptr);
    const unsigned char* p = png.pixels();
    // A row is 2 pixels of 4 bytes, so row 1 starts at byte 8. Alpha 0.5 is stored as 128, and
    // blue stays at 255 beside it, not scaled by alpha.
    EXPECT_EQ(p[2], 255);  // row 0 is the file's bottom row: blue
    EXPECT_EQ(p[3], 128);
    EXPECT_EQ(p[8], 255);  // row 1: red

    MImage exr;
    ASSERT_EQ(exr.readFromFile(write("rows.exr", OIIO::TypeDesc::HALF).c_str(), MImage::kFloat),
              MS::kSuccess);
    EXPECT_EQ(exr.pixelType(), MImage::kFloat);
    const float* f = exr.floatPixels();
    ASSERT_NE(f, nullptr);
    // The same offsets counted in floats. Half precision holds 0, 0.5 and 1 exactly, so plain
    // equality is enough.
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], 0.5f);
    EXPECT_EQ(f[8], 1.0f);
    EXPECT_EQ(f[10], 0.0f);

    // Releasing drops the size along with the pixels, so getSize() fails instead of reporting 0 by
    // 0.
    ASSERT_EQ(exr.release(), MS::kSuccess);
    EXPECT_EQ(exr.floatPixels(), nullptr);
    EXPECT_EQ(exr.getSize(w, h), MS::kFailure);
    EXPECT_EQ(exr.readFromFile((dir / "missing.png").string().c_str()), MS::kFailure);

    MImage made;
    ASSERT_EQ(made.create(3, 1), MS::kSuccess);
    EXPECT_EQ(made.pixelType(), MImage::kByte);
    const float px[] = {1, 2, 3, 4};
    // Replaces a 3 by 1 byte image with a 1 by 1 float one, so an image is not bound to the size
    // and type it was created with.
    ASSERT_EQ(made.setFloatPixels(px, 1, 1), MS::kSuccess);
    EXPECT_EQ(made.floatPixels()[3], 4.0f);
}

}  // namespace
