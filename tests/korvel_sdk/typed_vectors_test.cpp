#include "hl/typed_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

using namespace hl::ds;
using hl::BufRef;
using hl::DataType;
namespace m = hl::math;

#define HL_COUNT_ONE(Name, Elem, Code) +1
static_assert(0 HL_DS_TYPED_VECTORS(HL_COUNT_ONE) == 73);
#undef HL_COUNT_ONE

// The unsuffixed classes are their own classes over the double element.
static_assert(!std::is_same_v<Vec3Vector, Vec3dVector>);
static_assert(!std::is_convertible_v<Vec3Vector, Vec3dVector>);
static_assert(std::is_same_v<Vec3Vector::value_type, Vec3dVector::value_type>);
static_assert(std::is_base_of_v<hl::RefersTo<hl::RefCounted>, ByteVector>);

TEST(TypedVectors, EveryClassDescribesItsArray) {
    // One row per class from the same list that declares them.
#define HL_CHECK_CLASS(Name, Elem, Code)                                              \
    {                                                                                 \
        SCOPED_TRACE(#Name);                                                          \
        Name v;                                                                       \
        BufRef empty = v;                                                             \
        EXPECT_EQ(empty.ptr, nullptr);                                                \
        EXPECT_EQ(empty.count, 0u);                                                   \
        v.resize(2);                                                                  \
        BufRef ref = v;                                                               \
        EXPECT_EQ(ref.ptr, static_cast<void*>(v.data()));                             \
        EXPECT_EQ(ref.type, DataType::Code);                                          \
        EXPECT_STREQ(hl::dataTypeName(ref.type), #Code);                              \
        EXPECT_EQ(ref.count, 2u);                                                     \
        EXPECT_EQ(ref.stride, sizeof(Elem));                                          \
        EXPECT_EQ(ref.stride, hl::typeSize(DataType::Code));                          \
        EXPECT_EQ(ref.offset, 0u);                                                    \
        EXPECT_FALSE(ref.takeOwnership);                                              \
        EXPECT_EQ(hl::bufRefError(ref) == nullptr, DataType::Code != DataType::Null); \
    }
    HL_DS_TYPED_VECTORS(HL_CHECK_CLASS)
#undef HL_CHECK_CLASS
    BufRef bools = BoolVector{true, false, true};
    EXPECT_EQ(bools.type, DataType::Bool);
    EXPECT_EQ(bools.count, 3u);
    EXPECT_EQ(bools.stride, 1u);
    Mat4Vector mats;
    mats << m::Mat4::identity() << m::Mat4{};
    BufRef mref = mats;
    EXPECT_EQ(mref.type, DataType::Mat4d);
    EXPECT_EQ(mref.stride, 128u);
    EXPECT_EQ(BufRef(Vec3Vector()).type, BufRef(Vec3dVector()).type);
}

TEST(TypedVectors, HandlesShareOneArray) {
    FloatVector a{1, 2};
    FloatVector b;
    b = a;
    a.push_back(3);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b.data(), a.data());

    FloatVector copy(a);
    FloatVector moved(std::move(copy));
    EXPECT_EQ(copy.size(), 3u);  // a moved-from handle still refers to the array
    moved[0] = 7;
    moved.reserve(0);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 0u);

    FloatVector x{1}, x2 = x;
    FloatVector y{2, 3}, y2 = y;
    x.swap(y);
    EXPECT_EQ(x2.size(), 2u);
    EXPECT_EQ(x2[1], 3.0f);
    EXPECT_EQ(y2.size(), 1u);
    EXPECT_EQ(y2[0], 1.0f);

    Int32Vector chain;
    chain << 1 << 2 << 3;
    EXPECT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], 1);
    EXPECT_EQ(chain[2], 3);
}

TEST(TypedVectors, ReleasingTheLastHandleFreesTheArray) {
    ByteVector a(4, true, 9);
    auto* shared = static_cast<const hl::RefCounted*>(a.impl());
    EXPECT_EQ(shared->refCount(), 1);
    {
        ByteVector b = a, c;
        c = b;
        EXPECT_EQ(shared->refCount(), 3);
    }
    EXPECT_EQ(shared->refCount(), 1);
    EXPECT_EQ(a.find(9), 0);
}

TEST(TypedVectors, SearchUsesEachFamilysEquality) {
    FloatVector f{1.0f, 2.0f};
    EXPECT_EQ(f.find(2.0f), 1);
    EXPECT_EQ(f.find(2.001f), -1);
    EXPECT_EQ(f.find(std::nextafter(2.0f, 3.0f)), -1);  // plain floats are exact

    Vec3fVector v3{{0, 0, 0}, {1, 2, 3}};
    EXPECT_EQ(v3.find({1 + 1e-6f, 2 - 1e-6f, 3 + 1e-6f}), 1);
    EXPECT_EQ(v3.find({1, 2, 3.0001f}), -1);

    Vec3Vector d{{1, 2, 3}};
    EXPECT_TRUE(d.contains({1, 2, 3 + 1e-13}));
    EXPECT_FALSE(d.contains({1, 2, 3 + 1e-11}));

    AabbfVector boxes{{{0, 0, 0}, {1, 1, 1}}};
    EXPECT_FALSE(boxes.contains({{0, 0, 0}, {1, 1, 1.5f}}));
    EXPECT_TRUE(boxes.contains({{0, 0, 0}, {1, 1, 1}}));

    Vec3iVector ints{{1, 2, 3}, {1, 2, 4}, {1, 2, 3}};
    EXPECT_EQ(ints.erase({1, 2, 3}), 2u);
    EXPECT_EQ(ints.size(), 1u);

    int target = 0, other = 0;
    PtrVector ptrs{&other, &target};
    EXPECT_EQ(ptrs.find(&target), 1);
    EXPECT_EQ(BufRef(ptrs).stride, 8u);

    ColorRefVector colors{{0x00ff00ff}};
    EXPECT_FALSE(colors.contains({0x01ff00ff}));
}

TEST(TypedVectors, NullAndBoolFillsWriteWholeBytes) {
    NullVector nulls(3, true, nullptr);
    EXPECT_EQ(nulls.size(), 3u);
    EXPECT_EQ(nulls.find(nullptr), 0);
    const unsigned char zero[24] = {};
    EXPECT_EQ(std::memcmp(nulls.data(), zero, sizeof zero), 0);
    EXPECT_EQ(BufRef(nulls).stride, 8u);

    BoolVector bools(2, true, true);
    bools.resize(4, true, false);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(bools.data());
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);
}

}  // namespace
