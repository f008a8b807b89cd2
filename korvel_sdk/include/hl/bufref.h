#pragma once

#include <cstdint>

#include "hl/export.h"

namespace hl {

/// Element types a typed buffer can hold. The values are stored in files: never renumber.
enum class DataType : int32_t {
    Null,
    Bool,
    Char,
    Byte,
    Int16,
    Int32,
    Int64,
    UInt16,
    UInt32,
    UInt64,
    Float,
    Double,
    Ptr,
    Vec2f,
    Vec2d,
    Vec2i,
    Vec2u,
    Vec3f,
    Vec3d,
    Vec3i,
    Vec3u,
    Vec4f,
    Vec4d,
    Vec4i,
    Vec4u,
    Pos2f,
    Pos2d,
    Pos2i,
    Pos3f,
    Pos3d,
    Pos3i,
    Quatf,
    Quatd,
    Rgbf,
    Rgbd,
    Rgb8,
    Rgbaf,
    Rgbad,
    Rgba8,
    Mat3f,
    Mat3d,
    Mat3i,
    Mat4f,
    Mat4d,
    Mat4i,
    Xformf,
    Xformd,
    Xformi,
    Aabbf,
    Aabbd,
    Aabbi,
    Obbf,
    Obbd,
    Obbi,
    Hsvf,
    Hsvd,
    Hslf,
    Hsld,
    Argb8,
    ColorRef,
};

/// Number of DataType values; every value at or beyond it is unknown.
inline constexpr int32_t kDataTypeCount = 60;

namespace detail {

struct DataTypeInfo {
    const char* name;
    DataType elemType;
    uint8_t elemSize;
    uint8_t size;
};

// clang-format off
inline constexpr DataTypeInfo kDataTypeInfo[kDataTypeCount] = {
    {"Null", DataType::Null, 0, 8},       {"Bool", DataType::Bool, 1, 1},
    {"Char", DataType::Char, 1, 1},       {"Byte", DataType::Byte, 1, 1},
    {"Int16", DataType::Int16, 2, 2},     {"Int32", DataType::Int32, 4, 4},
    {"Int64", DataType::Int64, 8, 8},     {"UInt16", DataType::UInt16, 2, 2},
    {"UInt32", DataType::UInt32, 4, 4},   {"UInt64", DataType::UInt64, 8, 8},
    {"Float", DataType::Float, 4, 4},     {"Double", DataType::Double, 8, 8},
    {"Ptr", DataType::Ptr, 8, 8},
    {"Vec2f", DataType::Float, 4, 8},     {"Vec2d", DataType::Double, 8, 16},
    {"Vec2i", DataType::Int32, 4, 8},     {"Vec2u", DataType::UInt32, 4, 8},
    {"Vec3f", DataType::Float, 4, 12},    {"Vec3d", DataType::Double, 8, 24},
    {"Vec3i", DataType::Int32, 4, 12},    {"Vec3u", DataType::UInt32, 4, 12},
    {"Vec4f", DataType::Float, 4, 16},    {"Vec4d", DataType::Double, 8, 32},
    {"Vec4i", DataType::Int32, 4, 16},    {"Vec4u", DataType::UInt32, 4, 16},
    {"Pos2f", DataType::Float, 4, 8},     {"Pos2d", DataType::Double, 8, 16},
    {"Pos2i", DataType::Int32, 4, 8},     {"Pos3f", DataType::Float, 4, 12},
    {"Pos3d", DataType::Double, 8, 24},   {"Pos3i", DataType::Int32, 4, 12},
    {"Quatf", DataType::Float, 4, 16},    {"Quatd", DataType::Double, 8, 32},
    {"Rgbf", DataType::Float, 4, 12},     {"Rgbd", DataType::Double, 8, 24},
    {"Rgb8", DataType::Byte, 1, 3},       {"Rgbaf", DataType::Float, 4, 16},
    {"Rgbad", DataType::Double, 8, 32},   {"Rgba8", DataType::Byte, 1, 4},
    {"Mat3f", DataType::Float, 4, 36},    {"Mat3d", DataType::Double, 8, 72},
    {"Mat3i", DataType::Int32, 4, 36},    {"Mat4f", DataType::Float, 4, 64},
    {"Mat4d", DataType::Double, 8, 128},  {"Mat4i", DataType::Int32, 4, 64},
    {"Xformf", DataType::Float, 4, 40},   {"Xformd", DataType::Double, 8, 80},
    {"Xformi", DataType::Int32, 4, 40},   {"Aabbf", DataType::Float, 4, 24},
    {"Aabbd", DataType::Double, 8, 48},   {"Aabbi", DataType::Int32, 4, 24},
    {"Obbf", DataType::Float, 4, 76},     {"Obbd", DataType::Double, 8, 152},
    {"Obbi", DataType::Int32, 4, 76},     {"Hsvf", DataType::Float, 4, 12},
    {"Hsvd", DataType::Double, 8, 24},    {"Hslf", DataType::Float, 4, 12},
    {"Hsld", DataType::Double, 8, 24},    {"Argb8", DataType::Byte, 1, 4},
    {"ColorRef", DataType::Byte, 1, 4},
};
// clang-format on

inline constexpr bool inDataTypeTable(DataType t) {
    const int32_t i = static_cast<int32_t>(t);
    return i >= 0 && i < kDataTypeCount;
}

inline constexpr const DataTypeInfo* dataTypeInfo(DataType t) {
    return inDataTypeTable(t) ? &kDataTypeInfo[static_cast<int32_t>(t)] : nullptr;
}

}  // namespace detail

// The constexpr readers index the table instead of testing a pointer from dataTypeInfo: under
// -fsanitize=undefined, GCC's null check makes that test non-constant and static_asserts on
// these sizes stop compiling.

/// Bytes of one element; 0 for an unknown type.
inline constexpr uint64_t typeSize(DataType t) {
    return detail::inDataTypeTable(t) ? detail::kDataTypeInfo[static_cast<int32_t>(t)].size : 0;
}

/// Bytes of one component; 0 for `Null` and unknown types.
inline constexpr uint64_t typeElemSize(DataType t) {
    return detail::inDataTypeTable(t) ? detail::kDataTypeInfo[static_cast<int32_t>(t)].elemSize : 0;
}

/// Components per element; 0 where the component size is 0.
inline constexpr uint64_t typeElemCount(DataType t) {
    return typeElemSize(t) ? typeSize(t) / typeElemSize(t) : 0;
}

/// Type of one component; `Null` for unknown types.
inline constexpr DataType typeElemType(DataType t) {
    return detail::inDataTypeTable(t) ? detail::kDataTypeInfo[static_cast<int32_t>(t)].elemType
                                      : DataType::Null;
}

/// The type's name as messages and files spell it; "<unknown>" outside the table.
inline constexpr const char* dataTypeName(DataType t) {
    return detail::inDataTypeTable(t) ? detail::kDataTypeInfo[static_cast<int32_t>(t)].name
                                      : "<unknown>";
}

/// Non-owning description of a typed element buffer. Element i starts at
/// ptr + offset + i * (stride ? stride : typeSize()); `offset` is always in bytes.
struct HL_API BufRef {
    void* ptr = nullptr;
    DataType type = DataType::Null;
    uint64_t count = 0;
    uint64_t stride = 0;         ///< 0 means packed (typeSize)
    uint64_t offset = 0;         ///< bytes from ptr to the first element
    bool takeOwnership = false;  ///< a receiver that keeps the buffer adopts it

    uint64_t typeSize() const { return hl::typeSize(type); }
    uint64_t typeElemSize() const { return hl::typeElemSize(type); }

    /// The same memory viewed as Vec3f elements (bytes reinterpreted, nothing converted).
    /// 12-byte types of 4-byte components keep count and stride; others get stride 12 and
    /// count floor(count * typeSize / 12). `offset` stays in bytes. Never takes ownership.
    BufRef asVec3f() const;
};

/// Checks a description before its contents are read or written. Returns nullptr when it is
/// usable, else the reason ("BufRef 'ptr' is null.", "BufRef 'count' is zero.", ...).
HL_API const char* bufRefError(const BufRef& ref);

}  // namespace hl
