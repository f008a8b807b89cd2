/*
 * Pins down the size and name of each DataType value, the order in which bufRefError() reports
 * problems, and the layout asVec3f() gives a reinterpreted buffer. The sizes checked first
 * underlie the rest: a zero type size or component size makes a reference invalid, and asVec3f()
 * gets its count from the total bytes divided by 12. The tests keep no shared state and can run in
 * any order.
 */
#include "hl/bufref.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using hl::BufRef;
using hl::DataType;

// One expected row per enum value. Dividing size by elemSize gives the component count, for
// example 152 / 8 = 19 for Obbd.
struct TypeRow {
    const char* name;
    DataType elemType;
    uint64_t elemSize;
    uint64_t size;
};

TEST(DataType, EveryValueHasItsSizesComponentTypeAndName) {
    using D = DataType;
    // Row order is the enum's numeric order, because the loop casts the row index to DataType. A
    // new enum value needs its row at the matching position.
    const TypeRow rows[] = {
        {"Null", D::Null, 0, 8},      {"Bool", D::Bool, 1, 1},      {"Char", D::Char, 1, 1},
        {"Byte", D::Byte, 1, 1},      {"Int16", D::Int16, 2, 2},    {"Int32", D::Int32, 4, 4},
        {"Int64", D::Int64, 8, 8},    {"UInt16", D::UInt16, 2, 2},  {"UInt32", D::UInt32, 4, 4},
        {"UInt64", D::UInt64, 8, 8},  {"Float", D::Float, 4, 4},    {"Double", D::Double, 8, 8},
        {"Ptr", D::Ptr, 8, 8},        {"Vec2f", D::Float, 4, 8},    {"Vec2d", D::Double, 8, 16},
        {"Vec2i", D::Int32, 4, 8},    {"Vec2u", D::UInt32, 4, 8},   {"Vec3f", D::Float, 4, 12},
        {"Vec3d", D::Double, 8, 24},  {"Vec3i", D::Int32, 4, 12},   {"Vec3u", D::UInt32, 4, 12},
        {"Vec4f", D::Float, 4, 16},   {"Vec4d", D::Double, 8, 32},  {"Vec4i", D::Int32, 4, 16},
        {"Vec4u", D::UInt32, 4, 16},  {"Pos2f", D::Float, 4, 8},    {"Pos2d", D::Double, 8, 16},
        {"Pos2i", D::Int32, 4, 8},    {"Pos3f", D::Float, 4, 12},   {"Pos3d", D::Double, 8, 24},
        {"Pos3i", D::Int32, 4, 12},   {"Quatf", D::Float, 4, 16},   {"Quatd", D::Double, 8, 32},
        {"Rgbf", D::Float, 4, 12},    {"Rgbd", D::Double, 8, 24},   {"Rgb8", D::Byte, 1, 3},
        {"Rgbaf", D::Float, 4, 16},   {"Rgbad", D::Double, 8, 32},  {"Rgba8", D::Byte, 1, 4},
        {"Mat3f", D::Float, 4, 36},   {"Mat3d", D::Double, 8, 72},  {"Mat3i", D::Int32, 4, 36},
        {"Mat4f", D::Float, 4, 64},   {"Mat4d", D::Double, 8, 128}, {"Mat4i", D::Int32, 4, 64},
        {"Xformf", D::Float, 4, 40},  {"Xformd", D::Double, 8, 80}, {"Xformi", D::Int32, 4, 40},
        {"Aabbf", D::Float, 4, 24},   {"Aabbd", D::Double, 8, 48},  {"Aabbi", D::Int32, 4, 24},
        {"Obbf", D::Float, 4, 76},    {"Obbd", D::Double, 8, 152},  {"Obbi", D::Int32, 4, 76},
        {"Hsvf", D::Float, 4, 12},    {"Hsvd", D::Double, 8, 24},   {"Hslf", D::Float, 4, 12},
        {"Hsld", D::Double, 8, 24},   {"Argb8", D::Byte, 1, 4},     {"ColorRef", D::Byte, 1, 4},
        {"<unknown>", D::Null, 0, 0},
    };
    // Ties the table to the loop bound: indices 0 to 60, the last being the unknown type with both
    // sizes zero.
    static_assert(std::size(rows) == 61);
    for (int i = 0; i < 61; ++i) {
        const auto t = static_cast<DataType>(i);
        const TypeRow& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(hl::dataTypeName(t), r.name);
        EXPECT_EQ(hl::typeElemType(t), r.elemType);
        EXPECT_EQ(hl::typeElemSize(t), r.elemSize);
        EXPECT_EQ(hl::typeSize(t), r.size);
        BufRef ref{nullptr, t};
        EXPECT_EQ(ref.typeSize(), r.size);
        EXPECT_EQ(ref.typeElemSize(), r.elemSize);
    }
    // Values below the range get the same name as the one past its end.
    EXPECT_STREQ(hl::dataTypeName(static_cast<DataType>(-1)), "<unknown>");
    EXPECT_EQ(hl::typeElemCount(DataType::Obbd), 19u);
}

TEST(BufRef, ValidityMessagesInCheckOrder) {
    float data[3] = {};
    struct Case {
        BufRef ref;
        const char* error;
    };
    // Several rows break more than one rule, and so fix the order. The first has a null pointer, a
    // zero count and the Null type, yet reports the pointer. Type 60 has both sizes zero and
    // reports typeSize, whereas Null has size 8 and component size 0, so it reaches the last
    // check.
    const Case cases[] = {
        {{nullptr, DataType::Null, 0}, "BufRef 'ptr' is null."},
        {{data, DataType::Float, 0}, "BufRef 'count' is zero."},
        {{data, static_cast<DataType>(60), 3}, "BufRef typeSize is zero."},
        {{data, DataType::Null, 3}, "BufRef typeElemSize is zero."},
        {{data, DataType::Float, 3}, nullptr},
        {{data, DataType::Obbd, 1}, nullptr},
    };
    for (const Case& c : cases) {
        const char* error = hl::bufRefError(c.ref);
        if (c.error) {
            EXPECT_STREQ(error, c.error);
        } else {
            EXPECT_EQ(error, nullptr) << error;
        }
    }
}

TEST(BufRef, AsVec3fReinterpretsTheElements) {
    float data[12] = {};
    // The fields are pointer, type, count, stride, offset and ownership. Nine floats are 36 bytes,
    // hence three Vec3f; the stride of 0 comes back as an explicit 12, and the view does not take
    // over ownership.
    BufRef floats{data, DataType::Float, 9, 0, 0, true};
    BufRef v = floats.asVec3f();
    EXPECT_EQ(v.ptr, data);
    EXPECT_EQ(v.type, DataType::Vec3f);
    EXPECT_EQ(v.count, 3u);
    EXPECT_EQ(v.stride, 12u);
    EXPECT_FALSE(v.takeOwnership);
    // Ten floats are 40 bytes, and 40 / 12 rounds down to 3, so the leftover float is dropped.
    floats.count = 10;
    EXPECT_EQ(floats.asVec3f().count, 3u);

    // 12-byte elements of 4-byte components keep their layout.
    BufRef pos{data, DataType::Pos3f, 2, 16, 4, false};
    BufRef p = pos.asVec3f();
    // The stride of 16 leaves 4 bytes between elements, so count and stride must pass through
    // unchanged rather than be worked out from packed bytes.
    EXPECT_EQ(p.count, 2u);
    EXPECT_EQ(p.stride, 16u);
    EXPECT_EQ(p.offset, 4u);
    EXPECT_EQ(p.type, DataType::Vec3f);

    // The offset stays in bytes, as every reader takes it.
    BufRef shifted{data, DataType::Float, 6, 0, 12, false};
    // An offset of 12 bytes is not rescaled to 3 floats or 1 vector, and it does not reduce the
    // count: 6 * 4 / 12 = 2.
    EXPECT_EQ(shifted.asVec3f().offset, 12u);
    EXPECT_EQ(shifted.asVec3f().count, 2u);

    // Counts too large for a 64-bit product still divide exactly.
    BufRef huge{data, DataType::Mat4d, uint64_t(1) << 60, 0, 0, false};
    // 2^60 elements of 128 bytes make 2^67 bytes, which wraps in 64 bits. Dividing the count by 12
    // first and scaling quotient and remainder separately gives the same floor without overflow;
    // the remainder is 4, adding 4 * 128 / 12 = 42.
    EXPECT_EQ(huge.asVec3f().count,
              ((uint64_t(1) << 60) / 12) * 128 + ((uint64_t(1) << 60) % 12) * 128 / 12);
}

}  // namespace
