#include <cmath>
#include <limits>
#include <vector>

#include "hl/bufref.h"
#include "korvel_sdk/attr_type.h"
#include "scene_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::attrTypeName;

struct TextRow {
    const char* what;
    Value value;
    const char* serialized;
    const char* described;
};

Value stringValue(const char* text) { return Value::fromString(hl::String(text)); }

Value arrayOf(AttrType element, uint64_t count) {
    Value v(AttrType::Array);
    v.setElementType(element);
    v.w[1] = count;  // count only; no children are read by the texts
    return v;
}

TEST(ValueText, Table) {
    std::vector<TextRow> rows = {
        {"null", Value(), "null", "null"},
        {"bool", Value::fromBool(true), "true", "true"},
        {"uint 0", Value::fromUInt(0), "0u", "0"},
        {"uint 42", Value::fromUInt(42), "42u", "42"},
        {"int 0", Value::fromInt(0), "0", "0"},
        {"int -3", Value::fromInt(-3), "-3", "-3"},
        {"real 0", Value::fromReal(0), "0f", "0"},
        {"real 1e-13", Value::fromReal(1e-13), "0f", "0"},
        {"real 0.5", Value::fromReal(0.5), "0.5f", "0.5"},
        {"real noise in the last place", Value::fromReal(0.100000000001), "0.1f", "0.1"},
        {"real twelve decimals", Value::fromReal(0.100000000011), "0.100000000011f",
         "0.100000000011"},
        {"real infinity", Value::fromReal(std::numeric_limits<double>::infinity()), "inf", "inf"},
        {"vec3", doubles(AttrType::Vec3, {1, 0.5, 0}), "vec3(1 0.5 0)", "1,0.5,0"},
        {"pos3", doubles(AttrType::Pos3, {1, 2, 3}), "pos3(1 2 3)", "1,2,3"},
        {"quat", doubles(AttrType::Quat, {0, 0, 0, 1}), "quat(0 0 0 1)", "0,0,0,1"},
        {"mat3", doubles(AttrType::Mat3, {1, 0, 0, 0, 1, 0, 0, 0, 1}),
         "mat3(1 0 0 0 1 0 0 0 1)", "1,0,0,0,1,0,0,0,1"},
        {"rgba", doubles(AttrType::Rgba, {1, 0.5, 0, 0.25}), "rgba(1 0.5 0 0.25)", "255,128,0"},
        {"rgba out of range clamps", doubles(AttrType::Rgba, {2, -1, 1.002, 1}),
         "rgba(2 -1 1.002 1)", "255,0,255"},
        {"string escapes", stringValue("a\"b\\c\nd"), "\"a\\\"b\\\\c\nd\"", "a\"b\\c\nd"},
        {"empty string", Value(AttrType::String), "\"\"", ""},
        {"null node", Value(AttrType::Node), "null", "null"},
        {"array", arrayOf(AttrType::Real, 3), "", "Array(type=Real, count=3)"},
        {"object", Value(AttrType::Object), "", "Object(inputs=0)"},
        {"empty buffer", Value(AttrType::Buffer), "null[0]{}", "Buffer(type=Null, count=0)"},
    };
    for (TextRow& row : rows) {
        EXPECT_EQ(std::string(row.value.serialize().buf()), row.serialized) << row.what;
        EXPECT_EQ(std::string(row.value.describe().buf()), row.described) << row.what;
        row.value.freeString();
    }
    Value unknown;
    unknown.type = static_cast<AttrType>(42);
    EXPECT_EQ(std::string(unknown.describe().buf()), "Unknown attr type");
}

TEST(ValueText, VectorText) {
    const double v3[3] = {1, 0.5, 2};
    EXPECT_EQ(std::string(hl::korvel_sdk::impl::vectorText(v3, 3).buf()), "1 0.5 2");
    double m4[16];
    for (int k = 0; k < 16; ++k) m4[k] = k;
    const std::string text = hl::korvel_sdk::impl::vectorText(m4, 16).buf();
    EXPECT_EQ(countOf(text, " "), 15);
    EXPECT_EQ(text.back(), '5');
}

TEST(ValueText, TypeNames) {
    EXPECT_STREQ(attrTypeName(AttrType::Null), "Null");
    EXPECT_STREQ(attrTypeName(AttrType::Int), "Int");
    EXPECT_STREQ(attrTypeName(AttrType::Object), "Object");
    EXPECT_STREQ(attrTypeName(static_cast<AttrType>(19)), "<unknown>");
    EXPECT_STREQ(hl::dataTypeName(static_cast<hl::DataType>(12)), "Ptr");
    EXPECT_STREQ(hl::dataTypeName(static_cast<hl::DataType>(59)), "ColorRef");
    EXPECT_STREQ(hl::dataTypeName(static_cast<hl::DataType>(60)), "<unknown>");
}

TEST(ValueHash, BuffersAndNodes) {
    float data[3] = {1, 2, 3};
    Value a(AttrType::Buffer);
    a.w[0] = reinterpret_cast<uint64_t>(data);
    a.w[1] = 3;
    a.w[2] = sizeof(data);
    a.w[3] = static_cast<uint32_t>(hl::DataType::Float);
    Value b = a;
    b.w[4] = 4;  // another offset
    const hl::StringVector none;
    EXPECT_EQ(a.hash(none), Value(a).hash(none));
    EXPECT_NE(a.hash(none), b.hash(none));

    // Two nodes with the same id hash alike by identity, apart by content.
    auto* n1 = new hl::korvel_sdk::impl::Node(nullptr, hl::String("t"), hl::String("same"));
    auto* n2 = new hl::korvel_sdk::impl::Node(nullptr, hl::String("t"), hl::String("same"));
    n2->createInput(hl::String("x"), AttrType::Int)->setInt(5);
    Value r1(AttrType::Node), r2(AttrType::Node);
    r1.w[0] = reinterpret_cast<uint64_t>(static_cast<hl::korvel_sdk::interfaces::INode*>(n1));
    r2.w[0] = reinterpret_cast<uint64_t>(static_cast<hl::korvel_sdk::interfaces::INode*>(n2));
    EXPECT_EQ(r1.hash(none), r2.hash(none));
    hl::StringVector some;
    some.push_back(hl::String("unrelated"));
    EXPECT_NE(r1.hash(some), r2.hash(some));
    EXPECT_NE(Value::fromReal(1).hash(none), Value::fromInt(1).hash(none));
    n1->decRef();
    n2->decRef();
}

}  // namespace
}  // namespace korvel_test
