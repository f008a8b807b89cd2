/*
 * Turns type names into enum codes and supplies starting values and default steps. Names are
 * searched in fixed tables by exact, case-sensitive comparison, and the code found is cast
 * straight to AttrType or hl::DataType, so a table and its enum have to agree. The name tests and
 * the name conversions run the same search, so a name that passes the test also converts.
 */
#include <cmath>
#include <string_view>

#include "knd_reader.h"
#include "korvel_sdk/impl/value.h"

namespace hl::korvel_sdk::impl {

namespace {

struct NamedCode {
    std::string_view name;
    int32_t code;
};

constexpr NamedCode kAttrTypeNames[] = {
    {"null", 0},  {"bool", 1},  {"int", 2},     {"uint", 3},    {"real", 4},
    {"vec2", 5},  {"vec3", 6},  {"vec4", 7},    {"pos2", 8},    {"pos3", 9},
    {"quat", 10}, {"rgba", 11}, {"mat3", 12},   {"mat4", 13},   {"string", 14},
    {"node", 15}, {"buffer", 16}, {"array", 17}, {"object", 18},
};

constexpr NamedCode kScalarDataTypeNames[] = {
    {"char", 2},    {"byte", 3},    {"int16", 4},   {"int32", 5},  {"int64", 6},
    {"uint16", 7},  {"uint32", 8},  {"uint64", 9},  {"float", 10}, {"double", 11},
};

constexpr NamedCode kVectorDataTypeNames[] = {
    {"vec2f", 13}, {"vec2d", 14}, {"vec2i", 15}, {"vec2u", 16}, {"vec3f", 17}, {"vec3d", 18},
    {"vec3i", 19}, {"vec3u", 20}, {"vec4f", 21}, {"vec4d", 22}, {"vec4i", 23}, {"vec4u", 24},
    {"pos2f", 25}, {"pos2d", 26}, {"pos2i", 27}, {"pos3f", 28}, {"pos3d", 29}, {"pos3i", 30},
    {"quatf", 31}, {"quatd", 32}, {"rgbf", 33},  {"rgbd", 34},  {"rgb8", 35},  {"rgbaf", 36},
    {"rgbad", 37}, {"rgba8", 38}, {"mat3f", 39}, {"mat3d", 40}, {"mat3i", 41}, {"mat4f", 42},
    {"mat4d", 43}, {"mat4i", 44}, {"hsvf", 54},  {"hsvd", 55},  {"hslf", 56},  {"hsld", 57},
};

// Type names are read for every input of every definition: the lengths are compared first.
template <size_t N>
const NamedCode* lookup(const NamedCode (&table)[N], const hl::String& name) {
    const std::string_view text(name.buf(), name.len());
    for (const NamedCode& entry : table)
        if (entry.name == text) return &entry;
    return nullptr;
}

}  // namespace

bool isAttrTypeName(const hl::String& name) { return lookup(kAttrTypeNames, name) != nullptr; }

// An unknown name and the name "null" both give Null; a caller that must tell them apart asks
// isAttrTypeName() first.
AttrType attrTypeFromName(const hl::String& name) {
    const NamedCode* e = lookup(kAttrTypeNames, name);
    return e ? static_cast<AttrType>(e->code) : AttrType::Null;
}

bool isScalarDataTypeName(const hl::String& name) {
    return lookup(kScalarDataTypeNames, name) != nullptr;
}

bool isDataTypeName(const hl::String& name) {
    return isScalarDataTypeName(name) || lookup(kVectorDataTypeNames, name) != nullptr;
}

hl::DataType dataTypeFromName(const hl::String& name) {
    const NamedCode* e = lookup(kScalarDataTypeNames, name);
    if (!e) e = lookup(kVectorDataTypeNames, name);
    return e ? static_cast<hl::DataType>(e->code) : hl::DataType::Null;
}

// By the codes in the name table this is vec2 (5) to rgba (11): quat and rgba count as vectors,
// mat3 (12) and mat4 (13) do not.
bool isVectorAttrType(AttrType t) {
    const auto c = static_cast<uint32_t>(t);
    return c >= 5 && c <= 11;
}

void initValue(Value& value, AttrType type) {
    value = Value(type);
    switch (type) {
        case AttrType::Quat:
        case AttrType::Rgba:
            // The fourth component is w or alpha: 1 makes a quaternion the identity rotation and a
            // colour opaque.
            value.d[3] = 1.0;
            break;
        case AttrType::Mat3:
            value.d[0] = value.d[4] = value.d[8] = 1.0;
            break;
        case AttrType::Mat4:
            // With four values to a row the diagonal entries lie 5 apart; in the 3x3 case they lie
            // 4 apart.
            value.d[0] = value.d[5] = value.d[10] = value.d[15] = 1.0;
            break;
        default:
            break;
    }
}

void defaultStep(double& step, double low, double high) {
    // Only a step that is practically zero is replaced. The first row whose span covers the range
    // wins: 0 to 10 has span 10, passes the rows up to 1 and takes 0.1 from the row of 25.
    if (std::fabs(step) >= 1e-12) return;
    const double span = std::fabs(high - low);
    struct Row {
        double span, step;
    };
    static constexpr Row kSteps[] = {{0.01, 0.0001}, {0.1, 0.001}, {1, 0.01},      {25, 0.1},
                                     {250, 1},       {500, 5},     {1000, 10},     {10000, 100},
                                     {100000, 1000}};
    for (const Row& row : kSteps)
        if (span <= row.span) {
            step = row.step;
            return;
        }
    // Ranges wider than 100000 get a hundredth of their span: 200000 gives 2000.
    step = span * 0.01;
}

}  // namespace hl::korvel_sdk::impl
