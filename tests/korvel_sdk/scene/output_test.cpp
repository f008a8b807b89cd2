/*
 * Tests the outputs of nodes: which types may feed which inputs, how outputs are created and
 * looked up, how connections are made, moved, refused and ended, and whether objects are freed
 * afterwards. Tests that need a scene build their nodes in a Graph, which drops its references
 * when it goes out of scope; the last test works without a scene and releases its nodes by hand.
 * An output lists its inputs and an input points back to its output, so connections are often
 * checked from both ends.
 */
#include "korvel_sdk/impl/output.h"

#include "korvel_sdk/instance_counts.h"
#include "scene_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::AttrInfo;
using hl::korvel_sdk::impl::connectionTypesMatch;
using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::Output;
using hl::korvel_sdk::impl::Scene;

// A scene with a few nodes that the test releases in one go.
struct Graph {
    Scene* scene = static_cast<Scene*>(impl_createScene());
    std::vector<Node*> nodes;
    Graph() { scene->incRef(); }
    ~Graph() {
        // Each node holds one reference owned by this list. The nodes are released before the
        // scene they were created in.
        for (Node* n : nodes) n->decRef();
        scene->decRef();
    }
    Node* add(const char* name, Scene* in = nullptr) {
        nodes.push_back(new Node(in ? in : scene, hl::String("shader"), hl::String(name)));
        return nodes.back();
    }
};

Output* out(Node* n, const char* name, AttrType t) {
    return static_cast<Output*>(n->createOutput(hl::String(name), t));
}
Input* in(Node* n, const char* name, AttrType t) {
    return static_cast<Input*>(n->createInput(hl::String(name), t));
}

TEST(Outputs, ConnectionTypeTable) {
    using T = AttrType;
    // Rows are indexed by the numeric value of the output's type, so they must stay in the order
    // of AttrType, one row for each type. The table is not symmetric: Real feeds Vec3, but Vec3
    // does not feed Real.
    const char* accepted[] = {
        // output type: the input types it feeds besides its own
        /* Null   */ "",
        /* Bool   */ "Bool Int UInt Real",
        /* Int    */ "Bool Int UInt Real",
        /* UInt   */ "Bool Int UInt Real",
        /* Real   */ "Int UInt Real Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Vec2   */ "Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Vec3   */ "Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Vec4   */ "Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Pos2   */ "Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Pos3   */ "Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Quat   */ "Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Rgba   */ "Vec2 Vec3 Vec4 Pos2 Pos3 Quat Rgba",
        /* Mat3   */ "Mat3 Mat4",
        /* Mat4   */ "Mat3 Mat4",
        /* String */ "",
        /* Node   */ "",
        /* Buffer */ "",
        /* Array  */ "",
        /* Object */ "",
    };
    for (uint32_t o = 0; o < hl::korvel_sdk::kAttrTypeCount; ++o) {
        // The spaces at both ends make the search match whole names only; without them Int would
        // be found inside UInt.
        const std::string list = std::string(" ") + accepted[o] + " ";
        for (uint32_t i = 0; i < hl::korvel_sdk::kAttrTypeCount; ++i) {
            const bool expect =
                o == i || list.find(std::string(" ") + hl::korvel_sdk::attrTypeName(T(i)) + " ") !=
                              std::string::npos;
            EXPECT_EQ(connectionTypesMatch(T(o), T(i)), expect)
                << hl::korvel_sdk::attrTypeName(T(o)) << " -> "
                << hl::korvel_sdk::attrTypeName(T(i));
        }
    }
}

TEST(Outputs, CreateLookUpAndRefuse) {
    Graph g;
    Node* n = g.add("tex");
    LogCapture log;
    Output* color = out(n, "outColor", AttrType::Rgba);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->path(), hl::String("tex.outColor"));
    // Passing Null as the type asks for an existing output of any type, so the Rgba one is
    // returned and nothing is created.
    EXPECT_EQ(out(n, "OUTCOLOR", AttrType::Null), color);  // found again, case ignored
    EXPECT_EQ(n->createOutput(hl::String("o"), AttrType::Node), nullptr);
    EXPECT_EQ(n->createOutput(hl::String("2bad"), AttrType::Real), nullptr);
    // Another type beside an existing name makes a namesake.
    Output* again = out(n, "outColor", AttrType::Real);
    EXPECT_NE(again, color);
    // The two outputs are the namesakes called outColor. The refused o and 2bad added nothing.
    EXPECT_EQ(n->outputCount(), 2u);
    Output* buf = n->createBufferOutput(hl::String("points"), hl::DataType::Float);
    EXPECT_EQ(buf->typeString(), hl::String("Float[]"));
    // Null stands for any element type here, while Double must not match a Float buffer.
    EXPECT_TRUE(buf->isBuffer(hl::DataType::Null));
    EXPECT_TRUE(buf->isBuffer(hl::DataType::Float));
    EXPECT_FALSE(buf->isBuffer(hl::DataType::Double));
    EXPECT_EQ(n->output(hl::String("missing")), nullptr);
    // points is the third output, which is why the message below gives 3 as the range.
    EXPECT_EQ(n->output(uint64_t(7)), nullptr);
    EXPECT_TRUE(n->hasOutput(hl::String("points"), AttrType::Buffer));
    EXPECT_FALSE(n->hasOutput(hl::String("points"), AttrType::Real));
    // The capture has been running since before the first output was created, so this one text
    // holds the messages of all the refusals above.
    const std::string text = log.text();
    EXPECT_NE(text.find("Cannot create output o 'Node' (type not supported for output)."),
              std::string::npos);
    EXPECT_NE(text.find("Cannot re-create Rgba output tex.outColor as Real."), std::string::npos);
    EXPECT_NE(text.find("Output 'missing' not found in 'shader' node 'tex'."), std::string::npos);
    EXPECT_NE(text.find("Output index 7 out of range (3) for 'shader' node 'tex'."),
              std::string::npos);
}

TEST(Outputs, LabelsIndexAndHash) {
    Graph g;
    Node* n = g.add("tex");
    Output* a = out(n, "outAlpha", AttrType::Real);
    Output* c = out(n, "outColor", AttrType::Rgba);
    // Without an attribute record the label is just the name. Once a record is set, the label is
    // built from the name by splitting it into words, until an explicit label replaces it for its
    // language.
    EXPECT_EQ(c->label(hl::String("auto")), hl::String("outColor"));
    c->setAttrInfo(new AttrInfo(AttrType::Rgba));
    EXPECT_EQ(c->label(hl::String("auto")), hl::String("Out Color"));
    EXPECT_TRUE(c->setLabel(hl::String("Colour"), hl::String("en")));
    EXPECT_EQ(c->label(hl::String("en")), hl::String("Colour"));
    EXPECT_FALSE(a->setLabel(hl::String("x"), hl::String("en")));  // no record
    EXPECT_EQ(c->index(), 1u);

    hl::StringVector ignore;
    ignore.push_back(hl::String("OUTCOLOR"));
    // Ignored names are matched without regard to case, and an ignored output contributes a hash
    // of 0.
    EXPECT_EQ(c->hash(ignore), 0u);
    EXPECT_NE(a->hash(ignore), 0u);
    EXPECT_NE(a->hash(ignore), a->name().hash());  // mixed with the node's hash

    // Removed but still held: an orphan that reports index 0.
    c->incRef();
    // The node lets go of the output here; the extra reference taken above keeps c valid until the
    // decRef at the end of the test.
    n->removeOutput(hl::String("outColor"));
    LogCapture log;
    EXPECT_EQ(c->index(), 0u);
    EXPECT_NE(log.text().find("Output::index() called on orphan output 'tex.outColor', "
                              "returning 0."),
              std::string::npos);
    c->decRef();
}

TEST(Outputs, ConnectMoveAndRefuse) {
    Graph g;
    Node* a = g.add("a");
    Node* b = g.add("b");
    Node* c = g.add("c");
    Output* p = out(a, "out", AttrType::Real);
    Output* q = out(b, "out", AttrType::Real);
    // A Vec3 input fed by Real outputs shows that the types need not be equal, only accepted by
    // the table.
    Input* x = in(c, "x", AttrType::Vec3);

    EXPECT_TRUE(p->connect(x));
    EXPECT_EQ(x->connectedOutput(), p);
    EXPECT_TRUE(p->connect(x));  // again: nothing changes
    EXPECT_EQ(p->inputCount(), 1u);

    // Moving keeps one reference held by the new output only.
    x->incRef();
    EXPECT_TRUE(q->connect(x));
    // An input reads from at most one output, so connecting it to q must also take it off p's
    // list.
    EXPECT_FALSE(p->connectedTo(x));
    EXPECT_TRUE(q->connectedTo(x));
    EXPECT_EQ(x->connectedOutput(), q);
    x->decRef();
    EXPECT_EQ(q->input(hl::String("X")), x);
    EXPECT_EQ(q->input(uint64_t(0)), x);
    {
        LogCapture log;
        // Index 1 is one past the end of a list with a single input: the lookup logs the range and
        // returns null.
        EXPECT_EQ(q->input(uint64_t(1)), nullptr);
        EXPECT_NE(log.text().find("Index (1) out of range for Real 'out' [count=1]."),
                  std::string::npos);
    }

    // Same node: refused silently. Cycle: c reads b, so b cannot read c.
    Output* cOut = out(c, "out", AttrType::Real);
    Input* own = in(c, "y", AttrType::Real);
    Input* bIn = in(b, "z", AttrType::Real);
    {
        LogCapture log;
        EXPECT_FALSE(cOut->connect(own));
        // canConnect gives the same answer as connect but logs nothing. With the silent refusal on
        // the same node, that leaves one message from three calls.
        EXPECT_FALSE(cOut->canConnect(bIn));
        EXPECT_FALSE(cOut->connect(bIn));
        const std::string text = log.text();
        EXPECT_EQ(countOf(text, "Cannot connect"), 1);
        EXPECT_NE(text.find("Cannot connect 'b.z' to 'c.out': would create a cycle."),
                  std::string::npos);
    }

    // Type refusal and scenes.
    Output* v = out(a, "v", AttrType::Vec3);
    Input* real = in(c, "r", AttrType::Real);
    Graph other;
    Node* far = other.add("far");
    Input* farIn = in(far, "r", AttrType::Real);
    {
        LogCapture log;
        // The reverse of the pair accepted at the start: a Real output feeds a Vec3 input, but not
        // the other way round.
        EXPECT_FALSE(v->connect(real));
        // The types match here, both Real, so only the different scenes can be the reason for the
        // refusal.
        EXPECT_FALSE(p->connect(farIn));
        const std::string text = log.text();
        EXPECT_NE(text.find("Cannot connect Real 'c.r' to Vec3 'a.v': incompatible types."),
                  std::string::npos);
        EXPECT_NE(text.find("Cannot connect Real 'far.r' to Real 'a.out': different scenes."),
                  std::string::npos);
    }

    q->disconnect(x);
    // x was the last input on q, so q no longer counts as connected.
    EXPECT_FALSE(q->connected());
    EXPECT_EQ(x->connectedOutput(), nullptr);
}

TEST(Outputs, DestroyingReleasesInputsAndCounts) {
    // The counts are taken as a baseline and compared by difference, so objects that already exist
    // elsewhere do not upset the test.
    const int64_t outputs = impl_outputInstanceCount();
    const int64_t inputs = impl_inputInstanceCount();
    {
        // The inner scope ends the Graph before the final counts are read; otherwise its nodes
        // would still hold their inputs and outputs.
        Graph g;
        Node* a = g.add("a");
        Node* b = g.add("b");
        Output* p = out(a, "out", AttrType::Real);
        Input* x = in(b, "x", AttrType::Real);
        ASSERT_TRUE(p->connect(x));
        EXPECT_EQ(impl_outputInstanceCount(), outputs + 1);
        // The input goes from its node but lives on in the output's list.
        x->incRef();
        // Three references are in play: the node's, the output's and the test's own. The node's
        // goes here and the output's with clearOutputs, so x can still be read until the decRef
        // below.
        b->removeInput(hl::String("x"));
        a->clearOutputs();
        EXPECT_EQ(x->connectedOutput(), nullptr);
        x->decRef();
        EXPECT_EQ(impl_outputInstanceCount(), outputs);

        // Destroying the reading node ends its connections without leaks.
        Output* q = out(a, "q", AttrType::Real);
        ASSERT_TRUE(q->connect(in(b, "y", AttrType::Real)));
        // b must leave the list before it is released by hand, or the Graph's destructor would
        // release it a second time.
        g.nodes.pop_back();
        b->decRef();
        EXPECT_FALSE(q->connected());
    }
    EXPECT_EQ(impl_outputInstanceCount(), outputs);
    EXPECT_EQ(impl_inputInstanceCount(), inputs);
}

TEST(Outputs, InstancesCopyOutputsSharingTheRecord) {
    // The node is created without a scene and serves as the template for the instance made from it
    // below.
    auto* def = new Node(nullptr, hl::String("tex"), hl::String("tex"));
    Output* o = out(def, "outColor", AttrType::Rgba);
    auto* info = new AttrInfo(AttrType::Rgba);
    o->setAttrInfo(info);
    def->createBufferOutput(hl::String("pts"), hl::DataType::Float);
    Node* n = def->instantiate(nullptr, hl::String("tex1"));
    ASSERT_EQ(n->outputCount(), 2u);
    auto* copy = n->outputAt(0);
    // The pointers are compared, not the contents: the instance refers to the same record and does
    // not get a copy.
    EXPECT_EQ(copy->attrInfo(), info);
    EXPECT_EQ(copy->path(), hl::String("tex1.outColor"));
    EXPECT_EQ(n->outputAt(1)->bufferType(), hl::DataType::Float);
    // The copied output belongs to the instance and not to the template, which is also why its
    // path starts with tex1.
    EXPECT_EQ(copy->ownerNode(), n);
    n->decRef();
    def->decRef();
}

}  // namespace
}  // namespace korvel_test
