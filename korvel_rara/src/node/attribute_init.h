#pragma once

// A node type's initialize() as data: the generated rows of its attributes in creation order
// and its affects pairs, made by one routine with the factory's calls in the rows' order.

#include <cstdint>

#include "node/attribute_table.h"
#include "node/compound_input.h"
#include "node/surface_shader.h"
#include "node_info.h"
#include "rara/MStatus.h"

namespace hl::korvel_rara::nodes {

enum class AttrKind : uint8_t {
    Float,
    Int,
    Bool,
    String,
    EnumString,
    EnumInt,
    EnumFloat,
    Color,
    Vec2,
    Vec3,
    Vec4,
    Message,
    Compound,
    Xform,
    RotationScale
};

/// One top-level attribute. Compound children are made by the compound's builder.
struct AttributeRow {
    const char* name;
    const char* niceName;
    AttrKind kind;
    bool isInput;
    bool isArray;
    double value[4];             ///< default: one number or the components
    double limits[4];            ///< min, max, soft min, soft max of a float
    int64_t intLimits[4];        ///< the same of an int, beyond 32 bits where the input says so
    const char* text;            ///< default of a string
    const char* valuesFunction;  ///< the node library's values function of a string, or null
    int enumValues;              ///< first value in the text (enum string) or number pool, -1: none
    int enumLabels;              ///< first label in the text pool
    int enumCount;
    ChildrenBuilder builder;  ///< a compound's children
};

/// "from" changes "to".
struct AffectsPair {
    const char* from;
    const char* to;
    int line;
};

struct EnumPools {
    const char* const* texts;
    const double* numbers;
};

struct TypeRows {
    const AttributeRow* rows;
    int count;
    const AffectsPair* pairs;
    int pairCount;
    int surfaceShaderAt;  ///< rows made before the surface-shader attributes; -1: none
    const char* surfaceOutput;  ///< the colour output handed to them ("outNormal" of flakes)
    const char* file;     ///< the generated file, for the failure reports
    int line;
    bool xformParts = false;  ///< the table also holds an xform's position and rotation inputs
};

/// Empties the table, then makes the type's attributes: each row through its kind's factory
/// (compounds through the compound routine and their builder), stored under its long name; the
/// surface-shader attributes at their place with the type's "outColor"; then the pairs. A failed
/// pair or surface-shader set-up is reported with the generated file and line and the next goes
/// on. Always success: a type with missing attributes still registers.
MStatus initializeAttributes(const TypeRows& type, const EnumPools& pools, NodeInfo& (*info)(),
                             AttributeTable& table, SurfaceShaderAttrs* surface);

}  // namespace hl::korvel_rara::nodes
