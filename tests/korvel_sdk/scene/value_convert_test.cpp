#include <vector>

#include "scene_test_util.h"

namespace korvel_test {
namespace {

struct ConvertRow {
    const char* what;
    Value from;
    AttrType to;
    bool ok;
    bool narrowing;
    std::vector<uint64_t> words;  // payload words of the result (as raw bits)
};

uint64_t bits(double x) {
    uint64_t w;
    std::memcpy(&w, &x, 8);
    return w;
}

TEST(ValueConvert, Table) {
    const std::vector<ConvertRow> rows = {
        {"real 2.5 to int", Value::fromReal(2.5), AttrType::Int, true, true, {3}},
        {"real -2.5 to int", Value::fromReal(-2.5), AttrType::Int, true, true,
         {static_cast<uint64_t>(-3)}},
        {"real 1e19 to uint", Value::fromReal(1e19), AttrType::UInt, true, true,
         {10000000000000000000ULL}},
        {"real 1e19 to int is out of range", Value::fromReal(1e19), AttrType::Int, true, true,
         {0x8000000000000000ULL}},
        {"real 1e20 to uint", Value::fromReal(1e20), AttrType::UInt, true, true,
         {0x8000000000000000ULL}},
        {"real -1 to uint wraps", Value::fromReal(-1), AttrType::UInt, true, true, {~0ULL}},
        {"int -1 to uint keeps bits", Value::fromInt(-1), AttrType::UInt, true, false, {~0ULL}},
        {"uint max to int", Value::fromUInt(~0ULL), AttrType::Int, true, false, {~0ULL}},
        {"uint max to real", Value::fromUInt(~0ULL), AttrType::Real, true, false,
         {bits(18446744073709551616.0)}},
        {"bool to real", Value::fromBool(true), AttrType::Real, true, false, {bits(1.0)}},
        {"bool to int", Value::fromBool(true), AttrType::Int, true, false, {1}},
        {"int to bool narrows", Value::fromInt(5), AttrType::Bool, true, true, {1}},
        {"real does not convert to bool", Value::fromReal(1), AttrType::Bool, false, false, {}},
        {"real to vec3", Value::fromReal(0.5), AttrType::Vec3, true, false,
         {bits(0.5), bits(0.5), bits(0.5)}},
        {"real to rgba fills alpha", Value::fromReal(0.5), AttrType::Rgba, true, false,
         {bits(0.5), bits(0.5), bits(0.5), bits(0.5)}},
        {"vec3 to vec2 narrows", doubles(AttrType::Vec3, {1, 2, 3}), AttrType::Vec2, true, true,
         {bits(1), bits(2)}},
        {"vec3 to rgba copies slots", doubles(AttrType::Vec3, {1, 2, 3}), AttrType::Rgba, true,
         false, {bits(1), bits(2), bits(3), 0}},
        {"vec4 to pos3 narrows", doubles(AttrType::Vec4, {1, 2, 3, 4}), AttrType::Pos3, true,
         true, {bits(1), bits(2), bits(3)}},
        {"vec2 to real refused", doubles(AttrType::Vec2, {1, 2}), AttrType::Real, false, false,
         {}},
        {"mat4 to mat3 narrows", doubles(AttrType::Mat4, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         AttrType::Mat3, true, true, {bits(1), bits(2), bits(3), bits(5), bits(6), bits(7)}},
        {"mat3 to mat4", doubles(AttrType::Mat3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), AttrType::Mat4,
         true, false,
         {bits(1), bits(2), bits(3), 0, bits(4), bits(5), bits(6), 0, bits(7), bits(8), bits(9),
          0, 0, 0, 0, bits(1)}},
        {"string to int refused", Value(AttrType::String), AttrType::Int, false, false, {}},
        {"node to string refused", Value(AttrType::Node), AttrType::String, false, false, {}},
        {"int to string refused", Value::fromInt(1), AttrType::String, false, false, {}},
    };
    for (const ConvertRow& row : rows) {
        Value target(row.to);
        target.w[0] = 0xABCD;  // an untouched target keeps this
        bool narrowing = !row.narrowing;
        EXPECT_EQ(row.from.convertTo(target, &narrowing), row.ok) << row.what;
        EXPECT_EQ(Value::canConvert(row.from.type, row.to), row.ok) << row.what;
        EXPECT_EQ(target.type, row.to) << row.what;
        if (!row.ok) {
            EXPECT_EQ(target.w[0], 0xABCDu) << row.what;
            continue;
        }
        EXPECT_EQ(narrowing, row.narrowing) << row.what;
        for (size_t k = 0; k < row.words.size(); ++k)
            EXPECT_EQ(target.w[k], row.words[k]) << row.what << " word " << k;
    }
}

TEST(ValueConvert, MatrixRoundTripIsExact) {
    const Value m3 = doubles(AttrType::Mat3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Value m4(AttrType::Mat4);
    ASSERT_TRUE(m3.convertTo(m4));
    Value back(AttrType::Mat3);
    ASSERT_TRUE(m4.convertTo(back));
    for (int k = 0; k < 9; ++k) EXPECT_EQ(back.d[k], m3.d[k]);
}

TEST(ValueConvert, EqualTypesCopyTheRecord) {
    const Value a = doubles(AttrType::Vec4, {1, 2, 3, 4});
    Value b(AttrType::Vec4);
    ASSERT_TRUE(a.convertTo(b));
    EXPECT_EQ(std::memcmp(a.w, b.w, sizeof(a.w)), 0);
}

}  // namespace
}  // namespace korvel_test
