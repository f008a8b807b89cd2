#pragma once

// The rows of the extension groups, generated from korvel_nodes/data/rara_attributes.json into
// extension_rows.cpp at build time.

namespace hl::korvel_rara {

enum class ExtensionKind { Bool, Float, Int, Enum, Message, MessageArray, String };

struct ExtensionRow {
    unsigned classes;  ///< bit i: made on the group's class i
    const char* longName;
    const char* niceName;
    ExtensionKind kind;
    double value;      ///< bool, float, int default
    const char* text;  ///< enum default
    double min, max, softMin, softMax;
};

/// The classes of a group, in order, and its rows in creation order; the first row is the
/// sentinel, made on every class.
struct ExtensionRows {
    const char* const* classes;
    int classCount;
    const ExtensionRow* rows;
    int rowCount;
};

extern const ExtensionRows kCameraExtensions;
extern const ExtensionRows kTransformExtensions;
extern const ExtensionRows kMeshExtensions;
extern const ExtensionRows kPrimitiveExtensions;
extern const ExtensionRows kLightExtensions;

}  // namespace hl::korvel_rara
