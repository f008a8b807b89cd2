#include <cmath>
#include <vector>

#include "scene_test_util.h"

namespace korvel_test {
namespace {

// Reads v as type t through the typed reader; the components land in out.
bool readAs(const Value& v, AttrType t, double* out) {
    switch (t) {
        case AttrType::Bool: {
            bool b;
            const bool ok = v.asBool(b);
            out[0] = b ? 1 : 0;
            return ok;
        }
        case AttrType::Int: {
            int64_t i;
            const bool ok = v.asInt(i);
            out[0] = static_cast<double>(i);
            return ok;
        }
        case AttrType::UInt: {
            uint64_t u;
            const bool ok = v.asUInt(u);
            out[0] = static_cast<double>(u);
            return ok;
        }
        case AttrType::Real:
            return v.asReal(out[0]);
#define READ_CASE(Name)                                            \
    case AttrType::Name: {                                         \
        hl::korvel_sdk::Name m;                                    \
        const bool ok = v.as##Name(m);                             \
        std::memcpy(out, &m, sizeof(m));                           \
        return ok;                                                 \
    }
            READ_CASE(Vec2)
            READ_CASE(Vec3)
            READ_CASE(Vec4)
            READ_CASE(Pos2)
            READ_CASE(Pos3)
            READ_CASE(Quat)
            READ_CASE(Rgba)
            READ_CASE(Mat3)
            READ_CASE(Mat4)
#undef READ_CASE
        default:
            return false;
    }
}

struct ReadRow {
    const char* what;
    Value stored;
    AttrType as;
    bool ok;
    std::vector<double> expect;  // components after the read (the neutral value when !ok)
};

constexpr double k255 = 1.0 / 255.0;

TEST(ValueRead, Table) {
    const std::vector<ReadRow> rows = {
        {"real 2.5 as int rounds half away", Value::fromReal(2.5), AttrType::Int, true, {3}},
        {"real -2.5 as int rounds half away", Value::fromReal(-2.5), AttrType::Int, true, {-3}},
        {"real does not read as bool", Value::fromReal(1.0), AttrType::Bool, false, {0}},
        {"int reads as bool", Value::fromInt(7), AttrType::Bool, true, {1}},
        {"bool reads as real", Value::fromBool(true), AttrType::Real, true, {1}},
        {"int -1 reads as uint bits", Value::fromInt(-1), AttrType::UInt, true,
         {18446744073709551615.0}},
        {"vec3 does not read as real", doubles(AttrType::Vec3, {1, 2, 3}), AttrType::Real, false,
         {0}},
        {"vec4 as pos3 divides by w", doubles(AttrType::Vec4, {2, 4, 6, 2}), AttrType::Pos3, true,
         {1, 2, 3}},
        {"vec4 as vec3 drops w", doubles(AttrType::Vec4, {2, 4, 6, 2}), AttrType::Vec3, true,
         {2, 4, 6}},
        {"pos3 as quat", doubles(AttrType::Pos3, {1, 2, 3}), AttrType::Quat, true, {1, 2, 3, 1}},
        {"pos3 as vec4", doubles(AttrType::Pos3, {1, 2, 3}), AttrType::Vec4, true, {1, 2, 3, 1}},
        {"vec3 as vec4", doubles(AttrType::Vec3, {1, 2, 3}), AttrType::Vec4, true, {1, 2, 3, 0}},
        {"real as vec2", Value::fromReal(4), AttrType::Vec2, true, {4, 4}},
        {"real as quat", Value::fromReal(4), AttrType::Quat, true, {4, 4, 4, 1}},
        {"vec2 as vec3", doubles(AttrType::Vec2, {1, 2}), AttrType::Vec3, true, {1, 2, 0}},
        {"rgba as quat", doubles(AttrType::Rgba, {0.1, 0.2, 0.3, 0.5}), AttrType::Quat, true,
         {0.1, 0.2, 0.3, 1}},
        {"string does not read as vec3", Value(AttrType::String), AttrType::Vec3, false,
         {0, 0, 0}},
        {"failed quat read gives identity", Value(AttrType::Mat3), AttrType::Quat, false,
         {0, 0, 0, 1}},
        // Colours: alpha stays 1 unless the source gave one; 0-255 sources are scaled.
        {"real 128 as rgba", Value::fromReal(128), AttrType::Rgba, true,
         {128 * k255, 128 * k255, 128 * k255, 1}},
        {"real 0.5 as rgba", Value::fromReal(0.5), AttrType::Rgba, true, {0.5, 0.5, 0.5, 1}},
        {"vec3 0-255 as rgba", doubles(AttrType::Vec3, {255, 128, 0}), AttrType::Rgba, true,
         {1, 128 * k255, 0, 1}},
        {"vec3 0-1 as rgba", doubles(AttrType::Vec3, {1, 0.5, 0}), AttrType::Rgba, true,
         {1, 0.5, 0, 1}},
        {"vec2 0-255 as rgba", doubles(AttrType::Vec2, {255, 51}), AttrType::Rgba, true,
         {1, 0.2, 0, 1}},
        {"vec4 0-255 with alpha 255", doubles(AttrType::Vec4, {255, 0, 0, 255}), AttrType::Rgba,
         true, {1, 0, 0, 1}},
        {"vec4 0-255 with alpha 1", doubles(AttrType::Vec4, {255, 0, 0, 1}), AttrType::Rgba, true,
         {1, 0, 0, 1}},
        {"quat 0-1 unchanged", doubles(AttrType::Quat, {0.2, 0.4, 0.6, 0.5}), AttrType::Rgba,
         true, {0.2, 0.4, 0.6, 0.5}},
        {"rgba above 1 unchanged", doubles(AttrType::Rgba, {2, 3, 4, 5}), AttrType::Rgba, true,
         {2, 3, 4, 5}},
        {"failed rgba read is opaque black", Value::fromInt(1), AttrType::Rgba, false,
         {0, 0, 0, 1}},
    };
    for (const ReadRow& row : rows) {
        double out[16] = {};
        EXPECT_EQ(readAs(row.stored, row.as, out), row.ok) << row.what;
        for (size_t k = 0; k < row.expect.size(); ++k)
            EXPECT_NEAR(out[k], row.expect[k], 1e-12) << row.what << " component " << k;
    }
}

TEST(ValueRead, MatricesEmbedAndExtract) {
    Value m3(AttrType::Mat3);
    for (int k = 0; k < 9; ++k) m3.d[k] = k + 1;
    hl::korvel_sdk::Mat4 m4;
    ASSERT_TRUE(m3.asMat4(m4));
    const double expect4[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(comps(m4)[k], expect4[k]) << k;

    const Value back = Value::fromMath(AttrType::Mat4, m4);
    hl::korvel_sdk::Mat3 m3b;
    ASSERT_TRUE(back.asMat3(m3b));
    for (int k = 0; k < 9; ++k) EXPECT_EQ(comps(m3b)[k], k + 1);

    hl::korvel_sdk::Mat4 failed;
    EXPECT_FALSE(Value::fromReal(1).asMat4(failed));
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(comps(failed)[k], identity[k]);
}

TEST(ValueRead, StringsOwnTheirText) {
    Value v(AttrType::String);
    EXPECT_TRUE(v.setString(hl::String("abc")));
    hl::String out;
    ASSERT_TRUE(v.asString(out));
    EXPECT_EQ(out, hl::String("abc"));
    EXPECT_TRUE(v.setString(hl::String()));
    EXPECT_EQ(v.str(), nullptr);
    ASSERT_TRUE(v.asString(out));
    EXPECT_TRUE(out.isEmpty());
    Value real = Value::fromReal(1);
    EXPECT_FALSE(real.setString(hl::String("x")));
    EXPECT_FALSE(real.freeString());
    EXPECT_EQ(real.d[0], 1.0);
    v.clear();
}

TEST(ValueRead, FallbackForm) {
    const Value v = Value::fromReal(2.5);
    EXPECT_EQ(v.as<int64_t>(&Value::asInt, -7), 3);
    EXPECT_EQ(v.as<bool>(&Value::asBool, true), true);  // unreadable: the fallback
}

}  // namespace
}  // namespace korvel_test
