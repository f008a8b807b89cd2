/*
 * Sets values of one type on inputs of another and checks three results: what is stored, what is
 * logged and how often the node's observer is told of a change. Each test gets its own graph with
 * one node, "mat1", whose observer is subscribed before an input exists, so change counts start at
 * zero. A log check needs its LogCapture alive before the setter runs. The later tests cover node
 * references, buffers with their stash, and whole Value records.
 */
#include <cmath>

#include "graph_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::AttrInfo;
using hl::korvel_sdk::impl::Value;

class SetFixture : public testing::Test {
protected:
    void SetUp() override {
        node = g.add("mat1");
        node->subscribe(&seen);
    }
    // The fixed name "v" is why the expected messages read 'mat1.v'. Tests that need a second
    // input beside it call makeInput with another name.
    Input* make(AttrType t) { return makeInput(node, "v", t); }
    Graph g;
    Node* node = nullptr;
    CountingObserver seen;
};

// Each row creates an input, runs one setter on it and compares the result, the log text and the
// stored components.
TEST_F(SetFixture, ConversionTable) {
    struct Row {
        const char* what;
        AttrType type;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*set)(Input*);
        bool ok;
        std::vector<double> expect;  // stored components (Real) or integer payload as double
        const char* message;
    };
    // Missing components depend on the source type: a Vec2 on Rgba is filled up with zeros to 1 2
    // 0 0, while a Pos3 on Vec4 gets 1 as its fourth component. A refused setter still logs, with
    // "Cannot set" in place of "Setting".
    const Row rows[] = {
        {"int on real",
         AttrType::Real,
         [](Input* i) { return i->setInt(3); },
         true,
         {3.0},
         "Setting Real 'mat1.v' to Int [3]."},
        {"bool on real",
         AttrType::Real,
         [](Input* i) { return i->setBool(true); },
         true,
         {1.0},
         "Setting Real 'mat1.v' to Bool [true]."},
        {"bool on vec3",
         AttrType::Vec3,
         [](Input* i) { return i->setBool(true); },
         false,
         {0, 0, 0},
         "Cannot set Vec3 'mat1.v' to Bool [true]."},
        {"real on bool",
         AttrType::Bool,
         [](Input* i) { return i->setReal(1.0); },
         false,
         {},
         "Cannot set Bool 'mat1.v' to Real [1]."},
        {"vec2 on rgba",
         AttrType::Rgba,
         [](Input* i) { return i->setVec2(hl::korvel_sdk::Vec2(1, 2)); },
         true,
         {1, 2, 0, 0},
         "Setting Rgba 'mat1.v' to Vec2 [1 2]."},
        {"pos3 on vec4",
         AttrType::Vec4,
         [](Input* i) { return i->setPos3(hl::korvel_sdk::Pos3(1, 2, 3)); },
         true,
         {1, 2, 3, 1},
         "Setting Vec4 'mat1.v' to Pos3 [1 2 3]."},
        {"vec3 on mat3",
         AttrType::Mat3,
         [](Input* i) { return i->setVec3(hl::korvel_sdk::Vec3(1, 2, 3)); },
         false,
         {},
         "Cannot set Mat3 'mat1.v' to Vec3 [1 2 3]."},
    };
    for (const Row& row : rows) {
        Input* v = make(row.type);
        // Made after the input and once per row, so a message from an earlier row cannot satisfy
        // this one.
        LogCapture log;
        EXPECT_EQ(row.set(v), row.ok) << row.what;
        EXPECT_NE(log.text().find(row.message), std::string::npos) << row.what << log.text();
        // The loop runs over the expected list, so a row with an empty list checks only the result
        // and the message.
        for (size_t k = 0; k < row.expect.size(); ++k)
            EXPECT_EQ(v->value()->d[k], row.expect[k]) << row.what << " component " << k;
        // The next row needs the same name with another type, so the input must go first.
        node->removeInput(hl::String("v"));
    }
}

// Truncation is toward zero: -2.7 becomes -2, where rounding down would give -3.
TEST_F(SetFixture, RealOnIntegersTruncates) {
    Input* i = make(AttrType::Int);
    LogCapture log;
    EXPECT_TRUE(i->setReal(-2.7));
    EXPECT_EQ(i->value()->i[0], -2);
    Input* u = makeInput(node, "u", AttrType::UInt);
    // The product is 2^63 + 2^62, which a double holds exactly. It is above the largest signed
    // 64-bit integer, so a conversion by way of a signed type could not give this result.
    EXPECT_TRUE(u->setReal(9223372036854775808.0 * 1.5));
    EXPECT_EQ(u->value()->w[0], 13835058055282163712ull);  // high bit kept
}

TEST_F(SetFixture, MatricesConvertByBlock) {
    Input* m4 = make(AttrType::Mat4);
    hl::korvel_sdk::Mat3 m3;
    // Fills the matrix as nine consecutive doubles, 1 to 9.
    double* c = reinterpret_cast<double*>(&m3);
    for (int k = 0; k < 9; ++k) c[k] = k + 1;
    LogCapture log;
    ASSERT_TRUE(m4->setMat3(m3));
    // The 3x3 block keeps its rows, each followed by a 0, and the last row is 0 0 0 1. The fourth
    // source value therefore lands at index 4, where a flat copy would put it at index 3.
    const double expect[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m4->value()->d[k], expect[k]) << k;
}

TEST_F(SetFixture, AdHocTypeAndChangeReports) {
    // Looking up an unknown name creates the input without a type; the first setter then fixes the
    // type.
    Input* v = static_cast<Input*>(node->input(hl::String("later")));
    LogCapture log;
    EXPECT_TRUE(v->setReal(0.5));
    EXPECT_EQ(v->type(), AttrType::Real);
    EXPECT_EQ(countOf(log.text(), "Setting ad hoc input 'mat1.later' to type Real."), 1);
    EXPECT_EQ(seen.changed, 1);
    EXPECT_TRUE(v->setReal(0.5));  // no change
    // Int 0 is stored as 0.0 and replaces 0.5, which is the second report. Setting Real 0.0 after
    // it finds an equal value and adds none.
    EXPECT_TRUE(v->setInt(0) && v->setReal(0.0));
    EXPECT_EQ(seen.changed, 2);
    Input* vec = makeInput(node, "p", AttrType::Vec3);
    vec->setVec3(hl::korvel_sdk::Vec3(1, 2, 3));
    const int before = seen.changed;
    // 1 + 1e-13 is a different double from 1, so the missing report shows that the comparison has
    // a tolerance.
    EXPECT_TRUE(vec->setVec3(hl::korvel_sdk::Vec3(1 + 1e-13, 2, 3)));
    EXPECT_EQ(seen.changed, before);
}

TEST_F(SetFixture, TextAndEnums) {
    Input* s = make(AttrType::String);
    EXPECT_TRUE(s->set(""));
    EXPECT_EQ(seen.changed, 0);  // empty stays empty
    EXPECT_TRUE(s->set("abc"));
    // Null is accepted as text and clears the value. Going from "abc" to null counts as a change,
    // so the total is 2.
    EXPECT_TRUE(s->set(static_cast<const char*>(nullptr)));
    EXPECT_EQ(seen.changed, 2);
    EXPECT_EQ(s->value()->str(), nullptr);

    // One definition goes to both inputs, and it lists "linear" as its one enum value.
    auto* info = new AttrInfo(AttrType::String);
    info->addEnumItem(hl::String("linear"), hl::String(), hl::String(), hl::String("en"));
    s->setAttrInfo(info);
    Input* cs = makeInput(node, "colorSpace", AttrType::String);
    cs->setAttrInfo(info);
    LogCapture log;
    EXPECT_TRUE(s->set("linear"));
    EXPECT_TRUE(s->set("sRGB"));
    EXPECT_TRUE(cs->set("sRGB"));
    EXPECT_EQ(std::string(s->value()->str()), "sRGB");
    const std::string text = log.text();
    // Both inputs are set to the unlisted "sRGB" and both accept it, yet one warning is logged. It
    // names 'mat1.v', so the input called colorSpace takes the value without a warning.
    EXPECT_EQ(countOf(text, "non-existent enum value"), 1);
    EXPECT_NE(text.find("Setting String 'mat1.v' to non-existent enum value 'sRGB'."),
              std::string::npos);
}

TEST_F(SetFixture, NodesRefuseCyclesAndMarkDirty) {
    Node* a = g.add("a");
    Node* b = g.add("b");
    Input* ref = makeInput(a, "ref", AttrType::Node);
    ASSERT_TRUE(ref->setNode(b));
    // b -> a would close the loop a -> b -> a.
    Input* back = makeInput(b, "ref", AttrType::Node);
    LogCapture log;
    EXPECT_FALSE(back->setNode(a));
    EXPECT_NE(log.text().find("Cannot assign 'a' to 'b.ref', as it would create a cycle."),
              std::string::npos);
    // Cleared first, so that the flag found below can only come from dropping the reference to b.
    b->setDirty(false);
    EXPECT_TRUE(ref->setNode(nullptr));
    EXPECT_TRUE(b->dirty(false));
    EXPECT_EQ(ref->value()->node(), nullptr);
}

TEST_F(SetFixture, BuffersStrideOwnershipOffset) {
    Input* buf = make(AttrType::Buffer);
    const float data[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Reads the buffer back as adjacent floats, ignoring any stride, so the strided case below
    // also proves that the input stores its elements packed.
    auto floatsOf = [&]() {
        hl::BufRef r{};
        buf->asBuffer(r, false, nullptr);
        const auto* f = static_cast<const float*>(r.ptr);
        return std::vector<float>(f, f + r.count);
    };

    hl::BufRef packed{};
    packed.ptr = const_cast<float*>(data);
    packed.type = hl::DataType::Float;
    packed.count = 3;
    packed.offset = 4;  // bytes: starts at element 1
    ASSERT_TRUE(buf->setBuffer(packed));
    EXPECT_EQ(floatsOf(), (std::vector<float>{1, 2, 3}));

    hl::BufRef strided = packed;
    // Offset and stride are both in bytes: the reads start at bytes 4, 12 and 20, which are
    // elements 1, 3 and 5.
    strided.stride = 8;  // every other element from the offset
    ASSERT_TRUE(buf->setBuffer(strided));
    EXPECT_EQ(floatsOf(), (std::vector<float>{1, 3, 5}));

    LogCapture log;
    hl::BufRef narrow = packed;
    // Two bytes is less than the size of one float, so the elements would overlap and the call is
    // refused.
    narrow.stride = 2;
    EXPECT_FALSE(buf->setBuffer(narrow));
    hl::BufRef owned = strided;
    // A block with gaps cannot be taken over as it is. The refusal also has to leave the memory
    // alone, since data is a local array.
    owned.takeOwnership = true;
    EXPECT_FALSE(buf->setBuffer(owned));
    EXPECT_NE(log.text().find("cannot use stride=2 with Float buffer (elemSize=4)."),
              std::string::npos);
    EXPECT_NE(log.text().find("cannot take ownership of Float buffer with elemSize=4 and "
                              "stride=8."),
              std::string::npos);
    // Both refused calls leave the earlier contents in place.
    EXPECT_EQ(floatsOf(), (std::vector<float>{1, 3, 5}));

    // Ownership with an offset: the data lands packed, the block is the input's to free.
    auto* mine = static_cast<float*>(std::malloc(4 * sizeof(float)));
    for (int k = 0; k < 4; ++k) mine[k] = 10.0f + k;
    hl::BufRef take{};
    take.ptr = mine;
    take.type = hl::DataType::Float;
    take.count = 2;
    // Eight bytes skip two floats, so of 10, 11, 12, 13 the input keeps 12 and 13.
    take.offset = 8;
    take.takeOwnership = true;
    ASSERT_TRUE(buf->setBuffer(take));
    EXPECT_EQ(floatsOf(), (std::vector<float>{12, 13}));

    // The block the input holds: kept, nothing reported.
    hl::BufRef same{};
    buf->asBuffer(same, false, nullptr);
    const int before = seen.changed;
    // The pointer is the input's own and only the count shrinks, from two elements to one. Freeing
    // the old block before looking at the new pointer would lose the data.
    same.count = 1;
    ASSERT_TRUE(buf->setBuffer(same));
    EXPECT_EQ(seen.changed, before);
    EXPECT_EQ(floatsOf(), (std::vector<float>{12}));
}

TEST_F(SetFixture, BufferDropsItsStashUnlessModifying) {
    Input* pts = makeInput(node, "points", AttrType::Buffer);
    const double d[2] = {1, 2};
    hl::BufRef b{};
    b.ptr = const_cast<double*>(d);
    b.type = hl::DataType::Double;
    b.count = 2;
    ASSERT_TRUE(pts->setBuffer(b));
    // With no stash present, this call saves the buffer in a sibling input named "points_stash".
    ASSERT_TRUE(pts->stash());
    ASSERT_TRUE(node->hasInput(hl::String("points_stash"), AttrType::Buffer));
    // While this flag is set, a new buffer value leaves the stash in place. With the flag off, the
    // same setter would drop it.
    node->modifying = true;
    pts->setBuffer(b);
    EXPECT_TRUE(node->hasInput(hl::String("points_stash"), AttrType::Buffer));
    node->modifying = false;
    // Restoring from the stash reads the stash's data before dropping it.
    EXPECT_TRUE(pts->stash());
    EXPECT_FALSE(node->hasInput(hl::String("points_stash"), AttrType::Buffer));
    hl::BufRef r{};
    pts->asBuffer(r, false, nullptr);
    ASSERT_EQ(r.count, 2u);
    EXPECT_EQ(static_cast<const double*>(r.ptr)[1], 2.0);
}

TEST_F(SetFixture, ValueRecordsAndAssign) {
    Input* r = make(AttrType::Real);
    Input* n = makeInput(node, "fresh", AttrType::Null);
    LogCapture log;
    // Results are collected while the log is captured and checked afterwards.
    const bool intIntoReal = r->setValue(Value::fromInt(4));
    Value textValue = Value::fromString(hl::String("x"));  // the caller keeps its text
    const bool textIntoReal = r->setValue(textValue);
    textValue.clear();
    // An input of type Null takes over the type of the value it is given.
    const bool intoNull = n->setValue(Value::fromUInt(7));
    const int before = seen.changed;
    const bool assigned = r->assign(Value::fromReal(2.5));
    const int after = seen.changed;
    // Unlike setBool, which turns true into 1.0 on a Real input, assign refuses a Bool here.
    const bool boolAssigned = r->assign(Value::fromBool(true));
    const std::string text = log.text();

    EXPECT_TRUE(intIntoReal);
    EXPECT_FALSE(textIntoReal);
    EXPECT_NE(text.find("Cannot change type of Input 'mat1.v' from Real to String."),
              std::string::npos);
    EXPECT_TRUE(intoNull);
    EXPECT_EQ(n->type(), AttrType::UInt);
    EXPECT_EQ(n->value()->w[0], 7u);
    EXPECT_TRUE(assigned);
    EXPECT_EQ(r->value()->d[0], 2.5);
    EXPECT_EQ(after, before);  // assign reports nothing
    EXPECT_FALSE(boolAssigned);
    EXPECT_NE(text.find("Cannot assign Bool true to Real mat1.v."), std::string::npos) << text;
}

}  // namespace
}  // namespace korvel_test
