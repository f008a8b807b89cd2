#include "korvel_sdk/usd/schema_table.h"

namespace hl::korvel_sdk::usd {

namespace {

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

const SchemaEntry* findSchema(std::string_view name) {
    for (const SchemaEntry& e : kSchemas) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace

std::string_view schemaBase(std::string_view typeName) {
    const SchemaEntry* e = findSchema(typeName);
    return e ? e->base : std::string_view();
}

bool schemaIsA(std::string_view typeName, std::string_view schema) {
    if (typeName.empty() || schema.empty()) return false;
    for (std::string_view t = typeName; !t.empty(); t = schemaBase(t)) {
        if (t == schema) return true;
    }
    return false;
}

bool schemaHasBuiltinApi(std::string_view typeName, std::string_view api) {
    if (api == "LightAPI") {
        return schemaIsA(typeName, "BoundableLightBase") ||
               schemaIsA(typeName, "NonboundableLightBase");
    }
    return false;
}

}  // namespace hl::korvel_sdk::usd
