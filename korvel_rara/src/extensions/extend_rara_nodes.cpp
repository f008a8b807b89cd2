#include "extensions/extend_rara_nodes.h"

#include <cstring>

#include "hl/log.h"
#include "node/attribute_factory.h"
#include "node_info.h"
#include "rara/MNodeClass.h"
#include "tables/name_tables.h"

namespace hl::korvel_rara {

namespace {

enum class Kind { Bool, Float, Int, Enum, Message, MessageArray, String };

// Which classes of a class-list group a row belongs to.
enum ClassBit : unsigned {
    kAll = 0xffu,
    kPolyPlane = 1u << 0,
    kPolyCube = 1u << 4,
    kPointLight = 1u << 0,
    kSpotLight = 1u << 1,
    kAreaLight = 1u << 2,
    kDirectionalLight = 1u << 3,
};

struct Row {
    unsigned classes;
    const char* longName;
    const char* niceName;
    Kind kind;
    double value;  // bool, float, int default
    const char* text;  // enum default
    double min, max, softMin, softMax;
};

constexpr Row kCameraRows[] = {
    {kAll, "korvelExposureMode", "Mode", Kind::Enum, 0, "both", 0, 0, 0, 0},
    {kAll, "korvelEV", "EV", Kind::Float, 14, nullptr, 1, 30, 5, 15},
    {kAll, "korvelFStop", "fStop", Kind::Float, 5.6, nullptr, 0.0001, 1e11, 1, 32},
    {kAll, "korvelShutter", "Shutter", Kind::Float, 522.45, nullptr, 0.0001, 64000, 20, 200},
    {kAll, "korvelIso", "ISO", Kind::Float, 100, nullptr, 0.00001, 1e8, 100, 1600},
    {kAll, "korvelSharpness", "Sharpness", Kind::Float, 50, nullptr, 0.00001, 100, 0.00001, 100},
    {kAll, "korvelTonemapping", "Tonemapping", Kind::Message, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelBloom", "Apply Bloom", Kind::Enum, 0, "never", 0, 0, 0, 0},
    {kAll, "korvelBloomUniform", "Uniform", Kind::Float, 0.5, nullptr, 0, 1, 0, 1},
    {kAll, "korvelBloomVertical", "Vertical", Kind::Float, 0, nullptr, 0, 1, 0, 1},
    {kAll, "korvelLensType", "Type", Kind::Enum, 0, "thin", 0, 0, 0, 0},
    {kAll, "korvelRadius", "Radius", Kind::Float, 4, nullptr, 0.1, 30, 0.1, 30},
    {kAll, "korvelThickness", "Thickness", Kind::Float, 0.1, nullptr, 0.0001, 20, 0.0001, 20},
    {kAll, "korvelDispersion", "Dispersion", Kind::Bool, 1, nullptr, 0, 0, 0, 0},
    {kAll, "korvelAbbe", "Abbe", Kind::Float, 30, nullptr, 1, 100, 1, 100},
    {kAll, "korvelNaturalVignetting", "Natural", Kind::Float, 0, nullptr, 0, 100, 0, 100},
    {kAll, "korvelOpticalVignetting", "Optical", Kind::Float, 0, nullptr, 0, 400, 0, 100},
    {kAll, "korvelUseFocusDist", "Use Focus Dist.", Kind::Bool, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelFocusDist", "Focus Dist.", Kind::Float, 10, nullptr, 0, 1e9, 1, 100},
    {kAll, "korvelAperture", "Aperture", Kind::Enum, 0, "circular", 0, 0, 0, 0},
    {kAll, "korvelBlades", "Blades", Kind::Int, 6, nullptr, 3, 16, 3, 16},
    {kAll, "korvelRotation", "Rotation", Kind::Float, 60, nullptr, 0, 360, 0, 360},
    {kAll, "korvelDiffraction", "Diffraction", Kind::Enum, 0, "never", 0, 0, 0, 0},
    {kAll, "korvelLensFilters", "Filters", Kind::MessageArray, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelCamera", "Camera", Kind::Message, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelLens", "Lens", Kind::Message, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelSensor", "Sensor", Kind::Message, 0, nullptr, 0, 0, 0, 0},
};

constexpr Row kTransformRows[] = {
    {kAll, "korvelVisibleToCamera", "Visible to Camera", Kind::Bool, 1, nullptr, 0, 0, 0, 0},
    {kAll, "korvelVisibleInReflection", "Visible in Reflection", Kind::Bool, 1, nullptr, 0, 0, 0, 0},
    {kAll, "korvelVisibleInRefraction", "Visible in Refraction", Kind::Bool, 1, nullptr, 0, 0, 0, 0},
    {kAll, "korvelVisibleToIndirect", "Visible to Indirect", Kind::Bool, 1, nullptr, 0, 0, 0, 0},
    {kAll, "korvelCastShadows", "Cast Shadows", Kind::Bool, 1, nullptr, 0, 0, 0, 0},
    {kAll, "dir", "Dir", Kind::String, 0, nullptr, 0, 0, 0, 0},
    {kAll, "file", "File", Kind::String, 0, nullptr, 0, 0, 0, 0},
    {kAll, "ext", "Ext.", Kind::String, 0, nullptr, 0, 0, 0, 0},
};

constexpr Row kMeshRows[] = {
    {kAll, "korvelExportTangents", "Export Tangents", Kind::Bool, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelDisplacement", "Displacement", Kind::Message, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelGrass", "Grass", Kind::Message, 0, nullptr, 0, 0, 0, 0},
    {kAll, "korvelTerminator", "Terminator", Kind::Enum, 0, "smooth", 0, 0, 0, 0},
    {kAll, "korvelNormals", "Normals", Kind::Enum, 0, "smooth", 0, 0, 0, 0},
    {kAll, "korvelSmoothAngle", "Smooth Angle", Kind::Float, 40, nullptr, 0, 180, 0, 180},
    {kAll, "korvelSubdivScheme", "Scheme", Kind::Enum, 0, "catmark", 0, 0, 0, 0},
    {kAll, "korvelSubdivMaxMemory", "Max. Memory", Kind::Int, 128, nullptr, 0, 4096, 0, 256},
    {kAll, "korvelSubdivTesselate", "Tesselate", Kind::Bool, 0, nullptr, 0, 0, 0, 0},
};

const char* const kPrimitiveClasses[] = {"polyPlane", "polySphere", "polyDisc", "polyCylinder",
                                         "polyCube"};
constexpr Row kPrimitiveRows[] = {
    {kAll, "korvelRenderPerfect", "Render Perfect", Kind::Bool, 0, nullptr, 0, 0, 0, 0},
    {kPolyCube, "korvelRounding", "Rounding", Kind::Enum, 0, "relative", 0, 0, 0, 0},
    {kPolyCube, "korvelRadius", "Radius", Kind::Float, 0, nullptr, 0, 1e11, 0, 1},
    {kPolyPlane, "korvelClipPlane", "Render as Clip Plane", Kind::Bool, 0, nullptr, 0, 0, 0, 0},
    {kPolyPlane, "korvelClipPlaneOpaque", "Opaque", Kind::Bool, 0, nullptr, 0, 0, 0, 0},
};

const char* const kLightClasses[] = {"pointLight", "spotLight", "areaLight", "directionalLight",
                                     "aiPhotometricLight"};
constexpr Row kLightRows[] = {
    {kAll, "korvelMultiplier", "Multiplier", Kind::Float, 1, nullptr, 0, 1e11, 0, 10},
    {kAreaLight, "korvelShape", "Shape", Kind::Enum, 0, "rectangle", 0, 0, 0, 0},
    {kAreaLight, "korvelSides", "Sides", Kind::Int, 4, nullptr, 0, 1000, 2, 12},
    {kSpotLight, "korvelRadius", "Radius", Kind::Float, 0, nullptr, 0, 1e6, 0, 100},
    {kDirectionalLight, "korvelSize", "Size", Kind::Float, 1, nullptr, 0, 1e6, 0, 10},
    {kAreaLight | kSpotLight | kDirectionalLight, "korvelOutput", "Output", Kind::Enum, 0,
     "absolute", 0, 0, 0, 0},
    {kAreaLight | kSpotLight, "korvelEmitter", "Emitter Override", Kind::Message, 0, nullptr, 0,
     0, 0, 0},
    {kSpotLight, "korvelIesLight", "IES Light", Kind::Message, 0, nullptr, 0, 0, 0, 0},
};

hl::StringVector tableEntry(const NameListTable& table, const hl::String& attribute) {
    const NameListTable::Entry* e = table.find(attribute);
    return e ? e->value : hl::StringVector();
}

void createRow(const Row& row, MNodeClass& nodeClass) {
    using namespace nodes;
    NodeInfo scratch;  // no type name: nothing is recorded in a node type's record
    const MString name(row.longName), nice(row.niceName);
    switch (row.kind) {
        case Kind::Bool:
            createBoolAttr(scratch, name, nice, MObject(), true, false, &nodeClass, row.value != 0);
            break;
        case Kind::Float:
            createFloatAttr(scratch, name, nice, MObject(), true, false, &nodeClass, row.value,
                            row.min, row.max, row.softMin, row.softMax);
            break;
        case Kind::Int:
            createIntAttr(scratch, name, nice, MObject(), true, false, &nodeClass,
                          int64_t(row.value), int64_t(row.min), int64_t(row.max),
                          int64_t(row.softMin), int64_t(row.softMax));
            break;
        case Kind::Enum: {
            Labels values, labels;
            for (const hl::String& v : extensionEnumValues(row.longName)) values.push_back(v);
            for (const hl::String& l : extensionEnumLabels(row.longName)) labels.push_back(l);
            createEnumStringAttr(scratch, name, nice, MObject(), true, false, &nodeClass,
                                 row.text, values, labels);
            break;
        }
        case Kind::Message:
        case Kind::MessageArray:
            createMessageAttr(scratch, name, nice, MObject(), true,
                              row.kind == Kind::MessageArray, &nodeClass);
            break;
        case Kind::String:
            createStringAttr(scratch, name, nice, MObject(), true, false, &nodeClass, MString(""));
            break;
    }
}

template <size_t N>
MStatus extendClass(const char* className, const Row (&rows)[N]) {
    MNodeClass nodeClass{MString(className)};
    if (nodeClass.typeName() != MString(className)) {
        hl::logError("Cannot extend class '%s'.", className);
        return MStatus(MS::kFailure);
    }
    if (nodeClass.hasAttribute(MString(rows[0].longName))) return MStatus(MS::kSuccess);
    for (const Row& row : rows) createRow(row, nodeClass);
    return MStatus(MS::kSuccess);
}

template <size_t C, size_t N>
MStatus extendClassList(const char* const (&classes)[C], const Row (&rows)[N]) {
    for (size_t c = 0; c < C; ++c) {
        MNodeClass nodeClass{MString(classes[c])};
        if (nodeClass.typeName() != MString(classes[c])) {
            hl::logError("Cannot extend class '%s'", classes[c]);
            continue;
        }
        if (nodeClass.hasAttribute(MString(rows[0].longName))) continue;
        for (const Row& row : rows) {
            if (row.classes & (1u << c)) createRow(row, nodeClass);
        }
    }
    return MStatus(MS::kSuccess);
}

}  // namespace

MStatus extendCamera() { return extendClass("camera", kCameraRows); }
MStatus extendTransform() { return extendClass("transform", kTransformRows); }
MStatus extendMesh() { return extendClass("mesh", kMeshRows); }
MStatus extendPrimitives() { return extendClassList(kPrimitiveClasses, kPrimitiveRows); }
MStatus extendLights() { return extendClassList(kLightClasses, kLightRows); }

MStatus runExtensionGroups(const ExtensionGroup* groups, int count) {
    MStatus result(MS::kSuccess);
    for (int i = 0; i < count; ++i) {
        const MStatus status = groups[i].extend();
        if (status == MS::kSuccess) continue;
        hl::logError("%s", groups[i].failure);
        status.pAPIerror(__FILE__, __LINE__);
        result = status;
    }
    return result;
}

MStatus extendRaraNodes() {
    static const ExtensionGroup groups[] = {
        {extendCamera, "Failed to extend Rara camera with Korvel attributes."},
        {extendTransform, "Failed to extend Rara transform with Korvel attributes."},
        {extendMesh, "Failed to extend Rara mesh with Korvel attributes."},
        {extendPrimitives, "Failed to extend Rara primitives with Korvel attributes."},
        {extendLights, "Failed to extend Rara lights with Korvel attributes."},
    };
    return runExtensionGroups(groups, 5);
}

hl::StringVector extensionEnumValues(const hl::String& attribute) {
    return tableEntry(EnumValueTable, attribute);
}
hl::StringVector extensionEnumLabels(const hl::String& attribute) {
    return tableEntry(EnumLabelTable, attribute);
}
hl::StringVector extensionAttrAccepts(const hl::String& attribute) {
    return tableEntry(AcceptedTypeTable, attribute);
}

}  // namespace hl::korvel_rara
