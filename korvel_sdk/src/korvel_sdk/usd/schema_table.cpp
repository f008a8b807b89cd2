/*
 * Answers questions about built-in schemas by linear search over constant tables of bases,
 * attributes with fallbacks, and relationships. Type queries climb from a name to its base until
 * the base is empty. Attribute queries first turn a type and its API schemas into an ordered list
 * with schemaChain, then search the attribute table in that order, so the order decides which row
 * wins when two schemas define the same name.
 */
#include "korvel_sdk/usd/schema_table.h"

#include <algorithm>

namespace hl::korvel_sdk::usd {

namespace {

// One step of the inheritance climb. An empty base ends it, so the table must stay free of cycles:
// a type that led back to itself would keep the loops over schemaBase running forever.
struct SchemaEntry {
    std::string_view name;
    std::string_view base;
};

// Typed schemas of the geometry, shading, lighting and render domains, with their bases as the
// published schema reference lists them.
constexpr SchemaEntry kSchemas[] = {
    {"Typed", ""},
    {"Imageable", "Typed"},
    {"Xformable", "Imageable"},
    {"Boundable", "Xformable"},
    {"Gprim", "Boundable"},
    {"PointBased", "Gprim"},
    {"Xform", "Xformable"},
    {"Scope", "Imageable"},
    {"Mesh", "PointBased"},
    {"Cube", "Gprim"},
    {"Sphere", "Gprim"},
    {"Cylinder", "Gprim"},
    {"Capsule", "Gprim"},
    {"Cone", "Gprim"},
    {"Plane", "Gprim"},
    {"PointInstancer", "Boundable"},
    {"Camera", "Xformable"},
    {"GeomSubset", "Typed"},
    {"Shader", "Typed"},
    {"NodeGraph", "Typed"},
    {"Material", "NodeGraph"},
    {"BoundableLightBase", "Boundable"},
    {"NonboundableLightBase", "Xformable"},
    {"DiskLight", "BoundableLightBase"},
    {"RectLight", "BoundableLightBase"},
    {"SphereLight", "BoundableLightBase"},
    {"CylinderLight", "BoundableLightBase"},
    {"PortalLight", "BoundableLightBase"},
    {"DistantLight", "NonboundableLightBase"},
    {"DomeLight", "NonboundableLightBase"},
    {"DomeLight_1", "NonboundableLightBase"},
    {"GeometryLight", "NonboundableLightBase"},
    {"RenderSettingsBase", "Typed"},
    {"RenderSettings", "RenderSettingsBase"},
    {"RenderProduct", "RenderSettingsBase"},
    {"RenderVar", "Typed"},
};

// Null for a name outside the table; schemaBase turns that into an empty base, so a climb from an
// unknown type stops after one step.
const SchemaEntry* findSchema(std::string_view name) {
    for (const SchemaEntry& e : kSchemas) {
        if (e.name == name) return &e;
    }
    return nullptr;
}


// Built-in attributes and their fallback values. Data taken from the published USD schema
// reference (openusd.org API documentation: the UsdGeom, UsdShade, UsdLux and UsdRender schema
// classes, each attribute's "C++ Type", "Usd Type" and "Fallback Value"). Light attributes carry
// their "inputs:" names; the API schemas LightAPI and ShapingAPI are listed like types.
const std::vector<SchemaAttribute>& schemaAttributes() {
    static const std::vector<SchemaAttribute> table = [] {
        // Built once, on the first call, and constant afterwards, so pointers to its rows stay
        // good until static destruction. A fallback of {} is an empty Value, meaning no fallback,
        // while Array<int64_t>{} is a real fallback that happens to hold no elements. A row takes
        // effect only if its schema name can turn up in schemaChain, as a type, a base or an API.
        return std::vector<SchemaAttribute>{
            {"Imageable", "visibility", "token", Token("inherited")},
            {"Imageable", "purpose", "token", Token("default")},
            {"Xformable", "xformOpOrder", "token[]", {}},
            {"Gprim", "orientation", "token", Token("rightHanded")},
            {"Gprim", "doubleSided", "bool", false},
            {"Gprim", "primvars:displayColor", "color3f[]", {}},
            {"PointBased", "points", "point3f[]", {}},
            {"PointBased", "normals", "normal3f[]", {}},
            {"Mesh", "faceVertexIndices", "int[]", {}},
            {"Mesh", "faceVertexCounts", "int[]", {}},
            {"Mesh", "subdivisionScheme", "token", Token("catmullClark")},
            {"Mesh", "interpolateBoundary", "token", Token("edgeAndCorner")},
            {"Mesh", "faceVaryingLinearInterpolation", "token", Token("cornersPlus1")},
            {"Mesh", "triangleSubdivisionRule", "token", Token("catmullClark")},
            {"Cube", "size", "double", 2.0},
            {"Sphere", "radius", "double", 1.0},
            {"Cylinder", "radius", "double", 1.0},
            {"Cylinder", "height", "double", 2.0},
            {"Cylinder", "axis", "token", Token("Z")},
            {"Capsule", "radius", "double", 0.5},
            {"Capsule", "height", "double", 1.0},
            {"Capsule", "axis", "token", Token("Z")},
            {"Cone", "radius", "double", 1.0},
            {"Cone", "height", "double", 2.0},
            {"Cone", "axis", "token", Token("Z")},
            {"Plane", "width", "double", 2.0},
            {"Plane", "length", "double", 2.0},
            {"Plane", "axis", "token", Token("Z")},
            {"PointInstancer", "protoIndices", "int[]", {}},
            {"PointInstancer", "ids", "int64[]", {}},
            {"PointInstancer", "positions", "point3f[]", {}},
            {"PointInstancer", "orientations", "quath[]", {}},
            {"PointInstancer", "orientationsf", "quatf[]", {}},
            {"PointInstancer", "scales", "float3[]", {}},
            {"PointInstancer", "invisibleIds", "int64[]", Array<int64_t>{}},
            {"Camera", "projection", "token", Token("perspective")},
            {"Camera", "focalLength", "float", 50.0f},
            {"Camera", "horizontalAperture", "float", 20.955f},
            {"Camera", "verticalAperture", "float", 15.2908f},
            {"Camera", "horizontalApertureOffset", "float", 0.0f},
            {"Camera", "verticalApertureOffset", "float", 0.0f},
            {"Camera", "fStop", "float", 0.0f},
            {"Camera", "focusDistance", "float", 0.0f},
            {"Camera", "clippingRange", "float2", Vec2f{{1.0f, 1000000.0f}}},
            {"GeomSubset", "elementType", "token", Token("face")},
            {"GeomSubset", "familyName", "token", Token("")},
            {"GeomSubset", "indices", "int[]", Array<int32_t>{}},
            {"Shader", "info:id", "token", {}},
            {"Shader", "info:implementationSource", "token", Token("id")},
            {"LightAPI", "inputs:intensity", "float", 1.0f},
            {"LightAPI", "inputs:exposure", "float", 0.0f},
            {"LightAPI", "inputs:color", "color3f", Vec3f{{1.0f, 1.0f, 1.0f}}},
            {"LightAPI", "inputs:enableColorTemperature", "bool", false},
            {"LightAPI", "inputs:colorTemperature", "float", 6500.0f},
            {"LightAPI", "inputs:normalize", "bool", false},
            {"LightAPI", "inputs:diffuse", "float", 1.0f},
            {"LightAPI", "inputs:specular", "float", 1.0f},
            {"DistantLight", "inputs:intensity", "float", 50000.0f},
            {"DistantLight", "inputs:angle", "float", 0.53f},
            {"DiskLight", "inputs:radius", "float", 0.5f},
            {"SphereLight", "inputs:radius", "float", 0.5f},
            {"SphereLight", "treatAsPoint", "bool", false},
            {"CylinderLight", "inputs:radius", "float", 0.5f},
            {"CylinderLight", "inputs:length", "float", 1.0f},
            {"CylinderLight", "treatAsLine", "bool", false},
            {"RectLight", "inputs:width", "float", 1.0f},
            {"RectLight", "inputs:height", "float", 1.0f},
            {"RectLight", "inputs:texture:file", "asset", {}},
            {"DomeLight", "inputs:texture:file", "asset", {}},
            {"DomeLight", "inputs:texture:format", "token", Token("automatic")},
            {"DomeLight_1", "inputs:texture:file", "asset", {}},
            {"DomeLight_1", "inputs:texture:format", "token", Token("automatic")},
            {"ShapingAPI", "inputs:shaping:cone:angle", "float", 90.0f},
            {"ShapingAPI", "inputs:shaping:cone:softness", "float", 0.0f},
            {"ShapingAPI", "inputs:shaping:focus", "float", 0.0f},
            {"ShapingAPI", "inputs:shaping:ies:file", "asset", {}},
            {"ShapingAPI", "inputs:shaping:ies:angleScale", "float", 0.0f},
            {"ShapingAPI", "inputs:shaping:ies:normalize", "bool", false},
            {"RenderSettingsBase", "resolution", "int2", Vec2i{{1920, 1080}}},
            {"RenderSettingsBase", "pixelAspectRatio", "float", 1.0f},
            {"RenderSettingsBase", "aspectRatioConformPolicy", "token",
             Token("expandAperture")},
            {"RenderSettingsBase", "dataWindowNDC", "float4", Vec4f{{0.0f, 0.0f, 1.0f, 1.0f}}},
            {"RenderSettingsBase", "disableMotionBlur", "bool", false},
            {"RenderSettingsBase", "disableDepthOfField", "bool", false},
            {"RenderSettings", "materialBindingPurposes", "token[]",
             Array<Token>{Token("full"), Token("")}},
            {"RenderSettings", "includedPurposes", "token[]",
             Array<Token>{Token("default"), Token("render")}},
            {"RenderProduct", "productType", "token", Token("raster")},
            {"RenderProduct", "productName", "token", Token("")},
        };
    }();
    return table;
}

// Ties a relationship to the schema that declares it. Derived types need no row of their own: a
// RenderProduct gets "camera" from RenderSettingsBase through the climb in schemaHasRelationship.
struct SchemaRelationship {
    std::string_view schema;
    std::string_view name;
};

constexpr SchemaRelationship kSchemaRelationships[] = {
    {"Imageable", "proxyPrim"},
    {"PointInstancer", "prototypes"},
    {"RenderSettingsBase", "camera"},
    {"RenderSettings", "products"},
    {"RenderProduct", "orderedVars"},
};

// The schemas whose properties a prim has: its type chain, most derived first, then its APIs.
std::vector<std::string_view> schemaChain(std::string_view typeName, const std::vector<Token>& apis) {
    std::vector<std::string_view> chain;
    // "SphereLight" gives SphereLight, BoundableLightBase, Boundable, Xformable, Imageable, Typed.
    // An empty type name adds nothing, which leaves only the API schemas; an unknown one adds just
    // itself.
    for (std::string_view t = typeName; !t.empty(); t = schemaBase(t)) chain.push_back(t);
    // Placed after the type chain so that a light's own row beats the general one: a DistantLight
    // finds its inputs:intensity of 50000 before the 1 of LightAPI.
    if (schemaHasBuiltinApi(typeName, "LightAPI")) chain.push_back("LightAPI");
    // The entries are views of the names in `apis`, so the chain must not outlive that vector.
    // LightAPI appears twice when it is both built in and listed here; both callers cope, one by
    // stopping at the first match and the other by skipping names it already has.
    for (const Token& api : apis) chain.push_back(api.text);
    return chain;
}

}  // namespace

std::string_view schemaBase(std::string_view typeName) {
    const SchemaEntry* e = findSchema(typeName);
    // A known base is a view of a string literal, so it does not depend on the argument's
    // lifetime.
    return e ? e->base : std::string_view();
}

bool schemaIsA(std::string_view typeName, std::string_view schema) {
    // The loop below would also give false for either empty name; this only spares the walk.
    if (typeName.empty() || schema.empty()) return false;
    // The type is compared before its base is fetched, so even an unknown name matches itself.
    // "Mesh" against "Gprim" tries Mesh, then PointBased, and succeeds on the third step.
    for (std::string_view t = typeName; !t.empty(); t = schemaBase(t)) {
        if (t == schema) return true;
    }
    return false;
}

const SchemaAttribute* findSchemaAttribute(std::string_view typeName,
                                          const std::vector<Token>& apis, std::string_view name) {
    // Schemas form the outer loop and rows the inner one, so the schema nearest the prim's type
    // wins wherever its row stands in the table. Swapping the loops would let row order decide
    // instead.
    for (std::string_view schema : schemaChain(typeName, apis)) {
        for (const SchemaAttribute& a : schemaAttributes()) {
            if (a.schema == schema && a.name == name) return &a;
        }
    }
    return nullptr;
}

std::vector<std::string> schemaAttributeNames(std::string_view typeName,
                                              const std::vector<Token>& apis) {
    std::vector<std::string> names;
    for (std::string_view schema : schemaChain(typeName, apis)) {
        for (const SchemaAttribute& a : schemaAttributes()) {
            // A name defined at several levels is kept once, at its first place in the chain:
            // inputs:intensity of a DistantLight matches its own row and the LightAPI row but is
            // returned a single time. The result follows chain order, then table order, and is not
            // sorted.
            if (a.schema == schema &&
                std::find(names.begin(), names.end(), a.name) == names.end()) {
                names.emplace_back(a.name);
            }
        }
    }
    return names;
}

bool schemaHasRelationship(std::string_view typeName, std::string_view name) {
    // Only the type and its bases are searched; applied API schemas are not a parameter and add no
    // relationships here. For a RenderSettings, "products" matches at once and "camera" one step
    // later.
    for (std::string_view t = typeName; !t.empty(); t = schemaBase(t)) {
        for (const SchemaRelationship& r : kSchemaRelationships) {
            if (r.schema == t && r.name == name) return true;
        }
    }
    return false;
}

bool schemaHasBuiltinApi(std::string_view typeName, std::string_view api) {
    // Both bases must be tested because neither derives from the other: one sits under Boundable,
    // the other directly under Xformable. schemaChain relies on this answer to give lights their
    // common attributes, so a light type added to the table needs one of these two as an ancestor.
    if (api == "LightAPI") {
        return schemaIsA(typeName, "BoundableLightBase") ||
               schemaIsA(typeName, "NonboundableLightBase");
    }
    return false;
}

}  // namespace hl::korvel_sdk::usd
